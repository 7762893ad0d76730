// The bounded workbook reader: how fast and how small the refusal of each
// hostile file of the test fixtures is, and what the largest workbooks it
// still accepts cost. Each case runs in a child process of its own, so its
// peak memory is its own. Prints wall time and peak resident memory.
#include "exportfile.h"
#include "workbook.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace processing;

namespace {

long PeakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void InChild(const char* name, const std::function<QString()>& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        QElapsedTimer t;
        t.start();
        const QString outcome = work();
        std::printf("%-34s %8.3f s %6ld MB peak  %s\n", name, t.nsecsElapsed() / 1e9, PeakMb(), qPrintable(outcome));
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

QString Read(const QString& path) {
    QString why;
    const auto book = ReadWorkbook(path, &why);
    if (!book) return QStringLiteral("refused: ") + why;
    size_t cells = 0;
    for (const Sheet& s : book->sheets) cells += s.cells().size();
    return QStringLiteral("read, %1 cells").arg(cells);
}

// An export-shaped workbook: time stamp text and two value texts a row.
QString MakeExport(const QString& path, int rows) {
    Workbook b;
    b.sheets.emplace_back(QStringLiteral("3-7-14-5"));
    WriteHeaderCells(b.sheets[0], 1);
    for (int r = 3; r < rows + 3; ++r) {
        b.sheets[0].setText(r, 1, QStringLiteral("2019年03月07日14时%1分%2秒 ").arg(r / 60 % 60, 2, 10, QLatin1Char('0')).arg(r % 60, 2, 10, QLatin1Char('0')));
        b.sheets[0].setText(r, 2, QString::number(r % 10000 / 100.0, 'f', 2));
        b.sheets[0].setText(r, 3, QStringLiteral("00.00"));
    }
    QString why;
    return WriteWorkbook(b, path, &why) ? QString() : why;
}

}  // namespace

int main() {
    std::printf("Bounded workbook reader (limits: %lld MB file, %lld MB a part, %lld MB unpacked, %lld cells)\n",
                ReadLimits{}.fileBytes >> 20, ReadLimits{}.partBytes >> 20, ReadLimits{}.unpackedBytes >> 20,
                ReadLimits{}.cells);
    for (const char* f : {"bomb.xlsx", "whitespace.xlsx", "manyparts.xlsx", "cells.xlsx", "rows.xlsx", "strings.xlsx",
                          "rowoverflow.xlsx"}) {
        const QString path = QStringLiteral(KM4706_FIXTURES "/") + QString::fromLatin1(f);
        InChild(f, [path] { return Read(path); });
    }
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full-memory.xls"));
    const QString largest = dir.filePath(QStringLiteral("largest.xls"));
    // Written in children too, so that the readers start small.
    InChild("write: full record memory", [full] { return MakeExport(full, 6553); });  // one channel
    InChild("write: 95 000 rows", [largest] { return MakeExport(largest, 95000); });
    std::printf("(%s: %lld KB, %s: %lld KB)\n", "full memory", QFileInfo(full).size() / 1024, "95 000 rows",
                QFileInfo(largest).size() / 1024);
    InChild("read: full record memory", [full] { return Read(full); });
    InChild("read: 95 000 rows (285 002 cells)", [largest] { return Read(largest); });
    return 0;
}
