#pragma once
// The page "实时采集": request fields, status lamps, counters, the big
// display and the loop buttons.
#include "context.h"

#include <QObject>

class QWidget;

namespace realtime {

// The page with all its controls. It also carries the button
// "一键读取所有记录" (cmdReadAllpage), which the record download wires.
QWidget* BuildRealtimePage();

class RealtimeController : public QObject {
    Q_OBJECT
public:
    RealtimeController(const settings::Context& ctx, QObject* parent);

private:
    settings::Context ctx_;
};

}  // namespace realtime
