#pragma once
// Qt's own texts in Chinese: the standard buttons of the message boxes read
// 确定 and 取消, the file dialogs and context menus speak the window's
// language. The program's own texts, Chinese and English, are untouched.
class QCoreApplication;

namespace app {

// Loads Qt's Chinese catalogues (Debian: qt6-translations-l10n) into `app`,
// whatever the system's locale. False when they are not installed; Qt's
// texts then stay English.
bool InstallQtChineseTranslations(QCoreApplication* app);

}  // namespace app
