#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release mode and runs them
# at their normal sizes: catalog ingest of 10000 photos against raw exiftool
# (the photos are kept in the build folder for the next run), the query engine
# on 100k and 1k photos, and edits over the selection in both catalog sizes.
# Extra arguments go to all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${VISTREL_BENCH_BUILD_DIR:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target bench_ingest bench_query bench_edit

echo "== Ingest: catalog against raw exiftool"
"$build/bench/bench_ingest" "$@" --photos "$build/photos"
echo
echo "== Query engine: 100k against 1k photos"
"$build/bench/bench_query" "$@" | tee "$build/bench-query.txt"
echo
echo "== Edits over 100 selected files: 100k against 1k photos"
"$build/bench/bench_edit" "$@"
echo
echo "== Query engine at the large size: median [lowest - highest] of the runs"
grep -E " at [0-9]+ files: |^cores: " "$build/bench-query.txt" || true
