#include "recordspage.h"

#include <QWidget>

namespace records {

QWidget* BuildRecordsPage() { return new QWidget; }

RecordsController::RecordsController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

}  // namespace records
