#include "defaults.h"

#include <QGroupBox>

namespace settings {

QWidget* BuildDefaultsFrame() {
    auto* box = new QGroupBox(QStringLiteral("软件设置"));
    box->setObjectName(QStringLiteral("FrameDefaults"));
    return box;
}

void ApplyPointTypes(const Context&) {}

DefaultsController::DefaultsController(const Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

}  // namespace settings
