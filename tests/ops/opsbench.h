#pragma once
// What the tests of ops/ share: a simulated recorder on a pseudo-terminal
// of the test's own, station 1 at 38400 baud, and a link to it holding the
// operation as the window and the command line hold it.
#include "link.h"
#include "qtserialio.h"
#include "recorder.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <string>

namespace opstest {

struct Bench {
    // `records` stored; `recordEveryS`: the recorder's own recording interval.
    Bench(int records, int recordEveryS) : recorder(sim::Options{1, 38400, 1, records, recordEveryS}) {}
    bool open() {
        std::string error;
        if (!recorder.start(&error)) {
            qWarning("%s", error.c_str());
            return false;
        }
        port.setPortName(QString::fromStdString(recorder.devicePath()));
        port.setBaudRate(38400);
        QString why;
        if (!port.open(&why)) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        op = link.begin(true);
        return bool(op);
    }
    // Every request the recorder received, in order.
    QList<QByteArray> requests() const {
        QList<QByteArray> out;
        for (const auto& q : recorder.requests()) out << QByteArray(reinterpret_cast<const char*>(q.data()), qsizetype(q.size()));
        return out;
    }
    // The function code of each.
    QList<int> functions() const {
        QList<int> out;
        for (const QByteArray& q : requests()) out << uint8_t(q[1]);
        return out;
    }

    sim::Recorder recorder;
    modbus::QtSerialIO port;
    modbus::ModbusLink link{port};
    modbus::Operation op;
};

}  // namespace opstest
