#pragma once
// learned.set: what the verified exchange learned of each recorder's reply
// times (modbus::TurnaroundBook), one line a station, beside link.set. A
// file of its own, so link.set keeps its one line; missing, it means
// nothing learned yet (every kind of request first waits the ceiling).
#include "turnaround.h"

#include <QString>

namespace settings {

// The book in `programDir`; empty when the file is missing. A file that
// cannot be read gives an empty book and `note` (for the status bar).
modbus::TurnaroundBook ReadLearnedSet(const QString& programDir, QString* note = nullptr);
// Creates or replaces the file. False (and `error`) when it cannot be written.
bool WriteLearnedSet(const QString& programDir, const modbus::TurnaroundBook& book, QString* error = nullptr);

}  // namespace settings
