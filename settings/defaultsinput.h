#pragma once
// Reading the three boxes of the frame "软件设置" for "保存设置".
#include <QString>
#include <QStringList>

namespace settings {

struct DefaultsInput {
    // Set when the values cannot be used at all (a box that is not a number,
    // or whose whole part does not fit the 16-bit field of ModSet.set): the
    // message names the box, and nothing is saved.
    QString refusal;
    // Range warnings, in the order they are shown; the save goes on after them.
    QStringList warnings;
    // The whole parts (the greatest integer not above each number).
    int sensor1Type = 0;
    int sensor2Type = 0;
    int address = 0;
};

DefaultsInput ReadDefaultsInput(const QString& sensor1Text, const QString& sensor2Text, const QString& addressText);

}  // namespace settings
