#!/usr/bin/env bash
# The window benchmark: the real program under Xvfb with openbox, a private
# HOME, driven with xdotool on an album of generated photos, at 100k and 1k
# photos (--files N: that size only). Prints for each size:
# - the window's answer to _NET_WM_PING while the album is read (median, p90,
#   p95, max; and idle before it): how long the GUI thread leaves events
#   waiting;
# - the read rate through the window against bench_ingest's headless catalog
#   in the same run (same photos, same number of readers);
# - the second start with nothing changed: time to the root's count on the
#   status line, and the program's CPU until it is quiet;
# - a click on the root until the status line shows its count;
# - a search typed, then Enter until the screen settles (the last status line
#   change, or the last slow ping answer up to 500 ms after it);
# - the save of 1000 edited files against one bare exiftool writing them, and
#   writing and reading back the written tag;
# - the program's peak memory (VmHWM, exiftool not included).
# The program prints its status line changes with their times to the file
# VISTREL_EVENT_LOG names. Photos are kept in the build folder
# (photos-window-N) for the next run; the save writes a title into 1000 of
# them. Run it pinned on a shared machine, e.g. taskset -c 2-7.
# VISTREL_BENCH_KEEP=1 keeps the read's pings and status line changes there.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sizes=(100000 1000)
while (($#)); do
    case "$1" in
    --files) sizes=("$2"); shift 2 ;;
    *) echo "usage: $0 [--files N]" >&2; exit 2 ;;
    esac
done

build=${VISTREL_BENCH_BUILD_DIR:-build}
jobs=${VISTREL_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
for command in Xvfb openbox xdotool xprop xwininfo sqlite3 exiftool; do
    command -v "$command" >/dev/null || { echo "$command is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
fi
cmake --build "$build" -j "$jobs" --target vistrel vistrel_screen bench_ingest bench_window_probe >/dev/null ||
    { echo "build failed" >&2; exit 2; }
app=$root/$build/app/vistrel
tool=$root/$build/tests/road/vistrel_screen
probe=$root/$build/bench/bench_window_probe
ingest=$root/$build/bench/bench_ingest

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-bench-window.XXXXXX")
export LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1 GTK_A11Y=none
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
xvfb_pid= wm_pid= app_pid= ping_pid=

cleanup() {
    [ -n "$ping_pid" ] && kill "$ping_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() {
    echo "bench-window: $*" >&2
    [ -n "${DISPLAY:-}" ] && "$tool" shot "$root/$build/bench-window-failed.png" >/dev/null 2>&1 &&
        echo "bench-window: screen saved as $build/bench-window-failed.png" >&2
    [ -s "$work/vistrel.log" ] && tail -n 20 "$work/vistrel.log" >&2
    exit 1
}

# Progress, on standard error.
note() { echo "bench-window: $*" >&2; }
now_us() { echo $((${EPOCHREALTIME/./})); }
load() { cut -d' ' -f1-3 /proc/loadavg; }

wait_poll=0.05
# shellcheck source=../tests/road/xdo.sh
source "$root/tests/road/xdo.sh"

sql() { sqlite3 -batch -noheader "file:$catalog?mode=ro" "$1" 2>/dev/null; }
sql_is() { [ "$(sql "$1")" = "$2" ]; }

# The status line log: "<us> <text>" per change.
events=
# First change after $1 (us) whose text matches the extended regex $2: its time.
status_after() { awk -v t="$1" -v re="$2" '$1 > t { s = $0; sub(/^[0-9]+ /, "", s); if (s ~ re) { print $1; exit } }' "$events"; }
has_status_after() { [ -n "$(status_after "$1" "$2")" ]; }
# Time of the last change in (from, to].
last_status_in() { awk -v a="$1" -v b="$2" '$1 > a && $1 <= b { t = $1 } END { if (t) print t }' "$events"; }
# "median p90 p95 max" in ms of the pings sent in [from, to), and their number.
ping_stats() {
    awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { print $2 / 1000 }' "$work/pings" | sort -n |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "no pings"; exit }
            q[1] = 0.5; q[2] = 0.9; q[3] = 0.95
            for (i = 1; i <= 3; ++i) { k = int(q[i] * NR + 0.999999); if (k < 1) k = 1; p[i] = v[k] }
            printf "median %.1f ms, p90 %.1f ms, p95 %.1f ms, max %.1f ms (%d pings)", p[1], p[2], p[3], v[NR], NR }'
}
# The end of the GUI's work set off at $1 whose last status line change came
# at $2: the last answer, to a ping sent up to 500 ms after that change, that
# took longer than a frame (16 ms), or the change itself. Work that follows the
# change (the statistics' recount comes a moment after the view) counts.
busy_until() {
    awk -v a="$1" -v c="$2" 'BEGIN { s = c } $1 >= a && $1 <= c + 500000 && $2 > 16000 { e = $1 + $2; if (e > s) s = e }
        END { printf "%.0f\n", s }' "$work/pings"
}
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) / 1000 }'; }
cpu_seconds() { awk '{ printf "%.2f", ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat" 2>/dev/null; }
peak_mb() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }


