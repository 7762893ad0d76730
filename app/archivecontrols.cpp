/*
 * Keeps the recorder box and the two check boxes in step with the settings of the archive session.
 * Changes in the session reach the controls through show(), changes in the controls reach the
 * session through take(), and showing_ keeps one direction from setting off the other. addTyped()
 * and onRename() also extend the list of names, and onSave() has the session store the settings.
 * Faults are reported through the link.
 */
#include "archivecontrols.h"

#include "archiverecords.h"
#include "defaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

namespace app {
namespace {

// The operation names given to reportWork() by addTyped(), onRename() and onSave(), in this order.
const QString kOpRecorder = QStringLiteral("记录仪");
const QString kOpRename = QStringLiteral("改名");
const QString kOpSave = QStringLiteral("保存设置");

}  // namespace

// The session, the frame and the check box are held by reference and must outlive this object. The
// recorder box must already be editable, since lineEdit() is null otherwise.
ArchiveControls::ArchiveControls(const settings::Context& ctx, records::ArchiveSession& session,
                                 settings::DefaultsFrame& frame, QCheckBox& newOnly, QObject* parent)
    : QObject(parent), ctx_(ctx), session_(session), frame_(frame), newOnly_(newOnly) {
    QComboBox* box = frame_.recorderBox();
    // A name is added by this program, after its check, never by the box.
    box->setInsertPolicy(QComboBox::NoInsert);
    connect(&session_, &records::ArchiveSession::settingsChanged, this, &ArchiveControls::show);
    connect(box, &QComboBox::editTextChanged, this, &ArchiveControls::take);
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, &ArchiveControls::addTyped);
    connect(frame_.archiveBox(), &QCheckBox::toggled, this, &ArchiveControls::take);
    connect(&newOnly_, &QCheckBox::toggled, this, &ArchiveControls::take);
    connect(frame_.renameButton(), &QPushButton::clicked, this, &ArchiveControls::onRename);
    // After the handler of the defaults and link.set, which was connected first.
    connect(&frame_, &settings::DefaultsFrame::saveClicked, this, &ArchiveControls::onSave);
    show();
}

void ArchiveControls::show() {
    const archive::ArchiveSettings& s = session_.settings();
    showing_ = true;
    QComboBox* box = frame_.recorderBox();
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    // Refilled only when the list differs, because clear() also empties the text shown; the
    // recorder is therefore set after this step.
    if (items != s.names) {
        box->clear();
        box->addItems(s.names);
    }
    if (box->currentText() != s.recorder) {
        const int at = box->findText(s.recorder);
        // A recorder that is not listed gives -1 and is shown as plain text, without becoming an
        // entry.
        if (at >= 0) box->setCurrentIndex(at);
        else box->setEditText(s.recorder);
    }
    frame_.archiveBox()->setChecked(s.archive);
    newOnly_.setChecked(s.newOnly);
    showing_ = false;
}

void ArchiveControls::take() {
    if (showing_) return;
    // Starts from the session's settings so that what these controls do not hold, such as the
    // names, is kept.
    archive::ArchiveSettings s = session_.settings();
    s.recorder = frame_.recorderBox()->currentText();
    s.archive = frame_.archiveBox()->isChecked();
    s.newOnly = newOnly_.isChecked();
    showing_ = true;  // the controls already show it
    session_.setSettings(s);
    showing_ = false;
}

void ArchiveControls::addTyped() {
    const QString name = frame_.recorderBox()->currentText();
    if (name.isEmpty()) return;  // none chosen: the port and the station name it
    if (const auto why = archive::RecorderNameProblem(name)) {
        ctx_.link->reportWork(kOpRecorder, *why, false);
        return;
    }
    archive::ArchiveSettings s = session_.settings();
    s.recorder = name;
    if (!s.names.contains(name)) {
        // Only a new name meets the limit; a listed one can still be chosen when the list is full.
        // Returning here drops the copy s, so the list stays as it was.
        if (s.names.size() >= archive::kMaxRecorderNames) {
            ctx_.link->reportWork(kOpRecorder, QStringLiteral("记录仪名称最多 %1 个").arg(archive::kMaxRecorderNames), false);
            return;
        }
        s.names << name;
    }
    session_.setSettings(s);
}

// " 12 " gives 12; "", "1a" and "300" fall back to the profile's station, or to 1 without a state.
// Both ways end within 1 to 255, so the cast to uint8_t loses nothing.
uint8_t ArchiveControls::station() const {
    bool ok = false;
    const int n = (ctx_.stationText ? ctx_.stationText() : QString()).trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= 255) return uint8_t(n);
    return uint8_t(std::clamp(ctx_.state ? ctx_.state->profile.station : 1, 1, 255));
}

void ArchiveControls::onRename() {
    const QString from = session_.recorderName(station());
    std::optional<QString> to;
    if (ask_) {
        to = ask_(from);
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getText(ctx_.window, QStringLiteral("记录仪改名"),
                                                    QStringLiteral("“%1”的新名称（1 到 %2 个字符）：").arg(from).arg(archive::kRecorderNameMax),
                                                    QLineEdit::Normal, from, &ok);
        if (ok) to = typed;
    }
    if (!to) return;
    QString why;
    // Renamed before the settings are touched: on failure the code below, which chooses and lists
    // the new name, is not reached.
    if (!session_.rename(from, *to, &why)) {
        ctx_.link->reportWork(kOpRename, QStringLiteral("“%1”未改名：%2").arg(from, why), false);
        return;
    }
    // The new name is the one chosen.
    archive::ArchiveSettings s = session_.settings();
    s.recorder = *to;
    if (!s.names.contains(*to)) s.names << *to;
    session_.setSettings(s);
    ctx_.link->reportWork(kOpRename, QStringLiteral("“%1”已改名为“%2”").arg(from, *to), true);
}

void ArchiveControls::onSave() {
    // Read once more, so that the settings saved are those the controls show.
    take();
    QString why;
    if (!session_.save(&why))
        ctx_.link->reportWork(kOpSave, QStringLiteral("归档设置未保存到 %1：%2").arg(archive::ArchiveSetFileName(), why), false);
}

}  // namespace app
