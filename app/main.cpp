#include "boxmessenger.h"
#include "frmmain.h"
#include "qtserialio.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QScreen>
#include <QStyle>
#include <cstring>

namespace {

// --help and --version are answered without a display: they need no window.
void AnswerHelpOrVersion(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) asked = asked || std::strcmp(argv[i], o) == 0;
    if (!asked) return;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("km4706-soil"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM4706_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The KM4706-SOIL recorder tool: clock, interval, calibration, downloads, export, live values.\n"
                       "Settings are read from comm.set and ModSet.set in the program's folder. For scripts and cron, "
                       "see km4706 --help."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
}

}  // namespace

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    QApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("km4706-soil"));
    QApplication::setApplicationVersion(QStringLiteral(KM4706_VERSION));
    app::BoxMessenger messenger;
    modbus::QtSerialIO port;
    app::Deps deps;
    deps.programDir = QCoreApplication::applicationDirPath();
    deps.port = &port;
    deps.messenger = &messenger;
    app::frmMain w(deps);
    messenger.setParent(&w);
    if (!w.Load()) return 1;
    w.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, w.size(),
                                      w.screen()->availableGeometry()));
    w.show();
    return a.exec();
}
