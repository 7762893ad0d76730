/*
 * Builds the real-time page and drives the reads started from it. The page creates and names the
 * widgets; the controller finds them by those object names, so the page has to exist first and a
 * name must be changed in both places. A single read and each tick of the loop turn the fields
 * into a request and end in ReadModule, which updates lamp, counter and value boxes. The counts
 * are kept in the label texts themselves, not in members.
 */
#include "realtimepage.h"

#include "fonts.h"
#include "liveread.h"
#include "pointtypes.h"
#include "formwidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace realtime {
namespace {

const QColor kDarkGreen(0, 128, 0);
constexpr int kLampPixels = 16;
constexpr int kInitialTimer2Ms = 3000;  // until "循环" sets the loop interval
const QString kOperation = QStringLiteral("实时读取");

// Indexed("txtValue1", 0) gives "txtValue1(0)", the form in which the row widgets are named and
// looked up.
QString Indexed(const QString& name, int k) { return QStringLiteral("%1(%2)").arg(name).arg(k); }

// Sets both roles because a label draws its text in WindowText and a line edit in Text. The other
// colours of the palette stay.
void SetTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// One lamp of the status indicator: a filled circle with a darker rim.
QLabel* Lamp(const QString& name, const QColor& colour, const QString& meaning) {
    QPixmap pm(kLampPixels, kLampPixels);
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour.darker(160), 1));
        p.setBrush(colour);
        // The circle covers 1.5 to 14.5 of the 16 pixels, which leaves room for the smoothed rim.
        p.drawEllipse(QRectF(1.5, 1.5, kLampPixels - 3, kLampPixels - 3));
    }
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setPixmap(pm);
    l->setFixedSize(kLampPixels, kLampPixels);
    l->setToolTip(QStringLiteral("数据采集通讯状态指示"));
    l->setAccessibleName(meaning);
    return l;
}

// The short slanted line between the two counters.
class SlantLine final : public QWidget {
public:
    SlantLine() { setFixedSize(10, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kDarkGreen, 1));
        // In the fixed 10 by 16 size this runs from (2, 14) at the lower left to (8, 2) at the
        // upper right.
        p.drawLine(QPointF(2, height() - 2), QPointF(width() - 2, 2));
    }
};

// Creates label and box without a parent; they become children of the page once the row is added
// to its layout. `name` is the object name the controller reads the text by.
QLineEdit* Field(QHBoxLayout* row, const QString& caption, const QString& name, const QString& text) {
    auto* label = new QLabel(caption);
    auto* box = new QLineEdit(text);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    box->setAlignment(Qt::AlignCenter);
    box->setMaximumWidth(60);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box);
    return box;
}

QLabel* Counter(const QString& name, const QString& accessibleName) {
    // Marked before its text and name are set, which ask for its accessible interface.
    auto* l = new QLabel;
    l->setProperty(settings::form::kCounterProperty, true);
    l->setText(QStringLiteral("0"));
    l->setObjectName(name);
    l->setAccessibleName(accessibleName);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(40);
    SetTextColour(l, kDarkGreen);
    return l;
}

// Name, value and unit of value index k.
QWidget* ValueRow(int k) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    // Caption and unit are placeholders until showPointTypes finds the recorder's own; the "0"
    // stays until a reply brings a value.
    auto* name = new QLabel(QStringLiteral("环境温度"));
    name->setObjectName(Indexed(QStringLiteral("lblValue"), k));
    name->setFont(settings::fonts::Font(QStringLiteral("黑体"), 24, true));
    SetTextColour(name, Qt::red);

    auto* value = new QLineEdit(QStringLiteral("0"));
    value->setObjectName(Indexed(QStringLiteral("txtValue1"), k));
    value->setAccessibleName(QStringLiteral("测量值"));
    value->setReadOnly(true);
    value->setFrame(false);
    value->setAlignment(Qt::AlignCenter);
    value->setFont(settings::fonts::Font(QStringLiteral("Arial"), 48, true));
    QPalette vp = value->palette();
    // Gives the read-only box the button colour as background, so that together with the missing
    // frame it looks like part of the page.
    vp.setColor(QPalette::Base, vp.color(QPalette::Button));
    vp.setColor(QPalette::Text, Qt::black);
    value->setPalette(vp);
    value->setMinimumWidth(320);

    auto* unit = new QLabel(QStringLiteral("℃"));
    unit->setObjectName(Indexed(QStringLiteral("lblUnit"), k));
    unit->setFont(settings::fonts::Font(QStringLiteral("Arial"), 24));
    SetTextColour(unit, Qt::red);
    name->setBuddy(value);

    h->addStretch();
    h->addWidget(name);
    h->addWidget(value);
    h->addWidget(unit);
    h->addStretch();
    return w;
}

}  // namespace

