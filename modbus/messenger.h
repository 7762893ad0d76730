#pragma once
// Modal messages to the operator. The program shows message boxes; tests
// record what would have been shown.
#include <QString>

namespace modbus {

class Messenger {
public:
    enum class Icon { None, Information, Warning, Critical };
    virtual ~Messenger() = default;
    // Shows the message and returns when the operator has dismissed it.
    // `detail` is an optional second paragraph (the box's detailed text).
    virtual void show(Icon icon, const QString& title, const QString& text, const QString& detail = {}) = 0;
};

}  // namespace modbus
