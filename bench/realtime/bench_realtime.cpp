// While "循环" reads the simulated recorder every 100 ms, how late does a
// 10 ms heartbeat timer of the same window fire? Every read waits 200 ms in
// nested event loops, so this shows whether those waits keep the window's
// event processing on time.
//
//   bench_realtime [seconds=10] [loop interval ms=100]
//
// Prints the lateness of the heartbeat (the gap between two of its ticks
// minus 10 ms) as p50 / p99 / max, first with the window idle, then with the
// loop running, and what the loop did meanwhile.
#include "frmmain.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recorder.h"

#include "heartbeat.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class PrintingMessenger final : public modbus::Messenger {
public:
    void show(Icon, const QString& title, const QString& text, const QString& = {}) override {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(text));
        ++count;
    }
    int count = 0;
};

void WriteLine(const QString& dir, const char* name, const char* line) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(line) + "\r\n");
}

using bench::kHeartbeatMs;

// Runs the event loop for `ms` with a 10 ms heartbeat; the lateness of each
// tick in milliseconds.
std::vector<double> Heartbeat(int ms) {
    bench::Heartbeat beat;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    beat.start();
    loop.exec();
    return beat.lateness();
}

void Print(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-28s no ticks\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-28s ticks %6zu   late p50 %6.2f ms   p99 %6.2f ms   max %6.2f ms\n", what, v.size(), at(0.50),
                at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int intervalMs = argc > 2 ? std::max(1, atoi(argv[2])) : 100;

    sim::Options o;
    o.address = 2;
    sim::Recorder rec(o);
    std::string error;
    if (!rec.start(&error)) {
        std::fprintf(stderr, "simulated recorder: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir dir;
    WriteLine(dir.path(), "comm.set", "4,9600");
    WriteLine(dir.path(), "ModSet.set", "3,2,2");
    modbus::RegisterComPort(dir.path(), 4, QString::fromStdString(rec.devicePath()));

    modbus::QtSerialIO port;
    PrintingMessenger messenger;
    app::Deps deps;
    deps.programDir = dir.path();
    deps.port = &port;
    deps.messenger = &messenger;
    app::frmMain w(deps);
    if (!w.Load() || messenger.count) return 1;
    w.show();

    std::printf("real-time loop at %d ms against the simulated recorder, %d s, heartbeat %d ms (precise timer)\n",
                intervalMs, seconds, kHeartbeatMs);
    Print("idle window", Heartbeat(2000));

    w.findChild<QLineEdit*>(QStringLiteral("txtTimerSet(0)"))->setText(QString::number(intervalMs));
    w.findChild<QPushButton*>(QStringLiteral("cmdOneM"))->click();
    const auto during = Heartbeat(seconds * 1000);
    w.findChild<QPushButton*>(QStringLiteral("cmdStopOnce"))->click();
    const int ticks = w.findChild<QLabel*>(QStringLiteral("lblCicle"))->text().toInt();
    Print("loop running", during);

    const size_t requests = rec.requests().size();
    std::printf("loop: %d ticks served, %zu requests sent, %.1f reads/s (each read waits 200 ms, so ticks\n"
                "that fall inside a read are skipped)\n",
                ticks, requests, double(requests) / seconds);
    std::printf("last value shown: %s\n", qPrintable(w.findChild<QLineEdit*>(QStringLiteral("txtValue1(0)"))->text()));
    std::fflush(stdout);
    return 0;
}
