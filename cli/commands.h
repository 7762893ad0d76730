#pragma once
#include "interrupts.h"
#include "options.h"

namespace cli {

// Runs the command; returns the program's exit code.
int Run(const Invocation& inv, Interrupts& interrupts);

}  // namespace cli
