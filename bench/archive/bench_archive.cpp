// The record archive in SQLite: 153 full memories' page.txt files (6 553
// one-minute records each, 1 002 609 in all, in blocks of 200 bytes as the
// downloads append them) imported; the same files imported again, which
// adds no row; and one year of one-minute records (525 600 rows) read back
// into the chart's model. Prints the figures against their targets:
// at least 200 000 records a second, and at most 300 ms for the year; then
// the same figures on a PostgreSQL 15 server that it starts itself
// (tests/support/pgserver.h), beside them.
#include "archive.h"
#include "archiveimport.h"
#include "chartdata.h"
#include "hextext.h"
#include "pgserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFiles = 153;
constexpr int kRecords = 6553;  // a full memory of 64 KiB at one channel

int Bcd(int v) { return (v / 10) * 16 + v % 10; }

// One memory's page.txt: its records from minute `first` of 2020 on.
QByteArray PageTxt(qint64 first) {
    const QDateTime t0(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    QByteArray memory;
    memory.reserve(10 * kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const QDateTime t = t0.addSecs(60 * (first + i));
        const int word = int((first + i) % 12000);
        for (int b : {0x5B, 0x5D, Bcd(t.date().year() - 2000), Bcd(t.date().month()), Bcd(t.date().day()), Bcd(t.time().hour()),
                      Bcd(t.time().minute()), Bcd(t.time().second()), word >> 8, word & 0xFF})
            memory.append(char(b));
    }
    QByteArray out;
    for (qsizetype a = 0; a < memory.size(); a += 200) out += '"' + modbus::ShowHex(memory.mid(a, 200)).toUtf8() + "\"\r\n";
    return out;
}

struct Round {
    qint64 records = 0, added = 0;
    double seconds = 0, readSeconds = 0;
};

Round Import(archive::Archive& a, const QStringList& files) {
    Round r;
    archive::RecorderInfo info;
    info.name = QStringLiteral("bench");
    info.pointTypes = {3};
    QElapsedTimer all, read;
    all.start();
    for (const QString& f : files) {
        QString why;
        read.start();
        const auto file = archive::ReadImportFile(f, 1, &why);
        r.readSeconds += read.nsecsElapsed() / 1e9;
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(f), qPrintable(why));
            std::exit(1);
        }
        archive::DownloadFacts facts;
        facts.count = int(file->records.records.size());
        facts.bytes = file->bytes;
        facts.outcome = QStringLiteral("导入：") + f;
        const auto w = a.writeImported(info, facts, file->records, &why);
        if (!w) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            std::exit(1);
        }
        r.records += w->archived;
        r.added += w->added;
    }
    r.seconds = all.nsecsElapsed() / 1e9;
    return r;
}

// The three figures for one archive: the import, the import again, a year
// into the chart's model.
bool Measure(const QString& where, const QString& engine, const QStringList& files) {
    archive::Archive a;
    QString why;
    if (!a.open(where, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    std::printf("import of %lld page.txt files into %s (%s)\n", qlonglong(files.size()), qPrintable(engine), qPrintable(where));
    const Round first = Import(a, files);
    std::printf("  first import:  %lld records, %lld added, %.2f s (%.2f s reading the files): %.0f records/s (target >= 200000)\n",
                first.records, first.added, first.seconds, first.readSeconds, first.records / first.seconds);
    const Round second = Import(a, files);
    std::printf("  second import: %lld records, %lld added (target 0), %.2f s: %.0f records/s\n", second.records, second.added,
                second.seconds, second.records / second.seconds);

    // One year of one-minute records, 2020-01-01 to 2020-12-30 (2020 has
    // 366 days): 525 600 rows.
    const QDateTime from(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime to = from.addSecs(525600LL * 60 - 1);
    processing::ChartModel model;
    QElapsedTimer t;
    t.start();
    const auto series = a.series(QStringLiteral("bench"), from, to, &why);
    if (!series) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    const double queried = t.nsecsElapsed() / 1e6;
    model.setData(processing::MakeChartData(*series, processing::ChannelTitles({3}, 1)));
    const double charted = t.nsecsElapsed() / 1e6;
    std::printf("  a year of one-minute records into the chart's model: %zu rows, %d points, %.0f ms (query %.0f ms) (target <= 300 ms)\n",
                series->rows.size(), model.data().lines.front().pointCount(), charted, queried);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("BENCH_ARCHIVE_KEEP"));  // BENCH_ARCHIVE_KEEP=1 keeps the files and the archive
    // BENCH_ARCHIVE_FILES=n imports only the first n files (a smaller run, for a profiler).
    const int fileCount = qEnvironmentVariableIsSet("BENCH_ARCHIVE_FILES")
                              ? std::clamp(qEnvironmentVariableIntValue("BENCH_ARCHIVE_FILES"), 1, kFiles)
                              : kFiles;
    QStringList files;
    for (int k = 0; k < fileCount; ++k) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("page-%1.txt").arg(k, 3, 10, QLatin1Char('0')));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(PageTxt(qint64(k) * kRecords)) < 0) return 1;
        files << path;
    }
    // The same figures in SQLite, then on a PostgreSQL server of the
    // benchmark's own (the targets are SQLite's).
    if (!Measure(QDir(dir.path()).filePath(QStringLiteral("archive.sqlite")), QStringLiteral("SQLite"), files)) return 1;
    if (qEnvironmentVariableIsSet("BENCH_ARCHIVE_NO_PG")) return 0;  // BENCH_ARCHIVE_NO_PG=1: SQLite only
    testsupport::PgServer server;
    QString why;
    if (!server.start(&why) || !server.createDatabase(QStringLiteral("bench"), &why)) {
        std::fprintf(stderr, "no PostgreSQL server for the benchmark: %s\n", qPrintable(why));
        return 1;
    }
    qputenv("PGPASSFILE", server.passFile().toLocal8Bit());
    if (!Measure(server.url(QStringLiteral("bench")), QStringLiteral("PostgreSQL 15 on a Unix socket"), files)) return 1;
    return 0;
}
