#include "shortcuts.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QWidget>

namespace app {
namespace {

struct Shortcut {
    const char* button;  // object name
    const char* keys;    // portable text of the key sequence
};

// Function keys: the text boxes of the pages take none of them. Without
// Shift the records and the live values, with Shift the instrument
// settings; the data processing with Ctrl+Shift.
const Shortcut kShortcuts[] = {
    // 记录操作
    {"cmdPoint", "F2"},            // 读记录信息
    {"CmdReadByPage", "F3"},       // 按页读取所有记录
    {"cmdRedall", "F4"},           // 按条读取所有记录
    {"cmdStopGet", "F8"},          // 停止 (the downloads)
    {"Command3", "Ctrl+Shift+D"},  // 处理数据
    {"cmdDoWithData", "Ctrl+Shift+E"},  // 处理并导出EXCEL
    {"cmdExportCsv", "Ctrl+Shift+C"},   // 导出CSV
    // 实时采集
    {"comDoOnce", "F5"},       // 单次
    {"cmdOneM", "F6"},         // 循环
    {"cmdStopOnce", "F7"},     // 停止 (the loop)
    {"cmdReadAllpage", "F9"},  // 一键读取所有记录
    // 仪器设置
    {"cmdReadInterv", "Shift+F2"},  // 读参数 (记录时间间隔)
    {"cmdSetRecInt", "Shift+F3"},   // 写参数 (记录时间间隔)
    {"cmdTimeRead", "Shift+F4"},    // 读时钟
    {"cmdTimeWrite", "Shift+F5"},   // 写时钟
    {"cmdTimeSync", "Shift+F6"},    // 同步时钟
    {"cmdRead(0)", "Shift+F7"},     // 读参数 (温度校准)
    {"CmdWrite(0)", "Shift+F8"},    // 写参数 (温度校准)
    // 命令状态
    {"cmdTrafficLog", "F12"},  // 通讯记录…
};

}  // namespace

void InstallShortcuts(QWidget* window) {
    for (const Shortcut& s : kShortcuts) {
        auto* button = window->findChild<QAbstractButton*>(QLatin1String(s.button));
        if (!button) continue;
        const QKeySequence keys(QString::fromLatin1(s.keys), QKeySequence::PortableText);
        button->setShortcut(keys);
        // The tooltip it had, then its key.
        const QString key = QStringLiteral("快捷键：%1").arg(keys.toString(QKeySequence::NativeText));
        button->setToolTip(button->toolTip().isEmpty() ? key : button->toolTip() + u'\n' + key);
    }
}

}  // namespace app
