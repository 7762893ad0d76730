// bench_incremental: `km4706 download --new` of a recorder whose memory
// grew by 1 440 records (a day of minute records) since its last download,
// against the simulated recorder with its line paced at 9600 baud (11 bits
// a byte). Prints its wall time against the line's own time for the bytes
// it needs (the record information, the two records compared, and the new
// records' blocks), and a full download of the same memory beside it.
//
//   bench_incremental [--new N] [--baud RATE]
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRecordBytes = 10;    // one channel
constexpr int kFullMemory = 6553;   // records that fit the 64 KiB memory

// Bytes on the line of a request and its reply: a register read of n
// registers (8 + 5 + 2n), or a record-memory read of n registers (the same).
qint64 Read(int registers) { return 8 + 5 + 2 * registers; }

// The record information: the count (1 register), the pointer (2).
qint64 InfoBytes() { return Read(1) + Read(2); }

// The blocks of at most 100 registers from `from` up to `to`.
qint64 BlockBytes(int from, int to) {
    qint64 bytes = 0;
    for (int a = from; a < to; a += 200) bytes += Read(std::min(100, (to - a + 1) / 2));
    return bytes;
}

struct Outcome {
    double seconds = 0;
    QJsonObject summary;
    bool ok = false;
};

Outcome Download(const QTemporaryDir& dir, const sim::Recorder& rec, int baud, const QStringList& extra) {
    QProcess p;
    QElapsedTimer wall;
    wall.start();
    p.start(QStringLiteral(KM4706_PROGRAM),
            QStringList{QStringLiteral("download"), QStringLiteral("--json"), QStringLiteral("--dir"), dir.path(),
                        QStringLiteral("--port"), QString::fromStdString(rec.devicePath()), QStringLiteral("--baud"),
                        QString::number(baud), QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--out"),
                        dir.filePath(QStringLiteral("out.csv")), QStringLiteral("--archive"), dir.filePath(QStringLiteral("a.sqlite")),
                        QStringLiteral("--recorder"), QStringLiteral("bench")}
                << extra);
    p.waitForFinished(-1);
    Outcome o;
    o.seconds = wall.elapsed() / 1000.0;
    o.summary = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!o.ok) std::fprintf(stderr, "bench_incremental: %s", p.readAllStandardError().constData());
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int added = 1440;
    int baud = 9600;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--new" && i + 1 < args.size()) added = std::clamp(args[++i].toInt(), 0, kFullMemory - 1);
        else if (args[i] == u"--baud" && i + 1 < args.size()) baud = args[++i].toInt();
    }
    const int before = kFullMemory - added;
    QTemporaryDir dir;
    std::string error;

    // The last download: the memory as it stood then, on a line not paced.
    sim::Options fast;
    fast.baud = 38400;
    fast.records = kFullMemory;
    sim::Recorder then(fast);
    if (!then.start(&error)) {
        std::fprintf(stderr, "bench_incremental: %s\n", error.c_str());
        return 1;
    }
    then.setHolding(45, 0);  // no records of its own meanwhile
    then.setHolding(38, uint16_t(before));
    then.setHolding(39, uint16_t(before * kRecordBytes));
    if (!Download(dir, then, 38400, {}).ok) return 1;

    // Now: the same recorder, its memory grown by `added` records, paced.
    sim::Options paced;
    paced.baud = baud;
    paced.pace = true;
    sim::Recorder now(paced);
    if (!now.start(&error)) {
        std::fprintf(stderr, "bench_incremental: %s\n", error.c_str());
        return 1;
    }
    now.setHolding(45, 0);
    now.setMemory(0, then.memory(0, 65536));
    now.setHolding(38, uint16_t(kFullMemory));
    now.setHolding(39, uint16_t(kFullMemory * kRecordBytes));
    const int oldPointer = before * kRecordBytes, pointer = kFullMemory * kRecordBytes;

    std::printf("km4706 download of a memory grown by %d records since the last download (%d before), %d baud, paced line\n",
                added, before, baud);
    std::printf("%-16s %8s %8s %8s %8s %8s\n", "run", "records", "bytes", "line s", "wall s", "ratio");
    // --new: the record information, the first record and the one before the
    // old pointer, then the new records' blocks.
    const qint64 newBytes = InfoBytes() + 2 * Read(kRecordBytes / 2) + BlockBytes(oldPointer, pointer);
    const Outcome incremental = Download(dir, now, baud, {QStringLiteral("--new")});
    if (!incremental.ok) return 1;
    const QJsonObject n = incremental.summary.value(QStringLiteral("new")).toObject();
    if (n.value(QStringLiteral("mode")).toString() != u"new")
        std::fprintf(stderr, "bench_incremental: --new read %s\n", qPrintable(n.value(QStringLiteral("mode")).toString()));
    const double newLine = newBytes * 11.0 / baud;
    std::printf("%-16s %8d %8lld %8.1f %8.1f %8.3f\n", "--new", incremental.summary.value(QStringLiteral("records")).toInt(),
                qlonglong(newBytes), newLine, incremental.seconds, incremental.seconds / newLine);
    // The whole memory, as a download without --new reads it.
    const qint64 fullBytes = InfoBytes() + BlockBytes(0, pointer);
    const Outcome full = Download(dir, now, baud, {});
    if (!full.ok) return 1;
    const double fullLine = fullBytes * 11.0 / baud;
    std::printf("%-16s %8d %8lld %8.1f %8.1f %8.3f\n", "full download", full.summary.value(QStringLiteral("records")).toInt(),
                qlonglong(fullBytes), fullLine, full.seconds, full.seconds / fullLine);
    std::printf("--new takes %.1f %% of the full download's time\n", 100.0 * incremental.seconds / full.seconds);
    return 0;
}
