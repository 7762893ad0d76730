// The processing in the main window at a full record memory:
//
//  1. "处理数据" end to end against the pure decoding of the same text, as a
//     ratio (goal: at most 2);
//  2. the tab 曲线 drawing a full memory at 1 channel (6 553 records) and at
//     8 channels (2 730 records): from the new data to a painted picture
//     (goal: at most 100 ms);
//  3. how late a 10 ms heartbeat timer of the window fires while
//     "处理并导出EXCEL" and "导出CSV" run (goal: never more than 16 ms).
//
//   bench_window [exports=6] [parts=123]
#include "bigtextbox.h"
#include "chartdata.h"
#include "frmmain.h"
#include "memoryimage.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recordchart.h"
#include "recorddecoding.h"
#include "recordseries.h"

#include "heartbeat.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace processing;

namespace {

class QuietMessenger final : public modbus::Messenger {
public:
    void show(Icon, const QString&, const QString& text, const QString&) override {
        last = text;
        ++count;
    }
    QString last;
    int count = 0;
};

void WriteLine(const QString& dir, const char* name, const char* line) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(line) + "\r\n");
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

using bench::kHeartbeatMs;

// Lateness of each tick of a 10 ms heartbeat (gap minus 10 ms) while `work`
// runs from the event loop; `work` is started once the heartbeat runs.
std::vector<double> HeartbeatDuring(const std::function<void()>& work) {
    bench::Heartbeat beat;
    QEventLoop loop;
    QTimer::singleShot(5 * kHeartbeatMs, &loop, [&] {
        work();
        QTimer::singleShot(5 * kHeartbeatMs, &loop, &QEventLoop::quit);
    });
    beat.start();
    loop.exec();
    return beat.lateness();
}

