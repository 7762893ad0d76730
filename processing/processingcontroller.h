#pragma once
// "处理数据", "清空数据" and "处理并导出EXCEL", on controls the record page lays out.
#include "context.h"

#include <QObject>

namespace processing {

class ProcessingController : public QObject {
    Q_OBJECT
public:
    ProcessingController(const settings::Context& ctx, QObject* parent);

private:
    settings::Context ctx_;
};

}  // namespace processing
