#!/usr/bin/env bash
# Installs what is missing, builds Vistrel and starts it (in a virtual X display
# when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${VISTREL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vistrel

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/app/vistrel" "$@"
else
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/app/vistrel" "$@"
fi