void PrintLateness(const char* what, std::vector<double> v, double wallMs) {
    if (v.empty()) {
        std::printf("%-34s no ticks\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-34s %7.1f ms, ticks %4zu, late p50 %5.2f  p99 %5.2f  max %5.2f ms  (goal max <= 16: %s)\n", what,
                wallMs, v.size(), at(0.50), at(0.99), v.back(), v.back() <= 16 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int exports = argc > 1 ? std::max(1, atoi(argv[1])) : 6;
    const QByteArray parts = argc > 2 ? QByteArray(argv[2]) : QByteArray("123");

    QTemporaryDir dir;
    WriteLine(dir.path(), "comm.set", "4,9600");
    WriteLine(dir.path(), "ModSet.set", "3,2,1");
    modbus::RegisterComPort(dir.path(), 4, QStringLiteral("/nonexistent/km4706-bench"));
    modbus::QtSerialIO port;
    QuietMessenger messenger;
    app::Deps deps;
    deps.programDir = dir.path();
    deps.port = &port;
    deps.messenger = &messenger;
    deps.now = [] { return QDateTime(QDate(2019, 3, 7), QTime(14, 5)); };
    app::frmMain w(deps);
    w.Load();  // the port cannot open: nothing here needs it
    w.resize(1000, 800);
    w.show();
    QCoreApplication::processEvents();

    const QString text = benchmemory::DataText(benchmemory::MemoryImage(1));
    auto* receive = w.findChild<records::BigTextBox*>(QStringLiteral("txtReceive"));
    auto* haveDone = w.findChild<records::BigTextBox*>(QStringLiteral("txtHaveDone"));
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("SSTab2"));
    receive->setText(text);
    // No limit: with a count in 条数 the record timer of the record page
    // would read (and write rows) on its own meanwhile.
    w.findChild<QLineEdit*>(QStringLiteral("txtRecord"))->setText(QStringLiteral("0"));
    QCoreApplication::processEvents();

    // 1. 处理数据 against the pure decoding, alternating so both see the same load.
    if (parts.contains('1')) {
    std::vector<double> pure, window;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer t;
        t.start();
        const DecodeResult r = DecodeText(text, 0, 1, ProcessRules(1));
        pure.push_back(Ms(t));
        t.restart();
        w.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        window.push_back(Ms(t));
        QCoreApplication::processEvents();
    }
    const qsizetype rows = haveDone->text().count(u'\n');
    std::printf("full memory at 1 channel: %d records, %lld rows in txtHaveDone\n", benchmemory::RecordsIn(1),
                (long long)rows);
    std::printf("pure decoding:                     median %7.2f ms\n", Median(pure));
    std::printf("处理数据 in the window (数据源 shown): median %7.2f ms   ratio %.2f (goal <= 2)\n", Median(window),
                Median(window) / Median(pure));
    tabs->setCurrentIndex(0);  // the rows in view while they come
    QCoreApplication::processEvents();
    window.clear();
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        w.findChild<QPushButton*>(QStringLiteral("Command3"))->click();
        window.push_back(Ms(t));
        QCoreApplication::processEvents();
    }
    std::printf("处理数据 in the window (rows shown):  median %7.2f ms   ratio %.2f\n", Median(window),
                Median(window) / Median(pure));
    }

    // 2. The chart: new data to a painted picture.
    for (int channels : {1, 8}) {
        if (!parts.contains('2')) break;
        const QString t = benchmemory::DataText(benchmemory::MemoryImage(channels));
        QElapsedTimer made;
        made.start();
        const ChartData data = MakeChartData(DecodeSeries(t, 0, channels), ChannelTitles({3, 2}, channels));
        const double madeMs = Ms(made);
        ChartModel model;
        RecordChart chart(settings::Context{}, &model);
        chart.resize(1000, 520);
        chart.show();
        QCoreApplication::processEvents();
        std::vector<double> draw, repaint;
        for (int i = 0; i < 7; ++i) {
            model.setData({});
            chart.grab();
            QElapsedTimer tm;
            tm.start();
            model.setData(data);
            chart.grab();
            draw.push_back(Ms(tm));
            tm.restart();
            chart.grab();
            repaint.push_back(Ms(tm));
        }
        int points = 0;
        for (const ChartLine& l : data.lines) points += l.pointCount();
        std::printf("曲线 at %d channel%s (%d records, %d points): new data drawn median %6.2f ms (goal <= 100: %s), "
                    "repaint %6.2f ms; its data made on the worker in %6.2f ms\n",
                    channels, channels > 1 ? "s" : " ", benchmemory::RecordsIn(channels), points, Median(draw),
                    Median(draw) <= 100 ? "met" : "MISSED", Median(repaint), madeMs);
    }

    // 3. The window's heartbeat while the exports run, from the tab that
    // holds their buttons.
    if (!parts.contains('3')) return 0;
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    {
        QElapsedTimer idle;
        idle.start();
        PrintLateness("idle window", HeartbeatDuring([] {}), Ms(idle));
    }
    const QString xls = QDir(dir.path()).filePath(QStringLiteral("data/3-7-14-5.xls"));
    for (int i = 0; i < exports; ++i) {
        double wall = 0;
        const auto late = HeartbeatDuring([&] {
            QElapsedTimer t;
            t.start();
            w.findChild<QPushButton*>(QStringLiteral("cmdDoWithData"))->click();
            wall = Ms(t);
        });
        PrintLateness(i == 0 ? "处理并导出EXCEL, new file" : "处理并导出EXCEL, same minute again", late, wall);
    }
    std::printf("  workbook %lld bytes; last message: %s\n", (long long)QFileInfo(xls).size(), qPrintable(messenger.last));
    for (int i = 0; i < exports; ++i) {
        double wall = 0;
        const auto late = HeartbeatDuring([&] {
            QElapsedTimer t;
            t.start();
            w.findChild<QPushButton*>(QStringLiteral("cmdExportCsv"))->click();
            wall = Ms(t);
        });
        PrintLateness("导出CSV", late, wall);
    }
    std::printf("  last message: %s\n", qPrintable(messenger.last));
    return 0;
}