# Starts the program; sets app_pid and started (us).
start_program() {
    started=$(now_us)
    VISTREL_EVENT_LOG=$events "$app" >>"$work/vistrel.log" 2>&1 &
    app_pid=$!
    wait_for 120 "main window" window_exists '^Vistrel$'
    mapped=$(now_us)
    [ -n "$ping_pid" ] && kill "$ping_pid" 2>/dev/null && wait "$ping_pid" 2>/dev/null
    "$probe" ping "$(main_window)" "$work/pings.new" 20 &
    ping_pid=$!
}

stop_program() {
    kill "$ping_pid" 2>/dev/null
    wait "$ping_pid" 2>/dev/null
    ping_pid=
    cat "$work/pings.new" >>"$work/pings"
    focus_main
    keys alt+F4
    local end=$((SECONDS + 120))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the program did not end after its window was closed"
        sleep 0.1
    done
    wait "$app_pid"
    app_pid=
}

# The pings so far, for the statistics (the probe appends as it goes).
pings_now() { cat "$work/pings.new" >"$work/pings"; }

# Clicks the text $1 (found on the screen, in the area $2..) and waits for a
# status line matching $3; prints the ms from the click to it.
timed_click() {
    local text=$1 re=$2 x y
    read -r x y < <(text_centre "$text" 0 0 400 1024) || fail "no '$text' in the album tree"
    xdotool mousemove "$x" "$y"
    sleep 0.3
    local t0
    t0=$(now_us)
    xdotool click 1
    wait_for 60 "status line '$re' after clicking '$text'" has_status_after "$t0" "$re"
    ms_between "$t0" "$(status_after "$t0" "$re")"
}

# The headless catalog read of the same photos; sets headless_ms.
headless() {
    note "$n photos: bench_ingest (makes the photos if needed)"
    "$ingest" --files "$n" --rounds 1 --catalog-only --photos "$photos" >"$work/ingest.txt" 2>&1 ||
        fail "bench_ingest failed: $(tail -n 5 "$work/ingest.txt")"
    headless_ms=$(awk '$1 == "catalog" && $3 == "ms" { print $2 }' "$work/ingest.txt" | tail -n 1)
    [ -n "$headless_ms" ] || fail "no catalog time from bench_ingest: $(cat "$work/ingest.txt")"
}

