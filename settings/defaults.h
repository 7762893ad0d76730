#pragma once
// The frame "软件设置": default station address and the point types of the
// two real-time channels, and ApplyPointTypes.
#include "context.h"
#include "linksettings.h"

#include <QObject>

class QWidget;

namespace settings {

// The frame, laid out with its controls (object names as the operator knows them).
QWidget* BuildDefaultsFrame();

// The divisors of the real-time values and the calibration labels of the
// settings page `page` (titles, hints, "计数参数"), from the point types of
// the profile's two channels. Controls that are not on `page` are passed
// over. (The real-time page names its rows itself.)
void ApplyPointTypes(const Context& ctx, QWidget* page);

// "快速通讯" and its two boxes show `s`, and the link works by it.
void ApplyLinkSettings(const Context& ctx, const LinkSettings& s);

// "保存设置".
class DefaultsController : public QObject {
    Q_OBJECT
public:
    DefaultsController(const Context& ctx, QObject* parent);

signals:
    // ModSet.set was written: the profile holds its point types, and
    // `station` is the station to talk to from now on.
    void defaultsSaved(int station);

private:
    void onCmdSaveSet();
    void saveDefaults();      // ModSet.set, with the warnings and the success message
    void saveLinkSettings();  // link.set ("快速通讯"); a failure goes to the outcome line

    Context ctx_;
};

}  // namespace settings
