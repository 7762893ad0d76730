/*
 * Builds the three group boxes of the device page (recording interval, clock, temperature
 * calibration) out of plain Qt widgets and layouts. Nothing is connected or sent here: each
 * builder returns a finished frame whose buttons do nothing until DeviceController handles their
 * clicks. Each frame is created without a parent, so the caller takes it over by placing it. Its
 * controls become its children through the layouts, and their object names, indexed where there is
 * a series, tell them apart.
 */
#include "deviceframes.h"

#include "formwidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace device {
namespace {

using settings::form::Box;
using settings::form::Button;
using settings::form::Label;

// Gives "txtTime(6)" for "txtTime" and 6. The name is taken as Latin-1, so only object names go
// through here; Chinese captions in the tables need fromUtf8.
QString Indexed(const char* name, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i); }

// The hints of the page are dark blue.
QLabel* Hint(const QString& text) {
    auto* l = new QLabel(text);
    // The label's palette is changed as a copy and set back, so its other colour roles stay as
    // they were.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
    return l;
}

// A button of the clock's row: as wide as the style makes buttons while
// the row has room, down to its caption and a margin when it has not.
QPushButton* RowButton(const QString& name, const QString& caption) {
    auto* b = Button(name, caption);
    // An explicit minimum replaces the style's own in the layout, which lets the button shrink. A
    // caption 36 pixels wide with an average character of 6 gives 36 + 12 + 8 = 56.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(caption) + 2 * b->fontMetrics().averageCharWidth() + 8);
    return b;
}

}  // namespace

QWidget* BuildIntervalFrame() {
    auto* frame = new QGroupBox(QStringLiteral("记录时间间隔"));
    frame->setObjectName(QStringLiteral("FrameInterval"));
    auto* g = new QGridLayout(frame);
    auto* interval = Box(QStringLiteral("txtRecInt"), QStringLiteral("1"), QStringLiteral("时间间隔"), true);
    interval->setMaximumWidth(90);
    g->addWidget(Label(QStringLiteral("时间间隔"), interval), 0, 0);
    g->addWidget(interval, 0, 1);
    g->addWidget(Label(QStringLiteral("秒")), 0, 2);
    // The range shown is advice, not a limit of the box: onSetInterval accepts 0 to 65535 and
    // recommends 1 to 9999.
    g->addWidget(Hint(QStringLiteral("    值范围：1-9999")), 0, 3);
    auto* buttons = new QHBoxLayout;
    // The calibration frame has buttons of the same captions: each is heard with its frame.
    auto* read = Button(QStringLiteral("cmdReadInterv"), QStringLiteral("读参数"));
    read->setAccessibleName(QStringLiteral("读参数（记录时间间隔）"));
    auto* write = Button(QStringLiteral("cmdSetRecInt"), QStringLiteral("写参数"));
    write->setAccessibleName(QStringLiteral("写参数（记录时间间隔）"));
    buttons->addWidget(read);
    buttons->addWidget(write);
    buttons->addStretch(1);
    g->addLayout(buttons, 1, 0, 1, 4);
    // Column 4 holds no control; it takes the spare width so that the box, its unit and the hint
    // stay together on the left.
    g->setColumnStretch(4, 1);
    return frame;
}

QWidget* BuildClockFrame() {
    auto* frame = new QGroupBox(QStringLiteral("设备时钟"));
    frame->setObjectName(QStringLiteral("FrameClock"));
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(4);
    // Left to right: year, month, day, (weekday, hidden), hour, minute, second.
    struct Field {
        // The place of the value in the clock's bytes, 0 for the second up to 6 for the year. It
        // goes into the box's name and is independent of where the box stands in the row.
        int index;
        // Null marks the weekday, the one box that is laid out but hidden.
        const char* label;
    };
    const Field fields[] = {{6, "年"}, {5, "月"}, {4, "日"}, {3, nullptr}, {2, "时"}, {1, "分"}, {0, "秒"}};
    for (const Field& f : fields) {
        const QString label = f.label ? QString::fromUtf8(f.label) : QStringLiteral("星期");
        auto* box = Box(Indexed("txtTime", f.index), {}, label, true);
        box->setMaximumWidth(48);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);  // a year shown whole
        if (!f.label) {
            // The box has to exist although nobody sees it: clockBoxBytes parses all seven and
            // refuses the write when this one is not filled. It starts empty, so a read or "当前时间"
            // must come first.
            box->setVisible(false);  // the weekday is read and written, never shown
            row->addWidget(box);
            continue;
        }
        // Each box close to its label.
        auto* pair = new QHBoxLayout;
        pair->setSpacing(2);
        pair->addWidget(box);
        pair->addWidget(Label(label, box));
        row->addLayout(pair);
    }
    row->addStretch(1);
    row->addWidget(RowButton(QStringLiteral("cmdTimeRead"), QStringLiteral("读时钟")));
    row->addWidget(RowButton(QStringLiteral("cmdCurrent"), QStringLiteral("当前时间")));
    row->addWidget(RowButton(QStringLiteral("cmdTimeWrite"), QStringLiteral("写时钟")));
    auto* sync = RowButton(QStringLiteral("cmdTimeSync"), QStringLiteral("同步时钟"));
    sync->setToolTip(QStringLiteral("按电脑时间写时钟，写入的一秒恰在写入生效时开始，然后读回并报告剩余误差"));
    row->addWidget(sync);
    return frame;
}

