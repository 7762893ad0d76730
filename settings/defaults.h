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

// Names, units and divisors of the real-time display and the calibration
// labels, from the point types of the profile's two channels. Controls that are
// not in the window are passed over.
void ApplyPointTypes(const Context& ctx);

// "快速通讯" and its two boxes show `s`, and the link works by it.
void ApplyLinkSettings(const Context& ctx, const LinkSettings& s);

// "保存设置".
class DefaultsController : public QObject {
    Q_OBJECT
public:
    DefaultsController(const Context& ctx, QObject* parent);

private:
    void onCmdSaveSet();
    void saveDefaults();      // ModSet.set, with the warnings and the success message
    void saveLinkSettings();  // link.set ("快速通讯"); a failure goes to the outcome line

    Context ctx_;
};

}  // namespace settings
