// With the window "通讯记录" open, how late does a 10 ms heartbeat of the main
// window fire while "一键读取所有记录" downloads every page of the simulated
// recorder? Every frame goes into the log and the open table view; the log is
// first filled to its 100 000 frames, so every new frame also drops the oldest.
//
//   bench_trafficlog [records=200] [frames already in the log=100000]
//
// Prints the heartbeat's lateness (gap between two ticks minus 10 ms) as
// p50 / p99 / max: with the window idle, during the download with the log
// open, and for comparison during the same download with the log closed.
// The target is p99 <= 16 ms with the log open.
#include "simwindow.h"
#include "frmmain.h"
#include "messenger.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recorder.h"
#include "settingsfiles.h"
#include "trafficlogwindow.h"

#include "heartbeat.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::kHeartbeatMs;

// Runs `work` (which pumps events in its waits) with a 10 ms heartbeat
// ticking; the lateness of each tick in milliseconds.
template <class Work>
std::vector<double> Heartbeat(Work work) {
    bench::Heartbeat beat;
    beat.start();
    work();
    return beat.lateness();
}

void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Print(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-34s no ticks\n", what);
        return 0;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-34s ticks %6zu   late p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms\n", what, v.size(), at(0.50), at(0.99),
                v.back());
    return at(0.99);
}

modbus::FrameEvent Filler(int i) {
    modbus::FrameEvent e;
    e.time = QDateTime::currentDateTime();
    e.bytes = QByteArray::fromHex("010300000002C40B");
    if (i % 2) {
        e.direction = modbus::FrameEvent::Direction::Received;
        e.request = e.bytes;
        e.bytes = QByteArray::fromHex("0103040929FF9C69FE");
        e.verdict = modbus::JudgeReply(e.request, e.bytes);
        e.roundTripMs = 20;
    }
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("km4706.modbus.frames=false"));
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int prefill = argc > 2 ? std::max(0, atoi(argv[2])) : modbus::TrafficLog::kDefaultCapacity;

    sim::Options o;
    o.records = records;
    o.intervalS = 3600;
    sim::Recorder recorder(o);
    std::string error;
    if (!recorder.start(&error)) {
        std::fprintf(stderr, "simulated recorder: %s\n", error.c_str());
        return 1;
    }
    bench::SimWindow sw;
    if (!sw.open(recorder, 9600)) return 1;
    app::frmMain& w = *sw.w;
    bench::PrintingMessenger& messenger = sw.messenger;
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i < prefill; ++i) w.trafficLog().append(Filler(i));
    const double fillMs = double(fill.nsecsElapsed()) / 1e6;

    auto download = [&] { w.findChild<QPushButton*>(QStringLiteral("cmdReadAllpage"))->click(); };
    std::printf("一键读取所有记录 of %d records (pages by the pointer) at 9600 baud, heartbeat %d ms (precise timer)\n",
                records, kHeartbeatMs);
    std::printf("log filled with %d frames in %.0f ms (%.2f us a frame, the log closed)\n", prefill, fillMs,
                prefill ? fillMs * 1000 / prefill : 0.0);
    Print("idle window", Heartbeat([] { Idle(2000); }));

    const int before = w.trafficLog().rowCount();
    app::TrafficLogWindow* log = w.showTrafficLog();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    const double p99 = Print("download, 通讯记录 open", Heartbeat(download));
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    const size_t frames = recorder.requests().size();
    log->close();
    QApplication::processEvents();
    recorder.clearRequests();
    t.restart();
    Print("download, 通讯记录 closed", Heartbeat(download));
    const double closedMs = double(t.nsecsElapsed()) / 1e6;

    std::printf("download with the log open: %zu requests in %.1f s; closed: %.1f s; log holds %d frames (was %d)\n", frames,
                openMs / 1000, closedMs / 1000, w.trafficLog().rowCount(), before);
    std::printf("heartbeat p99 with the log open %.2f ms (target <= 16 ms): %s\n", p99, p99 <= 16 ? "met" : "NOT met");
    std::fflush(stdout);
    return messenger.count == 0 ? 0 : 1;
}
