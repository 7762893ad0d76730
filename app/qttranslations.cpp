/*
 * Loads each Qt catalogue into its own translator and installs those that load.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

bool InstallQtChineseTranslations(QCoreApplication* app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char* catalogue : {"qtbase", "qtserialport"}) {
        auto* t = new QTranslator(app);
        // The name is built from catalogue, underscore and locale, such as qtbase_zh_CN, with less
        // specific names tried next.
        if (t->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), dir) && QCoreApplication::installTranslator(t)) {
            any = true;
        } else {
            delete t;
        }
    }
    // One installed catalogue is enough for true.
    return any;
}

}  // namespace app
