// bench_cli: `km4706 download` of the whole record memory against the
// simulated recorder, its line paced at the baud rate (11 bits a byte), at
// 9600, 38400 and 115200 baud, then at 38400 with lost and damaged replies.
// Prints the wall time of the whole program against the line's own time for
// the bytes of every request and reply the download needs; without faults
// also where the time of a block goes (blocktimes.h) and the program's own
// time before its first request and after the last answer (writing the
// files and the archive).
//
//   bench_cli [--records N] [--no-faults] [--baud B]...
//   (--baud: the runs without faults at these rates instead of 9600, 38400
//   and 115200; the run with faults stays at 38400)
#include "blocktimes.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bytes on the line: the two record-information reads, then each block of
// at most 100 registers (8 request bytes, 5 + 2 x quantity reply bytes).
qint64 LineBytes(int pointer) {
    qint64 bytes = (8 + 7) + (8 + 9);
    for (int a = 0; a < pointer; a += 200) bytes += 8 + 5 + 2 * std::min(100, (pointer - a + 1) / 2);
    return bytes;
}

struct Run {
    const char* name;
    int baud;
    bool faults;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int records = 6553;
    bool faults = true;
    std::vector<int> bauds;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--records" && i + 1 < args.size()) records = args[++i].toInt();
        else if (args[i] == u"--no-faults") faults = false;
        else if (args[i] == u"--baud" && i + 1 < args.size()) bauds.push_back(args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_cli [--records N] [--no-faults] [--baud B]...\n");
            return 2;
        }
    }
    if (bauds.empty()) bauds = {9600, 38400, 115200};
    std::vector<std::string> names;
    for (int b : bauds) names.push_back(std::to_string(b) + " baud");
    std::vector<Run> runs;
    for (size_t k = 0; k < bauds.size(); ++k) runs.push_back({names[k].c_str(), bauds[k], false});
    runs.push_back({"38400, 5% bad CRC, 2% lost", 38400, true});
    QTemporaryDir dir;
    std::printf("km4706 download of %d records (1 channel), paced line\n", records);
    std::printf("%-28s %8s %8s %8s %8s %8s\n", "run", "records", "line s", "wall s", "ratio", "retries");
    for (const Run& run : runs) {
        if (run.faults && !faults) continue;
        sim::Options o;
        o.baud = run.baud;
        o.records = records;
        o.pace = true;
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
        p.start(QStringLiteral(KM4706_PROGRAM),
                {QStringLiteral("download"), QStringLiteral("--json"), QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"),
                 QString::fromStdString(rec.devicePath()), QStringLiteral("--baud"), QString::number(run.baud),
                 QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--out"), dir.filePath(QStringLiteral("out.csv"))});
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
        std::printf("%-28s %8d %8.2f %8.2f %8.3f %8d\n", run.name, summary.value(QStringLiteral("records")).toInt(), line,
                    seconds, seconds / line, summary.value(QStringLiteral("retries")).toInt());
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
