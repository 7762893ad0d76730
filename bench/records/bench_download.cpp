// "按页读取所有记录" of N blocks from the simulated recorder at 38400 baud,
// through the whole window and a real serial port on a pseudo-terminal.
// Each block is a 500 ms wait for the reply and a 600 ms pause; the figure
// is the wall time of the whole download against the sum of those waits
// (the target is at most 1.01).
//
//   bench_download [blocks]     (default 10)
#include "simwindow.h"
#include "bigtextbox.h"
#include "frmmain.h"
#include "messenger.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recorder.h"
#include "settingsfiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("km4706.modbus.frames=false"));
    const int blocks = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    // Enough records that every block read is record data.
    sim::Recorder recorder(sim::Options{1, 38400, 1, std::min(6500, blocks * 20), 3600});
    std::string error;
    if (!recorder.start(&error)) {
        std::fprintf(stderr, "simulated recorder: %s\n", error.c_str());
        return 1;
    }

    bench::SimWindow sw;
    if (!sw.open(recorder, 38400)) return 1;
    app::frmMain& w = *sw.w;
    bench::PrintingMessenger& messenger = sw.messenger;
    w.findChild<QLineEdit*>(QStringLiteral("txtRecPages"))->setText(QString::number(blocks));
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    w.findChild<QPushButton*>(QStringLiteral("CmdReadByPage"))->click();
    const double wallMs = double(t.nsecsElapsed()) / 1e6;

    const double waitsMs = blocks * (500.0 + 600.0);
    const auto* receive = w.findChild<records::BigTextBox*>(QStringLiteral("txtReceive"));
    QFile page(QDir(sw.dir.path()).filePath(QStringLiteral("page.txt")));
    page.open(QIODevice::ReadOnly);
    const qsizetype lines = page.readAll().count('\n');
    const size_t sent = recorder.requests().size();

    std::printf("blocks %d at 38400 baud: %zu requests, %lld characters in txtReceive, %lld lines in page.txt\n", blocks,
                sent, static_cast<long long>(receive->text().size()), static_cast<long long>(lines));
    std::printf("wall time %.1f ms, mandated waits %.1f ms, ratio %.4f (target <= 1.01), %.2f ms over the waits a block\n",
                wallMs, waitsMs, wallMs / waitsMs, (wallMs - waitsMs) / blocks);
    const bool whole = sent == size_t(blocks) && receive->text().size() == qsizetype(blocks) * 600 && lines == blocks &&
                       messenger.count == 0;
    if (!whole) std::printf("the download was not complete\n");
    return whole ? 0 : 1;
}
