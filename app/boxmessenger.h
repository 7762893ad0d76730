#pragma once
#include "messenger.h"

class QWidget;

namespace app {

// Modal message boxes with an OK button.
class BoxMessenger final : public modbus::Messenger {
public:
    explicit BoxMessenger(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* p) { parent_ = p; }
    void show(Icon icon, const QString& title, const QString& text, const QString& detail = {}) override;

private:
    QWidget* parent_;
};

}  // namespace app
