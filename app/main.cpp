/*
 * Runs the program from command line to event loop. Help and version requests are handled first,
 * under a console-only application object. Otherwise the GUI application is set up, the file
 * locations are chosen, and the port, messenger and locations are handed to the window through
 * Deps. The window is shown only after its Load succeeds, and the event loop's result becomes the
 * exit code.
 */
#include "boxmessenger.h"
#include "windowsignals.h"
#include "filelocations.h"
#include "frmmain.h"
#include "qtserialio.h"
#include "qttranslations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QStyle>
#include <cstring>

// Where the files are, once the start-up has read them:
// QT_LOGGING_RULES="km4706.startup.info=true".
Q_LOGGING_CATEGORY(lcStartup, "km4706.startup", QtWarningMsg)

namespace {

// --help and --version are answered without a display: they need no window.
void AnswerHelpOrVersion(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) asked = asked || std::strcmp(argv[i], o) == 0;
    if (!asked) return;
    // Qt allows one application object at a time; this local one is gone again before main creates
    // the QApplication.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("km4706-soil"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM4706_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The KM4706-SOIL recorder tool: clock, interval, calibration, downloads, export, live values.\n"
                       "Settings are read from comm.set and ModSet.set in the program's folder, or in the per-user\n"
                       "configuration folder when the program is installed or its folder is not writable (each\n"
                       "from the program's folder while it holds one and no per-user copy has been saved).\n"
                       "For scripts and cron, see km4706 --help; the manual: man km4706-soil."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.parse(QCoreApplication::arguments());
    // showHelp and showVersion end the process themselves, so when both options are given only the
    // help is printed.
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
}

}  // namespace

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    QApplication a(argc, argv);
    QApplication::setApplicationName(settings::FileLocationsAppName());
    QApplication::setApplicationVersion(QStringLiteral(KM4706_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KM4706_APP_ID));
    app::InstallQtChineseTranslations(&a);
    app::BoxMessenger messenger;
    modbus::QtSerialIO port;
    app::Deps deps;
    // applicationDirPath needs an existing application object, so this must stay below the
    // QApplication.
    deps.programDir = QCoreApplication::applicationDirPath();
    // Beside the program when its folder is writable, per-user otherwise.
    deps.files = settings::ChooseFileLocations(deps.programDir);
    // The window gets plain pointers to the port and messenger. Both are declared before it and so
    // are destroyed after it.
    deps.port = &port;
    deps.messenger = &messenger;
    app::frmMain w(deps);
    messenger.setParent(&w);
    const app::WindowSignals ends;
    if (!w.Load()) return 1;
    // Tested between loading and showing: if arrived() is already true, the program ends with 0
    // and no window appears.
    if (ends.arrived()) return 0;
    qCInfo(lcStartup).noquote() << "started." << settings::DescribeFileLocations(deps.files);
    w.showOnScreen();
    return a.exec();
}
