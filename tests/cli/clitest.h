#pragma once
// What the tests of km4706 share: the lines of its output, a file's bytes,
// a JSON line, a query on an archive read back with Python's sqlite3, and
// the descriptors a started program must not inherit.
#include "openpyxlreader.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QDateTime>
#include <QString>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace clitest {

// The programs started here must not inherit the recorder's end of the
// pseudo-terminal: while a child holds it, closing it (the unplugged
// adapter) would not hang up the line.
inline void CloseOnExec() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(d);
}

// The lines of an output, without the empty ones at its end.
// A byte as two upper-case hex digits, and a number 0-99 as its BCD byte.
inline QString Two(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }
inline uint8_t Bcd(int v) { return uint8_t((v / 10) * 16 + v % 10); }

// Minute records from `t0`, words from `raw0` on: the mark, the BCD time, the word.
inline std::vector<uint8_t> Minutes(const QDateTime& t0, int n, int raw0) {
    std::vector<uint8_t> m;
    for (int i = 0; i < n; ++i) {
        const QDateTime t = t0.addSecs(60 * i);
        for (int v : {0x5B, 0x5D, int(Bcd(t.date().year() - 2000)), int(Bcd(t.date().month())), int(Bcd(t.date().day())),
                      int(Bcd(t.time().hour())), int(Bcd(t.time().minute())), int(Bcd(t.time().second())), (raw0 + i) >> 8,
                      (raw0 + i) & 0xFF})
            m.push_back(uint8_t(v));
    }
    return m;
}

inline QList<QByteArray> Lines(const QByteArray& out) {
    QList<QByteArray> l = out.split('\n');
    while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

inline QJsonObject JsonLine(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of a query on an SQLite file, through Python's sqlite3.
inline QJsonArray Query(const QString& file, const QString& sql) {
    static const QString script = QStringLiteral(R"(
import json, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
sys.stdout.write(json.dumps([list(r) for r in c.execute(sys.argv[2])], ensure_ascii=False))
)");
    return QJsonDocument::fromJson(openpyxlreader::Run(script, {file, sql})).array();
}

}  // namespace clitest
