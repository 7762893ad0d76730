// bench_cli: `km4706 download` of the whole record memory against the
// simulated recorder, its line paced at the baud rate (11 bits a byte), at
// 9600, 38400 and 115200 baud, then at 38400 with lost and damaged replies.
// Prints the wall time of the whole program against the line's own time for
// the bytes of every request and reply the download needs; without faults
// also where the time of a block goes (blocktimes.h) and the program's own
// time before its first request and after the last answer (writing the
// files and the archive). With --busy, also against the line's time plus
// the recorder's processing time (BASE_MS for each request).
//
//   bench_cli [--records N] [--no-faults | --faults-only] [--baud B]... [--busy BASE_MS]
//             [--runs N] [--program PATH]
//   --baud: the runs without faults at these rates instead of 9600, 38400
//   and 115200; the run with faults stays at 38400
//   --runs: each run this many times (default 1); the runs are of one
//   recorder (its archive entry kept), so each starts from the reply times
//   the ones before it learned, as a recorder downloaded daily does; each
//   run with faults has a fault draw of its own (seeds 4706, 4707 ...)
//   --program: the km4706 to measure (default the one built beside this)
#include "blocktimes.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Bytes on the line: the two record-information reads, then each block of
// at most 100 registers (8 request bytes, 5 + 2 x quantity reply bytes).
qint64 LineBytes(int pointer) {
    qint64 bytes = (8 + 7) + (8 + 9);
    for (int a = 0; a < pointer; a += 200) bytes += 8 + 5 + 2 * std::min(100, (pointer - a + 1) / 2);
    return bytes;
}

// The requests of those reads.
qint64 Requests(int pointer) { return 2 + (pointer + 199) / 200; }

struct Run {
    QByteArray name;
    int baud;
    bool faults;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int records = 6553;
    bool faults = true, clean = true;
    int busyMs = 0, runs = 1;
    QList<int> bauds;
    QString program = QStringLiteral(KM4706_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == u"--records" && more) records = args[++i].toInt();
        else if (args[i] == u"--no-faults") faults = false;
        else if (args[i] == u"--faults-only") clean = false;
        else if (args[i] == u"--baud" && more) bauds << args[++i].toInt();
        else if (args[i] == u"--busy" && more) busyMs = args[++i].toInt();
        else if (args[i] == u"--runs" && more) runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--program" && more) program = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_cli [--records N] [--no-faults | --faults-only] [--baud B]... [--busy BASE_MS] "
                                 "[--runs N] [--program PATH]\n");
            return 2;
        }
    }
    if (bauds.isEmpty()) bauds = {9600, 38400, 115200};
    QList<Run> plan;
    if (clean)
        for (int b : bauds) plan << Run{QByteArray::number(b) + " baud", b, false};
    if (faults) plan << Run{"38400, 5% bad CRC, 2% lost", 38400, true};
    QTemporaryDir dir;
    std::printf("km4706 download of %d records (1 channel), paced line%s\n", records,
                busyMs > 0 ? qPrintable(QStringLiteral(", recorder busy %1 ms a request").arg(busyMs)) : "");
    std::printf("%-28s %8s %8s %8s %8s %8s %10s\n", "run", "records", "line s", "wall s", "ratio", "retries", "ratio+busy");
    for (const Run& run : plan)
    for (int n = 0; n < runs; ++n) {
        sim::Options o;
        o.baud = run.baud;
        o.records = records;
        o.pace = true;
        o.busyBaseMs = busyMs;
        o.seed = 4706 + unsigned(n);  // the fault draw: one per run, the same for every build and the window's bench
        sim::Recorder rec(o);
        if (run.faults) {
            rec.addFault({sim::Fault::BadCrc, 4, -1, 0.05});
            rec.addFault({sim::Fault::Silence, 4, -1, 0.02});
        }
        std::string error;
        if (!rec.start(&error)) {
            std::fprintf(stderr, "bench_cli: %s\n", error.c_str());
            return 1;
        }
        const int pointer = rec.holding(39);
        QProcess p;
        QElapsedTimer wall;
        wall.start();
        const auto began = std::chrono::steady_clock::now();
        p.start(program,
                {QStringLiteral("download"), QStringLiteral("--json"), QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"),
                 QString::fromStdString(rec.devicePath()), QStringLiteral("--baud"), QString::number(run.baud),
                 QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--out"), dir.filePath(QStringLiteral("out.csv")),
                 // One recorder, run after run, as one downloaded day after day:
                 // what the first run learned of its reply times, the next ones start from.
                 QStringLiteral("--recorder"), QStringLiteral("bench")});
        p.waitForFinished(-1);
        const double seconds = wall.elapsed() / 1000.0;
        const auto ended = std::chrono::steady_clock::now();
        // The summary is the JSON line on standard error.
        const QByteArray err = p.readAllStandardError();
        QJsonObject summary;
        for (const QByteArray& line : err.split('\n'))
            if (line.startsWith('{')) summary = QJsonDocument::fromJson(line).object();
        if (p.exitCode() != 0) std::fprintf(stderr, "bench_cli: %s", err.constData());
        const double line = LineBytes(pointer) * 11.0 / run.baud;
        // The recorder's processing: BASE_MS for each request the download needs.
        const double busy = busyMs / 1000.0 * double(Requests(pointer));
        std::printf("%-28s %8d %8.2f %8.2f %8.3f %8d %10.3f\n", run.name.constData(), summary.value(QStringLiteral("records")).toInt(),
                    line, seconds, seconds / line, summary.value(QStringLiteral("retries")).toInt(), seconds / (line + busy));
        if (!run.faults) bench::PrintBlockTimes(rec, run.baud);
        // The program's own time before its first request and after the last answer.
        const auto asked = rec.requestTimes();
        const auto answered = rec.replyTimes();
        if (!asked.empty() && !answered.empty()) {
            const auto s = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); };
            const double exchanged = s(answered.back() - asked.front());
            std::printf("        before the first request %.3f s, after the last answer %.3f s; in between %.2f s, ratio %.3f\n",
                        s(asked.front() - began), s(ended - answered.back()), exchanged, exchanged / line);
        }
        std::fflush(stdout);
    }
    return 0;
}
