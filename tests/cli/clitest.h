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
#include <QString>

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
