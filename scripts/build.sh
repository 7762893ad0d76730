#!/usr/bin/env bash
# Configures and builds into build/ (program, simulator, tests, benchmarks).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$top/build/CMakeCache.txt" ] && gen=()
cmake -S "$top" -B "$top/build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j"$(nproc)"
