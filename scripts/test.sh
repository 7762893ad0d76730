#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top/build"
# Most tests wait on a serial line far more than they compute, so at least
# four run side by side even on a machine of two cores; at most eight.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
[ "$jobs" -gt 8 ] && jobs=8
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600
