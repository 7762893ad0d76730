#pragma once
// The archive's controls in the window: "记录仪", "改名…" and
// "归档下载的记录" in 软件设置, "只读新记录" on 记录操作. They show the
// session's settings and change them at once; "保存设置" keeps them in
// archive.set, as a step of its own after link.set's. Every fault is said on
// the outcome line.
#include "archivesession.h"
#include "context.h"

#include <QObject>
#include <functional>
#include <optional>

class QCheckBox;

namespace settings {
class DefaultsFrame;
}

namespace app {

class ArchiveControls : public QObject {
    Q_OBJECT
public:
    ArchiveControls(const settings::Context& ctx, records::ArchiveSession& session, settings::DefaultsFrame& frame,
                    QCheckBox& newOnly, QObject* parent);

    // How "改名…" asks for the new name (a dialog unless set): nothing when
    // the operator cancelled.
    void setNameAsker(std::function<std::optional<QString>(const QString& current)> ask) { ask_ = std::move(ask); }

private:
    void show();           // the session's settings into the controls
    void take();           // the controls' state into the session
    void addTyped();       // Enter in "记录仪": the name typed is offered from now on
    void onRename();
    void onSave();         // the step of "保存设置"
    uint8_t station() const;

    settings::Context ctx_;
    records::ArchiveSession& session_;
    settings::DefaultsFrame& frame_;
    QCheckBox& newOnly_;
    bool showing_ = false;
    std::function<std::optional<QString>(const QString&)> ask_;
};

}  // namespace app
