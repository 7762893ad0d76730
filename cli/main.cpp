// km4706: the recorder's jobs from a terminal, a script or cron.
#include "commands.h"
#include "interrupts.h"
#include "options.h"
#include "output.h"
#include "safefile.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("km4706"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM4706_VERSION));
    // The command line speaks English, the files' messages too.
    fileio::SetMessageLanguage(fileio::MessageLanguage::English);

    const cli::Parsed parsed = cli::ParseCommandLine(QCoreApplication::arguments());
    if (!parsed.invocation) {
        if (parsed.exitCode == cli::kExitOk) cli::Output::raw(parsed.text.toUtf8());
        else cli::Error(parsed.text);
        return parsed.exitCode;
    }
    // Frames are logged only with -v (QT_LOGGING_RULES still has the last word).
    QLoggingCategory::setFilterRules(parsed.invocation->verbose ? QStringLiteral("km4706.modbus.frames.debug=true")
                                                                : QStringLiteral("km4706.modbus.frames.debug=false"));
    cli::Interrupts interrupts;
    return cli::Run(*parsed.invocation, interrupts);
}
