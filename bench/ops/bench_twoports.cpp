// Downloads on two ports at once against one on its own. Each port is on a
// thread of its own (ops::PortThread), against a simulated recorder whose
// line is paced at the baud rate (11 bits a byte), as a real line is. The
// two recorders hold the same number of records; the two downloads are the
// same, started together.
//
// For each policy it prints the wall time of one download alone, of the two
// at once (until both have ended), and their ratio. Two ports that wait side
// by side take about as long as one (a ratio near 1.0); ports that waited
// one after the other would take twice as long (2.0).
//
//   bench_twoports [--records N] [--pages N] [--baud B]
//   (defaults: 1000 records for the verified download, that is 50 blocks;
//   10 pages for the fixed waits, each with the window's 600 ms pause;
//   9600 baud)
#include "blockplan.h"
#include "download.h"
#include "link.h"
#include "portthread.h"
#include "recorder.h"
#include "registermap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QLoggingCategory>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setup {
    int records = 1000;
    int pages = 10;
    int baud = 9600;
};

struct Side {
    std::unique_ptr<sim::Recorder> recorder;
    std::unique_ptr<ops::PortThread> port;
};

bool Prepare(Side& side, const Setup& s, int station, int records) {
    sim::Options o;
    o.address = station;
    o.baud = s.baud;
    o.records = records;
    o.intervalS = 3600;
    o.pace = true;
    side.recorder = std::make_unique<sim::Recorder>(o);
    std::string error;
    if (!side.recorder->start(&error)) {
        std::fprintf(stderr, "recorder: %s\n", error.c_str());
        return false;
    }
    side.port = std::make_unique<ops::PortThread>();
    const QString why = side.port->open(QString::fromStdString(side.recorder->devicePath()), s.baud).result();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "port: %s\n", qPrintable(why));
        return false;
    }
    return true;
}

QFuture<ops::DownloadResult> Start(Side& side, uint8_t station, const ops::DownloadOptions& o,
                                   const QList<ops::BlockSpan>& plan) {
    return side.port->run([station, o, plan](modbus::ModbusLink& link) { return ops::Download(link, o).run(station, plan); });
}

bool Whole(const ops::DownloadResult& r, const QList<ops::BlockSpan>& plan) {
    return r.end == records::DownloadEnd::Completed && r.blocks.size() == plan.size() && r.lost().isEmpty();
}

// The wall time of `count` downloads (1 or 2) started together, in ms; -1 when one fell short.
double Measure(const Setup& s, int count, const ops::DownloadOptions& o, const QList<ops::BlockSpan>& plan, int records) {
    std::vector<Side> sides(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!Prepare(sides[size_t(i)], s, i + 1, records)) return -1;
    QElapsedTimer clock;
    clock.start();
    std::vector<QFuture<ops::DownloadResult>> running;
    for (int i = 0; i < count; ++i) running.push_back(Start(sides[size_t(i)], uint8_t(i + 1), o, plan));
    for (auto& f : running) f.waitForFinished();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    for (auto& f : running)
        if (!Whole(f.result(), plan)) {
            std::fprintf(stderr, "a download fell short\n");
            return -1;
        }
    return ms;
}

bool Compare(const char* name, const Setup& s, const ops::DownloadOptions& o, const QList<ops::BlockSpan>& plan,
             int records) {
    const double one = Measure(s, 1, o, plan, records);
    const double two = Measure(s, 2, o, plan, records);
    if (one < 0 || two < 0) return false;
    std::printf("%s, %lld blocks at %d baud: one port %.1f ms, two ports at once %.1f ms, ratio %.3f\n", name,
                static_cast<long long>(plan.size()), s.baud, one, two, two / one);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("km4706.modbus.frames.debug=false"));
    Setup s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--records")) s.records = v;
        else if (!std::strcmp(argv[i], "--pages")) s.pages = v;
        else if (!std::strcmp(argv[i], "--baud")) s.baud = v;
        else {
            std::fprintf(stderr, "usage: bench_twoports [--records N] [--pages N] [--baud B]\n");
            return 2;
        }
    }
    if (s.records < 1 || s.pages < 1 || s.baud < 1200) {
        std::fprintf(stderr, "records and pages must be at least 1, the baud rate at least 1200\n");
        return 2;
    }

    ops::DownloadOptions verified;
    verified.policy = ops::Policy::Verified;
    ops::DownloadOptions fixed;
    fixed.policy = ops::Policy::FixedWaits;
    fixed.pause = modbus::wait::kPagePause;
    bool ok = Compare("verified", s, verified, ops::PointerBlocks(qint64(s.records) * 10), s.records);
    // The page loop's pages: enough records to fill them.
    ok = Compare("fixed waits", s, fixed, ops::PageLoopBlocks(s.pages - 1), s.pages * 20) && ok;
    return ok ? 0 : 1;
}
