#include "linkpresenter.h"

namespace app {

LinkPresenter::LinkPresenter(modbus::ModbusLink& link, modbus::Messenger& messenger, QObject* parent)
    : QObject(parent), messenger_(messenger) {
    connect(&link, &modbus::ModbusLink::portLost, this, [this](const QString& why) {
        messenger_.show(modbus::Messenger::Icon::Warning, QStringLiteral("System Information"),
                        modbus::PortLostMessage(), why);
    });
}

}  // namespace app
