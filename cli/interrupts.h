#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a command cleanly: the first
// signal ends the waits under way, and the command says what was kept.
#include "endsignals.h"

namespace cli {

using Interrupts = fileio::EndSignals;

}  // namespace cli
