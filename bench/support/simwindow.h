#pragma once
// The main window on the simulated recorder, for the benchmarks that drive a
// download through the window: its settings files in a folder of its own,
// COM4 on the recorder's pseudo-terminal, message boxes printed instead of
// shown, Timer3 stopped.
#include "frmmain.h"
#include "messenger.h"
#include "portresolver.h"
#include "qtserialio.h"
#include "recorder.h"
#include "settingsfiles.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

class PrintingMessenger final : public modbus::Messenger {
public:
    void show(Icon, const QString& title, const QString& text, const QString& detail) override {
        std::fprintf(stderr, "message: %s: %s %s\n", qPrintable(title), qPrintable(text), qPrintable(detail));
        ++count;
    }
    int count = 0;
};

struct SimWindow {
    QTemporaryDir dir;
    PrintingMessenger messenger;
    modbus::QtSerialIO port;
    std::unique_ptr<app::frmMain> w;

    // Writes comm.set (COM4 at `baud`), ModSet.set and ports.set, and
    // whatever `moreSettings` adds in the folder, then loads and shows the
    // window. False, said on stderr, when it did not reach the recorder.
    bool open(const sim::Recorder& recorder, qint32 baud,
              const std::function<void(const QString&)>& moreSettings = {}) {
        settings::WriteCommSet(dir.path(), {4, baud});
        settings::WriteModSet(dir.path(), 3, 2, 1);
        if (moreSettings) moreSettings(dir.path());
        modbus::RegisterComPort(dir.path(), 4, QString::fromStdString(recorder.devicePath()));
        app::Deps deps;
        deps.programDir = dir.path();
        deps.port = &port;
        deps.messenger = &messenger;
        w = std::make_unique<app::frmMain>(deps);
        if (!w->Load() || !port.isOpen()) {
            std::fprintf(stderr, "the window could not open the simulated recorder\n");
            return false;
        }
        w->show();
        w->findChild<QTimer*>(QStringLiteral("Timer3"))->stop();
        return true;
    }
};

}  // namespace bench
