#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer
# into build-san/ and runs the whole test suite there once. Any report
# fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$top/build-san/CMakeCache.txt" ] && gen=()
# -O0 without debug information: instrumented, this compiles in half the
# time of -O1 -g1, and the suite waits on its serial lines far more than it
# computes. A report names the functions of its stack; for file and line,
# build the failing test with -g and run it again.
cmake -S "$top" -B "$top/build-san" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g0 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g0 -DNDEBUG" \
    -DKM4706_SANITIZE=ON -DKM4706_BENCH=OFF >/dev/null
cmake --build "$top/build-san" -j"$(nproc)"
# Every report stops its test, leaks included; a leak inside a system
# library that is not ours to mend goes into scripts/lsan.supp.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$top/build-san"
# Most tests wait on a serial line far more than they compute, so at least
# four run side by side even on a machine of two cores; at most eight.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
[ "$jobs" -gt 8 ] && jobs=8
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900
