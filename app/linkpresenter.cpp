/*
 * Construction connects the link's signals to the window's views, and from then on the signals
 * drive everything. Command and reply texts replace the content of their widgets directly, while
 * lamp changes go through showLamp. Qt runs directly connected slots in connection order, so the
 * port-lost box waits for whatever was connected to that signal earlier.
 */
#include "linkpresenter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>

namespace app {

LinkPresenter::LinkPresenter(modbus::ModbusLink& link, modbus::Messenger& messenger, const Views& views,
                             QObject* parent)
    : QObject(parent), messenger_(messenger), views_(views) {
    // A missing view is a fault of the window's build, in every build type.
    if (!views_.command || !views_.state || !views_.lamps) qFatal("LinkPresenter: a view of the link is missing");
    connect(&link, &modbus::ModbusLink::commandTextChanged, views_.command, &QLineEdit::setText);
    connect(&link, &modbus::ModbusLink::stateTextChanged, views_.state, &QPlainTextEdit::setPlainText);
    connect(&link, &modbus::ModbusLink::lampChanged, this, &LinkPresenter::showLamp);
    connect(&link, &modbus::ModbusLink::portLost, this, [this](const QString& why) {
        messenger_.show(modbus::Messenger::Icon::Warning, QStringLiteral("System Information"),
                        modbus::PortLostMessage(), why);
    });
}

void LinkPresenter::showLamp(modbus::Lamp lamp) {
    const char* name = nullptr;
    switch (lamp) {
    case modbus::Lamp::Red: name = "imgNotConnected"; break;
    case modbus::Lamp::Yellow: name = "ImgYellow"; break;
    case modbus::Lamp::Green: name = "imgConnected"; break;
    case modbus::Lamp::None: return;
    }
    // Pages are found by object name, so a renamed page leaves the previous lamp showing. None has
    // returned above, which keeps the name non-null here.
    if (auto* w = views_.lamps->findChild<QWidget*>(QLatin1String(name))) views_.lamps->setCurrentWidget(w);
}

}  // namespace app