QWidget* BuildCalibrationFrame() {
    auto* frame = new QGroupBox(QStringLiteral("温度校准"));
    frame->setObjectName(QStringLiteral("FrameCalibration"));
    auto* v = new QVBoxLayout(frame);
    auto* g = new QGridLayout;
    // Joined to the frame's layout before it is filled, so each control added below belongs to the
    // frame at once.
    v->addLayout(g);

    struct Column {
        const char* box;
        const char* title;
        const char* text;
        const char* readButton;  // the "读" beside the box, if any
    };
    // The order is that of ParamIndex, the register offsets of the parameter block: column 2 is
    // the voltage minimum at +2. Moving a row would put values under the wrong title.
    const Column columns[] = {
        {"txtVoltageA", "校正系数", "", nullptr},        {"txtVoltageB", "偏移量", "0", nullptr},
        {"txtVoltageH", "电压最小值", "352", "cmdReadV"}, {"txtVoltageL", "电压最大值", "2352", "cmdReadV2"},
        {"txtDisplayH", "低温电阻值", "100", nullptr},   {"txtDisplayL", "高温电阻值", "119.4", nullptr},
        {"txtUnit", "测点类型", "0", nullptr},
    };
    for (int c = 0; c < 7; ++c) {
        const Column& col = columns[c];
        // The title is more than a caption: the controller quotes it in its messages and builds
        // the operation name from it, such as "读电压最小值".
        const QString title = QString::fromUtf8(col.title);
        auto* box = Box(Indexed(col.box, 0), QString::fromUtf8(col.text), title, true);
        auto* label = Label(title, box);
        label->setObjectName(Indexed("lblTitle", c));
        label->setAlignment(Qt::AlignCenter);
        g->addWidget(label, 0, c);
        auto* cell = new QHBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(box);
        if (col.readButton) {
            auto* read = Button(Indexed(col.readButton, 0), QStringLiteral("读"));
            read->setAccessibleName(QStringLiteral("读（%1）").arg(title));  // heard with its column
            read->setMaximumWidth(32);
            cell->addWidget(read);
        }
        g->addLayout(cell, 1, c);
        // The point type is hidden from view only; its box still holds the value for register +6.
        if (c == 6) {
            label->setVisible(false);
            box->setVisible(false);
        }
    }
    // Found by the name made from the first row of the table, and used without a null check, so
    // the two must change together. It also has to run after the loop has added the box.
    frame->findChild<QLineEdit*>(QStringLiteral("txtVoltageA(0)"))->setToolTip(QStringLiteral("值范围：1-60000"));

    // Hints under the columns; the first spans the coefficient and the offset.
    const char* hints[] = {"两个参数由计算得出，不要手工输入", "放置0度时，读电压", "放置60度时，读电压",
                           "比如0度时，此值为100", "比如60度时，此值为123.24", "温度时，类型代码为13"};
    for (int i = 0; i < 6; ++i) {
        auto* hint = Hint(QString::fromUtf8(hints[i]));
        hint->setObjectName(Indexed("lblShow", i));
        hint->setWordWrap(true);
        // Hint 0 takes columns 0 and 1, so the others stand one column further right than their
        // index: hint 1 under column 2, hint 5 under column 6.
        if (i == 0) g->addWidget(hint, 2, 0, 1, 2);
        else g->addWidget(hint, 2, i + 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* read = Button(QStringLiteral("cmdRead(0)"), QStringLiteral("读参数"));
    read->setAccessibleName(QStringLiteral("读参数（温度校准）"));
    auto* write = Button(QStringLiteral("CmdWrite(0)"), QStringLiteral("写参数"));
    write->setAccessibleName(QStringLiteral("写参数（温度校准）"));
    buttons->addWidget(read);
    buttons->addWidget(write);
    buttons->addWidget(Button(QStringLiteral("cmdReset(0)"), QStringLiteral("参数复位")));
    auto* calculate = Button(QStringLiteral("cmdCatalute"), QStringLiteral("计数参数"));
    calculate->setVisible(false);  // shown by the point type of channel 1
    buttons->addWidget(calculate);
    v->addLayout(buttons);
    return frame;
}

}  // namespace device