// The page has no parent yet; the caller has to place it in a window or delete it.
RealtimePage* BuildRealtimePage() { return new RealtimePage; }

// Puts the name and unit of each channel's point type beside its value. All rows are gone through,
// the hidden ones too.
void RealtimePage::showPointTypes(const settings::RecorderProfile& profile) {
    for (int row = 0; row < kValueRows; ++row) {
        const auto t = pointtypes::LookupCode(profile.pointType(row));
        // A code that is not known leaves the row's present caption and unit.
        if (!t) continue;
        settings::form::Child<QLabel>(this, Indexed(QStringLiteral("lblValue"), row))->setText(t->name);
        settings::form::Child<QLabel>(this, Indexed(QStringLiteral("lblUnit"), row))->setText(t->unit);
    }
}

RealtimePage::RealtimePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PageRealtime"));
    auto* v = new QVBoxLayout(this);

    auto* request = new QHBoxLayout;
    // Unchanged, these defaults parse to station 2, function 3, wire address 0 and two registers.
    Field(request, QStringLiteral("设备地址"), QStringLiteral("txtStationID"), QStringLiteral("2"));
    Field(request, QStringLiteral("起始地址"), QStringLiteral("txtStartID"), QStringLiteral("1"));
    Field(request, QStringLiteral("功能号"), QStringLiteral("txtFunID"), QStringLiteral("3"));
    Field(request, QStringLiteral("数据长度"), QStringLiteral("txtDataLength"), QStringLiteral("2"));
    request->addSpacing(12);
    // The three lamps lie on one spot; the one brought to the front is seen.
    auto* lamps = new QStackedWidget;
    lamps->setObjectName(QStringLiteral("LampStatus"));
    lamps->setFixedSize(kLampPixels, kLampPixels);
    lamps->setAccessibleName(QStringLiteral("通讯状态"));
    // A stacked widget shows the first page added to it, so the red lamp is the one seen at the
    // start.
    lamps->addWidget(Lamp(QStringLiteral("imgNotConnected"), QColor(220, 0, 0), QStringLiteral("红灯：串口未打开")));
    lamps->addWidget(Lamp(QStringLiteral("ImgYellow"), QColor(240, 200, 0), QStringLiteral("黄灯：正在通讯")));
    lamps->addWidget(Lamp(QStringLiteral("imgConnected"), QColor(0, 190, 0), QStringLiteral("绿灯：实时读取已进行")));
    request->addWidget(lamps);
    // The reads made, and the turns of the loop.
    request->addWidget(Counter(QStringLiteral("lblCounter"), QStringLiteral("读取次数")));
    request->addWidget(new SlantLine);
    request->addWidget(Counter(QStringLiteral("lblCicle"), QStringLiteral("循环次数")));
    request->addStretch();
    // From here on the request widgets are children of the page and can be found by name from it.
    v->addLayout(request);

    v->addStretch();
    for (int k = 0; k < kValueRows; ++k) {
        QWidget* row = ValueRow(k);
        // Only the first row is shown, but all are created, so a lookup by index finds its widgets
        // for every row.
        row->setVisible(k == 0);
        v->addWidget(row);
    }
    v->addStretch();

    auto* loop = new QGroupBox(QStringLiteral("数据实时采集操作"));
    loop->setObjectName(QStringLiteral("Frame11(0)"));
    auto* lh = new QHBoxLayout(loop);
    auto* intervalLabel = new QLabel(QStringLiteral("定时(ms)"));
    auto* interval = new QLineEdit(QStringLiteral("1000"));
    interval->setObjectName(QStringLiteral("txtTimerSet(0)"));
    interval->setAccessibleName(QStringLiteral("定时(ms)"));
    interval->setMaximumWidth(80);
    intervalLabel->setBuddy(interval);
    lh->addWidget(intervalLabel);
    lh->addWidget(interval);
    // Only the names matter outside the page: RealtimeController connects these three buttons,
    // while the page itself gives them no action.
    for (const auto& [name, caption] : {std::pair{QStringLiteral("comDoOnce"), QStringLiteral("单次")},
                                        std::pair{QStringLiteral("cmdOneM"), QStringLiteral("循环")},
                                        std::pair{QStringLiteral("cmdStopOnce"), QStringLiteral("停止")}}) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        lh->addWidget(b);
    }
    lh->addStretch();
    auto* readAll = new QPushButton(QStringLiteral("一键读取所有记录"));
    readAll->setObjectName(QStringLiteral("cmdReadAllpage"));
    lh->addWidget(readAll);
    v->addWidget(loop);
    // Passed on as a signal of the page, which does not itself read any records.
    connect(readAll, &QPushButton::clicked, this, &RealtimePage::readAllRecordsClicked);
    // Has to come after the request row was added to the page's layout, since the search starts
    // from the page.
    station_ = settings::form::Child<QLineEdit>(this, QStringLiteral("txtStationID"));
}

