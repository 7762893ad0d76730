#pragma once
// km4706 fleet: every recorder of the fleet file in one run. Each port runs
// on a thread of its own (ops::PortThread), so the recorders of different
// ports are read side by side; those of one port (one bus) one after the
// other on the one open port, each request to its own station.
#include "interrupts.h"
#include "options.h"

namespace cli {

// Runs inv.fleetAction over inv.fleet; returns the program's exit code.
int RunFleet(const Invocation& inv, Interrupts& interrupts);

}  // namespace cli
