#pragma once
// The page "实时采集": request fields, status lamps, counters, the big
// display and the loop buttons.
#include "context.h"
#include "realtimedata.h"

#include <QObject>
#include <QWidget>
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
// "一键读取所有记录" (cmdReadAllpage), whose click the page passes on as
// readAllRecordsClicked for the record download.
class RealtimePage : public QWidget {
    Q_OBJECT
public:
    explicit RealtimePage(QWidget* parent = nullptr);
    // The station of the requests (设备地址).
    QLineEdit* stationBox() const { return station_; }
    // The name and unit of each value row, from the profile's point types
    // (a type not in the table leaves its row as it is).
    void showPointTypes(const settings::RecorderProfile& profile);

signals:
    void readAllRecordsClicked();  // cmdReadAllpage "一键读取所有记录"

private:
    QLineEdit* station_;
};
RealtimePage* BuildRealtimePage();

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
