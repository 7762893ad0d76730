#pragma once
// The frame "软件设置": default station address and the point types of the
// two real-time channels, "快速通讯", and ApplyPointTypes.
#include "context.h"
#include "linksettings.h"

#include <QGroupBox>
#include <QObject>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace settings {

// The frame with its controls (object names as the operator knows them).
// The controller reaches its boxes through these accessors and its button
// through saveClicked.
class DefaultsFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit DefaultsFrame(QWidget* parent = nullptr);

    // 默认操作设备地址, 通道1类型, 通道2类型 (hidden: not fitted on this
    // recorder, but kept in ModSet.set).
    QLineEdit* stationBox() const { return txtDoADDress_; }
    QLineEdit* sensor1TypeBox() const { return txtSensor1type_; }
    QLineEdit* sensor2TypeBox() const { return txtSensor2type_; }
    // 快速通讯, 应答超时(ms), 重试次数.
    QCheckBox* fastLinkBox() const { return chkFastLink_; }
    QLineEdit* linkTimeoutBox() const { return txtLinkTimeout_; }
    QLineEdit* linkRetriesBox() const { return txtLinkRetries_; }
    // 记录仪 (editable: a name typed is added), 改名…, 归档下载的记录.
    QComboBox* recorderBox() const { return cmbRecorder_; }
    QPushButton* renameButton() const { return cmdRenameRecorder_; }
    QCheckBox* archiveBox() const { return chkArchive_; }

signals:
    void saveClicked();  // cmdSaveSet "保存设置"
    void fleetClicked(); // cmdFleet "设备列表"

private:
    QLineEdit* txtDoADDress_;
    QLineEdit* txtSensor1type_;
    QLineEdit* txtSensor2type_;
    QCheckBox* chkFastLink_;
    QLineEdit* txtLinkTimeout_;
    QLineEdit* txtLinkRetries_;
    QComboBox* cmbRecorder_;
    QPushButton* cmdRenameRecorder_;
    QCheckBox* chkArchive_;
};

// The divisors of the real-time values, from the point types of the
// profile's two channels. (The real-time page names its rows itself, the
// settings page shows the calibration labels itself.)
void ApplyPointTypes(const Context& ctx);

// "快速通讯" and its two boxes in `frame` show `s`, and the link works by it.
void ApplyLinkSettings(const Context& ctx, DefaultsFrame& frame, const LinkSettings& s);

// "保存设置".
class DefaultsController : public QObject {
    Q_OBJECT
public:
    DefaultsController(const Context& ctx, DefaultsFrame& frame, QObject* parent);

signals:
    // ModSet.set was written: the profile holds its point types, and
    // `station` is the station to talk to from now on.
    void defaultsSaved(int station);

private:
    void onCmdSaveSet();
    void saveDefaults();      // ModSet.set, with the warnings and the success message
    void saveLinkSettings();  // link.set ("快速通讯"); a failure goes to the outcome line

    Context ctx_;
    DefaultsFrame& frame_;
};

}  // namespace settings