// Needs the page's widgets to exist already, because they are looked up and connected here.
RealtimeController::RealtimeController(const settings::Context& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {
    // The timer belongs to the window and not to the controller. It is only configured here; "循环"
    // starts it.
    timer2_ = new QTimer(ctx_.window);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(kInitialTimer2Ms);
    counter_ = ctx_.ctl<QLabel>(QStringLiteral("lblCounter"));
    cicle_ = ctx_.ctl<QLabel>(QStringLiteral("lblCicle"));

    connect(ctx_.ctl<QPushButton>(QStringLiteral("comDoOnce")), &QPushButton::clicked, this, &RealtimeController::onComDoOnce);
    connect(ctx_.ctl<QPushButton>(QStringLiteral("cmdOneM")), &QPushButton::clicked, this, &RealtimeController::onCmdOneM);
    connect(ctx_.ctl<QPushButton>(QStringLiteral("cmdStopOnce")), &QPushButton::clicked, this,
            &RealtimeController::onCmdStopOnce);
    connect(timer2_, &QTimer::timeout, this, &RealtimeController::onTimer2);
    // The loop reads no more once the adapter is gone; "循环" starts it
    // again after a port has been chosen.
    connect(ctx_.link, &modbus::ModbusLink::portLost, timer2_, &QTimer::stop);
}

RequestFields RealtimeController::fields() const {
    // The values are matched by position to RequestFields, where the function comes before the
    // start, while on the page the start comes first.
    return {ctx_.ctl<QLineEdit>(QStringLiteral("txtStationID"))->text(),
            ctx_.ctl<QLineEdit>(QStringLiteral("txtFunID"))->text(),
            ctx_.ctl<QLineEdit>(QStringLiteral("txtStartID"))->text(),
            ctx_.ctl<QLineEdit>(QStringLiteral("txtDataLength"))->text()};
}

void RealtimeController::refuse(const QString& message) {
    ctx_.message(message, QStringLiteral("系统提示"), modbus::Messenger::Icon::Warning);
}

// Parses the fields and shows the message itself when one cannot be used, so callers just stop on
// an empty result.
std::optional<Request> RealtimeController::readFields() {
    auto r = ParseRequest(fields());
    if (auto* message = std::get_if<QString>(&r)) {
        refuse(*message);
        return std::nullopt;
    }
    return std::get<Request>(r);
}

void RealtimeController::onComDoOnce() {
    auto op = ctx_.link->begin();
    // The checks run in this order: the link must be free, then the port open, then the fields
    // usable.
    if (!op) return;
    // With the port closed the read ends at the red lamp, before the fields
    // are looked at: nothing would be sent whatever they hold.
    if (!ctx_.link->isOpen()) {
        ctx_.link->clearDisplays();
        ctx_.link->setLamp(modbus::Lamp::Red);
        ctx_.link->reportPortClosed(kOperation);
        return;
    }
    if (const auto r = readFields()) ReadModule(*r);
}

void RealtimeController::onCmdOneM() {
    // The loop only starts with an interval and request fields it can use.
    const auto interval = ParseInterval(ctx_.ctl<QLineEdit>(QStringLiteral("txtTimerSet(0)"))->text());
    if (auto* message = std::get_if<QString>(&interval)) {
        refuse(*message);
        return;
    }
    // The request itself is dropped here. Each tick parses the fields anew, so an edit made while
    // the loop runs takes effect with the next tick.
    if (!readFields()) return;
    // Restarts the count of reads; the count of turns goes on from its last value.
    counter_->setText(QStringLiteral("0"));
    timer2_->setInterval(std::get<int>(interval));
    // Starting a timer that already runs restarts it, so a second click takes over the new
    // interval and does not add a second loop.
    timer2_->start();  // the first read one interval from now
}

void RealtimeController::onCmdStopOnce() {
    // Prevents further ticks; nothing here calls off an exchange that is already under way. The
    // count of turns stays.
    timer2_->stop();
    counter_->setText(QStringLiteral("0"));
}

void RealtimeController::onTimer2() {
    // A tick that falls while another exchange is waiting is skipped.
    auto op = ctx_.link->begin(/*quiet=*/true);
    if (!op) return;
    // The read that takes the counter to 65536 still shows it; the next tick sets it to 0 and its
    // read makes it 1. Single reads do not pass this test.
    if (counter_->text().toLongLong() > 65535) counter_->setText(QStringLiteral("0"));
    // Counted before the fields are parsed or anything is sent, so this number can run ahead of
    // the reads made.
    cicle_->setText(QString::number(cicle_->text().toLongLong() + 1));
    // Not through readFields(), which would show the message before the timer could be stopped.
    const auto r = ParseRequest(fields());
    if (auto* message = std::get_if<QString>(&r)) {
        // Fields edited into something unusable while the loop runs: the
        // loop stops before saying so, or every tick would say it again.
        timer2_->stop();
        refuse(*message);
        return;
    }
    ReadModule(std::get<Request>(r));
}

// One exchange with the recorder and its display, shared by the single read and the loop. Both
// callers hold the result of begin() while it runs.
void RealtimeController::ReadModule(const Request& r) {
    modbus::ModbusLink& link = *ctx_.link;
    ops::LiveRead live(link, ops::WindowOptions(link.fastMode()));
    // The green lamp shows the exchange ran, not that the recorder answered.
    connect(&live, &ops::LiveRead::exchangeRan, this, [&link] { link.setLamp(modbus::Lamp::Green); });
    // `live` exists only during this call, so its signal has to be connected before read() is
    // entered.
    const ops::LiveReading reading = live.read(r.station, {r.function, r.startLow, r.count});
    const ops::Exchange& x = reading.exchange;
    if (!x.sent) {
        // With the port closed nothing was sent.
        link.setLamp(modbus::Lamp::Red);
        // While the link is closing, the closed port is not reported.
        if (!link.closing()) link.reportPortClosed(kOperation);
        return;
    }
    // An interrupted exchange is not counted, and the value boxes and the reply display stay as
    // they were.
    if (x.interrupted) return;
    // Counts every exchange that was sent and ran to its end, whether or not the reply could be
    // used.
    counter_->setText(QString::number(counter_->text().toLongLong() + 1));
    // Values come only from a reply that answers the request; anything else
    // leaves the boxes.
    for (const ValueText& v : reading.texts(ctx_.state->valueDivisor, kValueRows))
        ctx_.ctl<QLineEdit>(QStringLiteral("txtValue1"), v.index)->setText(v.text);
    // The reply is shown and the outcome reported even when no value was taken from it. Both early
    // returns come before this point, so the verdict is only read after a completed exchange.
    link.showReply(x.reply);
    link.reportOutcome(kOperation, *x.verdict);
}

}  // namespace realtime
