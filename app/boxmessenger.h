#pragma once
#include "messenger.h"

#include <memory>

class QMessageBox;
class QWidget;

namespace app {

// Modal message boxes with an OK button.
class BoxMessenger final : public modbus::Messenger {
public:
    explicit BoxMessenger(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* p) { parent_ = p; }
    void show(Icon icon, const QString& title, const QString& text, const QString& detail = {}) override;
    // The box show() runs, not yet shown.
    static std::unique_ptr<QMessageBox> Build(QWidget* parent, Icon icon, const QString& title, const QString& text,
                                              const QString& detail = {});

private:
    QWidget* parent_;
};

}  // namespace app
