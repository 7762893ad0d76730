#include "processingcontroller.h"

namespace processing {

ProcessingController::ProcessingController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {}

}  // namespace processing