run_size() {
    local n=$1
    local photos=$root/$build/photos-window-$n
    echo "== $n photos; load average $(load)"

    # bench_ingest makes the photos if they are not there yet: then it runs
    # first, else last (the window's figures come sooner).
    local headless_ms=
    if [ ! -e "$photos/.generated-$n" ]; then headless; fi

    export HOME=$work/home-$n
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export XDG_RUNTIME_DIR=$work/run-$n
    mkdir -p "$XDG_CONFIG_HOME/Vistrel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    catalog=$XDG_DATA_HOME/Vistrel/Vistrel.db
    events=$work/events-$n
    : >"$events"
    : >"$work/pings"
    # The folder chooser opens on the album; the window's place and size.
    cat >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf" <<EOF
[unconfigurable/last]
addfolder=$photos
[unconfigurable/last/placement/mainframe]
x=0
y=0
w=1240
h=960
BrowsePanel=320
EOF

    # --- the album read through the window
    note "$n photos: the album read through the window"
    start_program
    wait_for 60 "first status line" has_status_after 0 '^\(0/0\)'
    focus_main
    sleep 2  # idle pings
    keys ctrl+b
    wait_for 30 "folder chooser" window_exists '^Choose.folder$'
    sleep 0.5
    local added
    added=$(now_us)
    keys Return
    wait_for 30 "folder chooser closed" no_window '^Choose.folder$'
    wait_for $((60 + n / 20)) "all $n photos read on the status line" \
        has_status_after "$added" "Read:, 0 remaining, $n done, 0 failed"
    local read_end
    read_end=$(status_after "$added" "Read:, 0 remaining, $n done, 0 failed")
    pings_now
    local idle_pings reading_pings read_ms
    idle_pings=$(ping_stats $((added - 2000000)) "$added")
    reading_pings=$(ping_stats "$added" "$read_end")
    read_ms=$(ms_between "$added" "$read_end")
    # VISTREL_BENCH_KEEP=1: the read's pings and status line changes stay in
    # the build folder, to see when the slow answers came.
    if [ -n "${VISTREL_BENCH_KEEP:-}" ]; then
        cp "$work/pings" "$root/$build/bench-window-$n.pings"
        cp "$events" "$root/$build/bench-window-$n.events"
    fi
    echo "  ping while the album is read: $reading_pings (idle before it: $idle_pings)"
    awk -v n="$n" -v w="$read_ms" 'BEGIN { printf "  read through the window: %.1f s, %.0f files/s\n", w / 1000, n / w * 1000 }'

    # --- clicks on the root, from a year folder
    note "$n photos: clicks on the root"
    local root_label="All ($n)" year_label root_ms=()
    wait_for 30 "'$root_label' in the album tree" "$tool" text "$root_label" 0 0 400 1024
    read -r x y < <(text_centre "$root_label" 0 0 400 1024)
    click_at "$x" "$y"
    keys Right  # the album
    sleep 1
    local album_label
    album_label="photos-window-$n($n)"
    wait_for 30 "'$album_label' in the album tree" "$tool" text "$album_label" 0 0 400 1024
    read -r x y < <(text_centre "$album_label" 0 0 400 1024)
    click_at "$x" "$y"
    keys Right  # its years
    sleep 1
    # A year's own count differs from the root's: the status line changes.
    year_label="2012("
    for round in 1 2 3; do
        timed_click "$year_label" "^\(0/" >/dev/null
        sleep 1
        root_ms+=("$(timed_click "$root_label" "^\(0/$n\)")")
        sleep 1
    done
    local first_peak
    first_peak=$(peak_mb "$app_pid")
    echo "  click on the root until the status line shows its count: median $(printf '%s\n' "${root_ms[@]}" | median) ms (${root_ms[*]})"
    echo "  peak memory of the program (VmHWM), first run (the read, the clicks): ${first_peak} MB"
    stop_program

    # --- second start, nothing changed
    note "$n photos: second start"
    local second_usable second_mapped cpu_quiet quiet_s
    start_program
    second_mapped=$(ms_between "$started" "$mapped")
    wait_for 120 "the root's count after the second start" has_status_after "$started" "^\(0/$n\)"
    second_usable=$(ms_between "$started" "$(status_after "$started" "^\(0/$n\)")")
    # CPU until it stays under 0.05 s over 2 s (at most 120 s).
    local last=0 c start_s=$SECONDS
    while ((SECONDS - start_s < 120)); do
        sleep 2
        c=$(cpu_seconds "$app_pid")
        if awk -v a="$last" -v b="$c" 'BEGIN { exit !(b - a < 0.05) }'; then
            break
        fi
        last=$c
    done
    cpu_quiet=$(cpu_seconds "$app_pid")
    quiet_s=$((SECONDS - start_s))
    echo "  second start, nothing changed: root's count on the status line after $second_usable ms (window mapped after $second_mapped ms); $cpu_quiet s of CPU until quiet after ${quiet_s} s"

    # --- search: a title word, Enter until the screen settles
    note "$n photos: searches"
    focus_main
    read -r wx wy ww wh < <(window_area "$(main_window)")
    read -r _ sy < <(text_centre "Search" "$wx" "$wy" 340 $((wh / 2))) || fail "no search pane"
    read -r qx qy < <(text_centre "Search" "$wx" $((sy + 15)) 340 60) || fail "no search field"
    local search_ms=() words=(Harbour Canon Kyoto)
    for word in "${words[@]}"; do
        click_at "$qx" "$qy"
        keys ctrl+a
        xdotool type --delay 20 "$word"
        sleep 1
        local t0
        t0=$(now_us)
        keys Return
        # Settled: no status line change for 2 s (at most 30 s after Enter).
        local changed settled
        while sleep 0.5; do
            changed=$(last_status_in "$t0" "$(now_us)")
            (($(now_us) - ${changed:-$t0} > 2000000 || $(now_us) - t0 > 30000000)) && break
        done
        pings_now
        [ -n "$changed" ] || fail "the search for '$word' did not change the status line"
        settled=$(busy_until "$t0" "$changed")
        search_ms+=("$(ms_between "$t0" "${settled:-$changed}")")
    done
    echo "  search typed + Enter until the screen settles: median $(printf '%s\n' "${search_ms[@]}" | median) ms (${search_ms[*]}: ${words[*]})"

    # --- 1000 files found by name, their title edited, saved
    note "$n photos: edit and save"
    local pattern=IMG_0 expect=1000
    if ((n >= 2000)); then pattern=IMG_01; fi
    ((n < 1000)) && expect=$n
    click_at "$qx" "$qy"
    keys ctrl+a
    xdotool type --delay 20 "$pattern"
    local found_t0
    found_t0=$(now_us)
    keys Return
    wait_for 60 "the $expect files of '$pattern' on the status line" has_status_after "$found_t0" "^\(0/$expect\)"
    # A click on the first thumbnail, then all of them.
    click_at $((wx + 380)) $((wy + 130))
    keys ctrl+a
    wait_for 30 "$expect files selected" has_status_after "$found_t0" "^\($expect/$expect\)"
    sleep 1
    find_title_edit
    click_at "$ex" "$ey"
    wait_for 20 "text dialog" window_exists '^Edit$'
    local title
    title="Bench $(date +%s)"
    xdotool type --delay 20 "$title"
    keys Return
    wait_for 20 "text dialog closed" no_window '^Edit$'
    wait_for 120 "$expect pending titles" sql_is "select count(*) from FileChange where typeId = 43" "$expect"
    sleep 1
    local save_t0 save_ms
    save_t0=$(now_us)
    keys ctrl+s
    wait_for $((60 + expect / 4)) "the save on the status line" has_status_after "$save_t0" "Save:, 0 remaining, $expect done"
    save_ms=$(ms_between "$save_t0" "$(status_after "$save_t0" "Save:, 0 remaining, $expect done")")
    local failed
    failed=$(sql "select count(*) from FileSave where status <> 4")
    local second_peak
    second_peak=$(peak_mb "$app_pid")
    sql "select rtrim(FolderList.fullName, '/') || '/' || FileInfo.name from FileInfo join FolderList on FolderList.id = folderId
         where FileInfo.id in (select fileId from FileProperty where typeId = 43 and value = '$title')" >"$work/saved"
    stop_program

    # The same files, copied, written by one bare exiftool.
    note "$n photos: bare exiftool"
    mkdir -p "$work/floor-$n"
    local k=0
    : >"$work/floor-list"
    while read -r file; do
        k=$((k + 1))
        cp "$file" "$work/floor-$n/$k.jpg" && echo "$work/floor-$n/$k.jpg" >>"$work/floor-list"
    done <"$work/saved"
    "$probe" exiftool "$work/floor-list" "$title" >"$work/floor.txt" || fail "the bare exiftool failed"
    local write_ms write_read_ms
    write_ms=$(awk '$1 == "write" { print $2 }' "$work/floor.txt")
    write_read_ms=$(awk '$1 == "write+read" { print $2 }' "$work/floor.txt")
    awk -v s="$save_ms" -v w="$write_ms" -v r="$write_read_ms" -v e="$expect" -v f="$failed" 'BEGIN {
        printf "  save of %d edited files: %.1f s (%d not saved); one bare exiftool writing %.1f s (%.2fx), writing and reading back %.1f s (%.2fx)\n",
            e, s / 1000, f, w / 1000, s / w, r / 1000, s / r }'
    echo "  peak memory of the program (VmHWM), second run (start, searches, save): ${second_peak} MB"

    [ -n "$headless_ms" ] || headless
    awk -v n="$n" -v w="$read_ms" -v h="$headless_ms" 'BEGIN {
        printf "  read rate: %.0f files/s through the window against %.0f files/s headless (%.1f s), %.2f of headless\n",
            n / w * 1000, n / h * 1000, h / 1000, h / w }'
    echo "  load average now $(load)"
}

echo "cores: $(nproc) this process may use ($(getconf _NPROCESSORS_ONLN) online); load average $(load)"
start_display
for n in "${sizes[@]}"; do
    run_size "$n"
done
