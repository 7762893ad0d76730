#pragma once
// The page "实时采集": request fields, status lamps, counters, the big
// display and the loop buttons.
#include "context.h"
#include "realtimedata.h"

#include <QObject>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace realtime {

// The value rows of the display: row 0 is shown, row 1 exists hidden and is
// still written by the decoding and by ApplyPointTypes.
inline constexpr int kValueRows = 2;

// The page with all its controls. It also carries the button
// "一键读取所有记录" (cmdReadAllpage), which the record download wires.
QWidget* BuildRealtimePage();

// "单次", "循环", "停止" and the ticks of Timer2 (a timer of the window,
// created here: off, 3000 ms until "循环" gives it the loop interval).
class RealtimeController : public QObject {
    Q_OBJECT
public:
    RealtimeController(const settings::Context& ctx, QObject* parent);

private:
    void onComDoOnce();
    void onCmdOneM();
    void onCmdStopOnce();
    void onTimer2();
    RequestFields fields() const;
    void refuse(const QString& message);
    // The request from the four fields, or nothing after the message.
    std::optional<Request> readFields();
    // One real-time read with the port open or closed; the caller holds the
    // operation.
    void ReadModule(const Request& r);

    settings::Context ctx_;
    QTimer* timer2_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* cicle_ = nullptr;
};

}  // namespace realtime
