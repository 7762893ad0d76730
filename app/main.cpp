#include "boxmessenger.h"
#include "filelocations.h"
#include "frmmain.h"
#include "qtserialio.h"
#include "qttranslations.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

// Where the files are, once the start-up has read them:
// QT_LOGGING_RULES="km4706.startup.info=true".
Q_LOGGING_CATEGORY(lcStartup, "km4706.startup", QtWarningMsg)

int main(int argc, char** argv) {
    QApplication a(argc, argv);
    QApplication::setApplicationName(settings::FileLocationsAppName());
    QGuiApplication::setDesktopFileName(QStringLiteral(KM4706_APP_ID));
    app::InstallQtChineseTranslations(&a);
    app::BoxMessenger messenger;
    modbus::QtSerialIO port;
    app::Deps deps;
    deps.programDir = QCoreApplication::applicationDirPath();
    // Beside the program when its folder is writable, per-user otherwise.
    deps.files = settings::ChooseFileLocations(deps.programDir);
    deps.port = &port;
    deps.messenger = &messenger;
    app::frmMain w(deps);
    messenger.setParent(&w);
    if (!w.Load()) return 1;
    qCInfo(lcStartup).noquote() << "started." << settings::DescribeFileLocations(deps.files);
    w.placeOnScreen();
    w.show();
    // Again once the window manager has put its frame around the window.
    QTimer::singleShot(250, &w, &app::frmMain::placeOnScreen);
    return a.exec();
}
