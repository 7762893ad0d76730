#pragma once
// What the window shows of the link. The link only reports (its signals);
// this turns the reports into what the operator sees: the request in
// "发送命令" (txtCommand), the reply in "接收命令" (txtState), the lamp, and
// the message box when the port breaks.
#include "link.h"
#include "messenger.h"

#include <QObject>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace app {

class LinkPresenter : public QObject {
    Q_OBJECT
public:
    struct Views {
        QLineEdit* command = nullptr;    // txtCommand
        QPlainTextEdit* state = nullptr; // txtState
        QStackedWidget* lamps = nullptr; // LampStatus: imgNotConnected, ImgYellow, imgConnected
    };
    // Made after the pages have connected to the link: a lost port's box
    // comes up once they have acted on it (a stopped timer, an ended run).
    LinkPresenter(modbus::ModbusLink& link, modbus::Messenger& messenger, const Views& views,
                  QObject* parent = nullptr);

private:
    void showLamp(modbus::Lamp lamp);

    modbus::Messenger& messenger_;
    Views views_;
};

}  // namespace app
