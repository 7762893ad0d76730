// bench_fleet: `km4706 fleet download` of 8 recorders, each with a full
// memory (6 553 records), on 8 simulated recorders whose lines are paced
// at 38400 baud (11 bits a byte), against the slowest of their single
// `km4706 download`s, measured in the same run; then the same fleet with
// the eighth recorder silent (a station no recorder answers), against the
// healthy ones' time and one timeout x attempts; then 4 stations on one
// paced bus, the fleet against the sum of their single downloads; then a
// silent station ahead of station 1 on that bus, two runs on one archive:
// the second asks the silent one once, without retries, so station 1 waits
// one timeout instead of every attempt's.
//
//   bench_fleet [--ports N] [--records N] [--baud RATE] [--bus-records N]
#include "ptybus.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Both constants are passed to km4706 and used again in the expected times below, so the program
// and the limits change together.
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 2;

// Wall time in seconds of one whole km4706 run, process start included, or -1 when it ends
// otherwise than expected; callers stop on a negative result. `expectedCode` lets a run with a
// silent station count as a good measurement although the program reports a failure.
double Timed(const QStringList& args, int expectedCode) {
    QProcess p;
    QElapsedTimer wall;
    wall.start();
    p.start(QStringLiteral(KM4706_PROGRAM), args);
    // Waits without a limit, as a paced download can take longer than QProcess's default of 30
    // seconds.
    p.waitForFinished(-1);
    const double s = wall.elapsed() / 1000.0;
    // The exit status is tested as well because an exit code means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != expectedCode) {
        std::fprintf(stderr, "bench_fleet: km4706 %s ended with %d:\n%s", qPrintable(args.join(u' ')), p.exitCode(),
                     p.readAllStandardError().constData());
        return -1;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int ports = 8, records = 6553, baud = 38400, busRecords = 2000;
    const QStringList args = app.arguments();
    // An option in last place has no value and is ignored, as is an unknown one.
    for (int i = 1; i + 1 < args.size(); ++i) {
        // At least 2 ports, so that a healthy recorder remains when the last one is made silent.
        if (args[i] == u"--ports") ports = std::clamp(args[++i].toInt(), 2, 32);
        else if (args[i] == u"--records") records = std::clamp(args[++i].toInt(), 1, 6553);
        else if (args[i] == u"--baud") baud = args[++i].toInt();
        else if (args[i] == u"--bus-records") busRecords = std::clamp(args[++i].toInt(), 1, 6553);
    }
    QTemporaryDir dir;
    std::vector<std::unique_ptr<sim::Recorder>> sims;
    for (int k = 0; k < ports; ++k) {
        // The fields are given by position, so a change in the order of sim::Options changes what
        // is passed here. Each recorder can be station 1, since each has a device path of its own.
        sims.push_back(std::make_unique<sim::Recorder>(sim::Options{1, baud, 1, records, 3600, 1.0, unsigned(k + 1), true}));
        std::string error;
        if (!sims.back()->start(&error)) {
            std::fprintf(stderr, "bench_fleet: %s\n", error.c_str());
            return 1;
        }
    }
    auto device = [&](int k) { return QString::fromStdString(sims[size_t(k)]->devicePath()); };
    // Shared by every run, ahead of the command word, so single and fleet downloads work with the
    // same timeout and retries.
    const QStringList link{QStringLiteral("--dir"), dir.path(), QStringLiteral("--timeout"), QString::number(kTimeoutMs),
                           QStringLiteral("--retries"), QString::number(kRetries)};

    // Each recorder on its own, one after the other.
    double slowest = 0;
    // The slowest of these is the yardstick for the fleet: with a line for each recorder,
    // downloads can run side by side, and the longest one sets the least time for all.
    for (int k = 0; k < ports; ++k) {
        const double s = Timed(link + QStringList{QStringLiteral("download"), QStringLiteral("--port"), device(k), QStringLiteral("--baud"),
                                                  QString::number(baud), QStringLiteral("--station"), QStringLiteral("1"),
                                                  QStringLiteral("--out"), dir.filePath(QStringLiteral("single%1.csv").arg(k)),
                                                  QStringLiteral("--no-archive")},
                               0);
        if (s < 0) return 1;
        std::printf("single download %d: %.2f s\n", k + 1, s);
        slowest = std::max(slowest, s);
    }

    // Writes one line of name, device, station and baud rate for each port. With `lastSilent` the
    // last line asks for station 9 on a line where only station 1 listens; with 8 ports that is
    // r7.
    auto fleetFile = [&](const QString& name, bool lastSilent) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        for (int k = 0; k < ports; ++k)
            f.write(QStringLiteral("r%1,%2,%3,%4\n").arg(k).arg(device(k)).arg(lastSilent && k == ports - 1 ? 9 : 1).arg(baud).toUtf8());
        // The file is flushed and closed when `f` goes out of scope on return, before the caller
        // starts km4706 on it.
        return f.fileName();
    };
    // This fleet and the next write to archives of their own, so the second finds nothing left by
    // the first.
    const double all = Timed(link + QStringList{QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--fleet"),
                                                fleetFile(QStringLiteral("all.set"), false), QStringLiteral("--archive"),
                                                dir.filePath(QStringLiteral("all.sqlite"))},
                             0);
    if (all < 0) return 1;
    std::printf("fleet of %d at %d baud, %d records each: %.2f s, %.3f x the slowest single download (%.2f s); at most 1.15\n",
                ports, baud, records, all, all / slowest, slowest);

    // Code 1 is expected here, because the silent recorder's download fails.
    const double silent = Timed(link + QStringList{QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--fleet"),
                                                   fleetFile(QStringLiteral("silent.set"), true), QStringLiteral("--archive"),
                                                   dir.filePath(QStringLiteral("silent.sqlite"))},
                                1);
    if (silent < 0) return 1;
    // The first try counts too: 1.0 s x (2 + 1) = 3.0 s.
    const double attempts = kTimeoutMs / 1000.0 * (kRetries + 1);
    std::printf("fleet of %d healthy and 1 silent: %.2f s, %.2f s beyond the slowest single download (one timeout x attempts: %.1f s)\n",
                ports - 1, silent, silent - slowest, attempts);

    // 4 stations on one bus: each alone through it, then the fleet.
    constexpr int kStations = 4;
    std::vector<std::unique_ptr<sim::Recorder>> stations;
    // Plain pointers into `stations`, which owns the recorders. They stay valid while that vector
    // grows, since only the unique_ptrs move, and `stations` is declared before the bus so that it
    // is destroyed after it.
    std::vector<sim::Recorder*> onBus;
    for (int k = 0; k < kStations; ++k) {
        // Stations 1 to 4 here, because on a shared line the station number alone tells the
        // recorders apart.
        stations.push_back(std::make_unique<sim::Recorder>(sim::Options{k + 1, baud, 1, busRecords, 3600, 1.0, unsigned(k + 11), true}));
        std::string error;
        if (!stations.back()->start(&error)) {
            std::fprintf(stderr, "bench_fleet: %s\n", error.c_str());
            return 1;
        }
        onBus.push_back(stations.back().get());
    }
    testsupport::PtyBus bus(onBus);
    if (!bus.ok()) {
        std::fprintf(stderr, "bench_fleet: no bus\n");
        return 1;
    }
    // The sum is the yardstick this time, not the slowest: stations on one bus share its line and
    // have to take turns.
    double sum = 0;
    for (int k = 0; k < kStations; ++k) {
        const double s = Timed(link + QStringList{QStringLiteral("download"), QStringLiteral("--port"), bus.path(), QStringLiteral("--baud"),
                                                  QString::number(baud), QStringLiteral("--station"), QString::number(k + 1),
                                                  QStringLiteral("--out"), dir.filePath(QStringLiteral("bus%1.csv").arg(k)),
                                                  QStringLiteral("--no-archive")},
                               0);
        if (s < 0) return 1;
        std::printf("single download of station %d on the bus: %.2f s\n", k + 1, s);
        sum += s;
    }
    {
        QFile f(dir.filePath(QStringLiteral("bus.set")));
        f.open(QIODevice::WriteOnly);
        // %1 serves twice, as name and as station: the first line is s1, the bus path, 1 and the
        // baud rate. The enclosing block closes the file before the fleet reads it.
        for (int k = 0; k < kStations; ++k) f.write(QStringLiteral("s%1,%2,%1,%3\n").arg(k + 1).arg(bus.path()).arg(baud).toUtf8());
    }
    const double onOne = Timed(link + QStringList{QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--fleet"),
                                                  dir.filePath(QStringLiteral("bus.set")), QStringLiteral("--archive"),
                                                  dir.filePath(QStringLiteral("bus.sqlite"))},
                               0);
    if (onOne < 0) return 1;
    std::printf("fleet of %d stations on one bus, %d records each: %.2f s, %.3f x the sum of their single downloads (%.2f s); "
                "at most 1.05\n",
                kStations, busRecords, onOne, onOne / sum, sum);

    {
        QFile f(dir.filePath(QStringLiteral("backoff.set")));
        f.open(QIODevice::WriteOnly);
        // The silent station must stay on the first line, or station 1 would not have to wait
        // behind it. No recorder on the bus has the number 9.
        f.write(QStringLiteral("silent,%1,9,%2\ns1,%1,1,%2\n").arg(bus.path()).arg(baud).toUtf8());
    }
    double night[2];
    // Both rounds use the same backoff.sqlite, and must: the second is to find the failure the
    // first one recorded. Each ends with code 1, as station 9 fails both times.
    for (double& t : night) {
        t = Timed(link + QStringList{QStringLiteral("fleet"), QStringLiteral("download"), QStringLiteral("--fleet"),
                                     dir.filePath(QStringLiteral("backoff.set")), QStringLiteral("--archive"),
                                     dir.filePath(QStringLiteral("backoff.sqlite"))},
                  1);
        if (t < 0) return 1;
    }
    // The saving to expect is the two retries' timeouts, 1.0 s x 2 = 2.0 s. It is printed for
    // reading only and does not enter the verdict.
    std::printf("a silent station ahead of station 1 on the bus: %.2f s, and %.2f s the run after it failed: %.2f s less "
                "(the retries' timeouts: %.1f s)\n",
                night[0], night[1], night[0] - night[1], kTimeoutMs / 1000.0 * kRetries);

    // With a slowest single download of 30 s, the healthy fleet may take 34.5 s and the one with a
    // silent recorder 33 s. The factors 1.15 and 1.05 also stand as text in the messages above and
    // have to be changed there too.
    const bool held = all <= 1.15 * slowest && silent - slowest <= attempts && onOne <= 1.05 * sum;
    std::printf("%s\n", held ? "held" : "NOT held");
    // A missed limit ends with 1, the same code as a failed setup or run; the printed verdict
    // tells them apart.
    return held ? 0 : 1;
}
