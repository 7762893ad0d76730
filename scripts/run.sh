#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window on a simulated
# recorder that serves COM4 with 500 stored records.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
bin="$top/build/bin"
"$bin/km4706-sim" --port 4 --records 500 --interval 60 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null' EXIT
sleep 1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the window on a virtual display (xvfb-run)."
  xvfb-run -a "$bin/km4706-soil"
else
  "$bin/km4706-soil"
fi
