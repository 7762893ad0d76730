#include "realtimepage.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace realtime {

QWidget* BuildRealtimePage() {
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* station = new QLineEdit(QStringLiteral("2"));
    station->setObjectName(QStringLiteral("txtStationID"));
    l->addWidget(station);
    return page;
}

RealtimeController::RealtimeController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

}  // namespace realtime
