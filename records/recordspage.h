#pragma once
// The page "记录操作": record information, the downloads, and the lower tab
// control SSTab2 with the data source txtReceive and the processed rows
// txtHaveDone (whose buttons the processing wires).
#include "context.h"

#include <QObject>

class QWidget;

namespace records {

QWidget* BuildRecordsPage();

class RecordsController : public QObject {
    Q_OBJECT
public:
    RecordsController(const settings::Context& ctx, QObject* parent);

private:
    settings::Context ctx_;
};

}  // namespace records
