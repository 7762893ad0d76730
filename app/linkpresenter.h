#pragma once
// What the window shows of the link. The link only reports (its signals);
// this turns the reports into what the operator sees: the message box when
// the port breaks.
#include "link.h"
#include "messenger.h"

#include <QObject>

namespace app {

class LinkPresenter : public QObject {
    Q_OBJECT
public:
    // Made after the pages have connected to the link: a lost port's box
    // comes up once they have acted on it (a stopped timer, an ended run).
    LinkPresenter(modbus::ModbusLink& link, modbus::Messenger& messenger, QObject* parent = nullptr);

private:
    modbus::Messenger& messenger_;
};

}  // namespace app
