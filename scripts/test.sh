#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests in
# a virtual X display).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${VISTREL_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

# One display for the whole run; each GUI test opens its own windows on it.
# -noreset: the server must not restart between two GUI test processes.
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -j "$jobs" --output-on-failure --timeout 600
