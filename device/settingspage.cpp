/*
 * Builds the settings page from its frames, finds their controls by object name and hands them to
 * the controllers. The constructor lays the frames out first, then fills the pointer arrays that
 * the accessors read, and last passes button clicks on as signals of the page, which itself reads
 * and writes no register. An index out of range ends the program instead of giving a null pointer.
 * showPointTypes() can be called again when the profile changes.
 */
#include "settingspage.h"

#include "calibrationlabels.h"
#include "defaults.h"
#include "deviceframes.h"
#include "formwidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace device {
namespace {

// Boxes of the parameter block, by register offset.
const char16_t* const kParamBoxes[kParamCount] = {u"txtVoltageA", u"txtVoltageB", u"txtVoltageH", u"txtVoltageL",
                                                  u"txtDisplayH", u"txtDisplayL", u"txtUnit"};

// The object name of one control of an indexed group: txtTime and 3 give "txtTime(3)". The name is
// filled in before the number, so it must hold no place marker such as %1 itself.
QString Indexed(const char16_t* name, int i) { return QStringLiteral("%1(%2)").arg(QString::fromUtf16(name)).arg(i); }

// An index the page has no control for is a fault of the program: it ends
// at once, naming the control, as a name that is not there does.
void CheckIndex(int i, int count, const QString& name) {
    // qFatal() does not return, so the accessors can index their arrays right after this check.
    if (i < 0 || i >= count) qFatal("no control %s(%d) on the settings page", qPrintable(name), i);
}

}  // namespace

SettingsPage::SettingsPage(QWidget* serialFrame, QWidget* parent) : QWidget(parent) {
    auto* g = new QGridLayout(this);
    g->setContentsMargins(6, 6, 6, 6);
    g->addWidget(serialFrame, 0, 0);
    g->addWidget(BuildIntervalFrame(), 0, 1);
    g->addWidget(BuildClockFrame(), 1, 0, 1, 2);
    g->addWidget(BuildCalibrationFrame(), 2, 0, 1, 2);
    defaults_ = new settings::DefaultsFrame;
    g->addWidget(defaults_, 3, 0, 1, 2);
    g->setRowStretch(4, 1);

    using settings::form::Child;
    // The lookups come after the layout calls: addWidget() has by then made the frames children of
    // the page, where a search from `this` can find them.
    txtRecInt_ = Child<QLineEdit>(this, QStringLiteral("txtRecInt"));
    for (int i = 0; i < kClockBoxes; ++i) txtTime_[size_t(i)] = Child<QLineEdit>(this, Indexed(u"txtTime", i));
    for (int n = 0; n < kCalibrationChannels; ++n)
        for (int k = 0; k < kParamCount; ++k) params_[size_t(n)][size_t(k)] = Child<QLineEdit>(this, Indexed(kParamBoxes[k], n));
    for (int k = 0; k < kParamCount; ++k) lblTitle_[size_t(k)] = Child<QLabel>(this, Indexed(u"lblTitle", k));
    for (int i = 0; i < kHints; ++i) lblShow_[size_t(i)] = Child<QLabel>(this, Indexed(u"lblShow", i));
    cmdCatalute_ = Child<QPushButton>(this, QStringLiteral("cmdCatalute"));

    // Ties a button's click straight to a signal of the page. The checked flag that clicked()
    // carries is dropped, as these signals take no argument.
    const auto forward = [this](const QString& name, auto signal) {
        connect(Child<QPushButton>(this, name), &QPushButton::clicked, this, signal);
    };
    forward(QStringLiteral("cmdReadInterv"), &SettingsPage::readIntervalClicked);
    forward(QStringLiteral("cmdSetRecInt"), &SettingsPage::writeIntervalClicked);
    forward(QStringLiteral("cmdTimeRead"), &SettingsPage::readClockClicked);
    forward(QStringLiteral("cmdCurrent"), &SettingsPage::currentTimeClicked);
    forward(QStringLiteral("cmdTimeWrite"), &SettingsPage::writeClockClicked);
    forward(QStringLiteral("cmdTimeSync"), &SettingsPage::syncClockClicked);
    forward(QStringLiteral("cmdCatalute"), &SettingsPage::calculateClicked);
    // The buttons of a channel's column carry its index.
    const auto forwardChannel = [this](const char16_t* name, int n, void (SettingsPage::*signal)(int)) {
        // clicked() cannot supply a channel, so the lambda holds n by value: a click on
        // CmdWrite(0) emits writeParamsClicked(0).
        connect(Child<QPushButton>(this, Indexed(name, n)), &QPushButton::clicked, this, [this, n, signal] { emit(this->*signal)(n); });
    };
    for (int n = 0; n < kCalibrationChannels; ++n) {
        forwardChannel(u"cmdRead", n, &SettingsPage::readParamsClicked);
        forwardChannel(u"CmdWrite", n, &SettingsPage::writeParamsClicked);
        forwardChannel(u"cmdReadV", n, &SettingsPage::readVoltageMinClicked);
        forwardChannel(u"cmdReadV2", n, &SettingsPage::readVoltageMaxClicked);
        forwardChannel(u"cmdReset", n, &SettingsPage::resetParamsClicked);
    }
}

QLineEdit* SettingsPage::clockBox(int i) const {
    CheckIndex(i, kClockBoxes, QStringLiteral("txtTime"));
    return txtTime_[size_t(i)];
}

QLineEdit* SettingsPage::paramBox(int k, int channel) const {
    // k is tested first because the next check reads kParamBoxes[k] to build the name it reports.
    if (k < 0 || k >= kParamCount) qFatal("no parameter box for register +%d on the settings page", k);
    CheckIndex(channel, kCalibrationChannels, QString::fromUtf16(kParamBoxes[k]));
    return params_[size_t(channel)][size_t(k)];
}

QLabel* SettingsPage::paramTitle(int k) const {
    CheckIndex(k, kParamCount, QStringLiteral("lblTitle"));
    return lblTitle_[size_t(k)];
}

void SettingsPage::showPointTypes(const settings::RecorderProfile& profile) {
    // Titles or hints that are absent for a point type leave the present text standing. The loop
    // covers indexes 0 to 5, so lblTitle(6) keeps the title it was built with.
    const settings::CalibrationLabels cal = settings::CalibrationLabelsFor(profile.pointType(0));
    for (int i = 0; i < kHints; ++i) {
        if (cal.titles) {
            QLabel* title = lblTitle_[size_t(i)];
            title->setText(cal.titles->at(i));
            // The box under a column title is known to screen readers by it.
            if (title->buddy()) title->buddy()->setAccessibleName(cal.titles->at(i));
        }
        if (cal.hints) lblShow_[size_t(i)]->setText(cal.hints->at(i));
    }
    // Once there, "计数参数" stays until the program ends, whatever type
    // is applied later.
    if (cal.showCatalute) cmdCatalute_->setVisible(true);
}

}  // namespace device
