#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests in
# a virtual X display). With --asan (or VISTREL_ASAN=1, and always on CI) each
# test runs once, where it checks the most: the road tests (tests/road, label
# "road"), which drive the real program through X input, on the plain build
# that is shipped; every other test in a second build folder under
# AddressSanitizer and UndefinedBehaviorSanitizer, so memory faults fail the
# run. The sanitized build compiles at low priority while the road tests run
# (they mostly wait on the display, the files and exiftool).
set -euo pipefail
cd "$(dirname "$0")/.."

asan=0
if [ "${CI:-}" = "true" ]; then asan=1; fi
case "${VISTREL_ASAN:-}" in
  1) asan=1 ;;
  0) asan=0 ;;
esac
for arg in "$@"; do
  case "$arg" in
    --asan) asan=1 ;;
    --no-asan) asan=0 ;;
    *) echo "usage: $0 [--asan|--no-asan]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
build=${VISTREL_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so a clone elsewhere (CI's) hits the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # Lets ccache cache sources compiled with a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

# Starts N X servers for a suite's GUI test processes (tests/support/GuiTestMain.cpp
# takes a free one), their numbers in VISTREL_TEST_DISPLAYS and their
# processes in display_pids.
display_pids=()
trap stop_displays EXIT
start_displays() {
  local i fifo number numbers=()
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vistrel-displayfd.XXXXXX")
  mkfifo "$fifo"
  for ((i = 0; i < $1; ++i)); do
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    display_pids+=($!)
    if read -r -t 60 number <"$fifo"; then
      numbers+=("$number")
    fi
  done
  rm -f "$fifo"
  export VISTREL_TEST_DISPLAYS="${numbers[*]}"
}
stop_displays() {
  if [ "${#display_pids[@]}" -gt 0 ]; then
    kill "${display_pids[@]}" 2>/dev/null || true
    wait "${display_pids[@]}" 2>/dev/null || true
  fi
  display_pids=()
  unset VISTREL_TEST_DISPLAYS
}

run_suite() {
  # One display for the whole run; each GUI test opens its own windows on it.
  # -noreset: the server must not restart between two GUI test processes.
  local dir=$1 rc=0
  shift
  # One server more than the tests that run at once: a display that a
  # client outliving its test still holds is skipped.
  start_displays $((jobs + 1))
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest -j "$jobs" --output-on-failure --timeout 600 "$@") || rc=$?
  stop_displays
  return "$rc"
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null

if [ "$asan" != 1 ]; then
  cmake --build "$build" -j "$jobs"
  run_suite "$build"
  exit 0
fi

# The road tests need the program and the screen tool only.
cmake --build "$build" -j "$jobs" --target vistrel vistrel_screen

asan_build=${VISTREL_ASAN_BUILD_DIR:-build-asan}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# -O1 and line tables: the checks are the same, the build is cheaper.
cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# The sanitized build takes the processor time the road tests leave while
# they wait; at the lowest priority, so the tests keep theirs.
asan_log=$asan_build/build.log
# In a session of its own, so that a failed suite ends the compilers as well.
setsid nice -n 19 cmake --build "$asan_build" -j "$jobs" >"$asan_log" 2>&1 &
asan_pid=$!
trap 'kill -- "-$asan_pid" 2>/dev/null || true; stop_displays' EXIT
# Failed road tests fail the run at once.
run_suite "$build" -L '^road$'
build_rc=0
wait "$asan_pid" || build_rc=$?
trap stop_displays EXIT
cat "$asan_log"
[ "$build_rc" = 0 ] || exit "$build_rc"

# Leak reports are off: the toolkit (GTK, fontconfig) keeps allocations
# until exit by design and would fail every GUI test. Any other report
# ends the test process with an error.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0:detect_stack_use_after_return=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# One test more than cores: most GUI tests spend their time waiting for events.
jobs=$((jobs + 1))
run_suite "$asan_build" -LE '^road$'
