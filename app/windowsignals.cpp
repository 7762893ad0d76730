#include "windowsignals.h"

#include <QApplication>

namespace app {

WindowSignals::WindowSignals(QObject* parent) : QObject(parent) {
    connect(&signals_, &fileio::EndSignals::arrived, this, [this] {
        // Only the first signal closes; a second one has ended the program.
        if (closing_) return;
        closing_ = true;
        // Every window, a message box among them, closes as by its close
        // button; the main window's close ends the link.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

}  // namespace app
