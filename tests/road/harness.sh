# The harness of the scripts that drive the real program as a user would:
# a private HOME and X display with a window manager, bounded waits, keys and
# clicks by xdotool, screenshots and the program's output on failure.
#
# Sourced after setting name (the prefix of messages and screenshots); takes
# the script's arguments VISTREL SCREEN_TOOL SCREENSHOT_DIR.

app=$1
tool=$2
shots=$3
mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-$name.XXXXXX")
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_CONFIG_HOME/Vistrel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
catalog=$XDG_DATA_HOME/Vistrel/Vistrel.db
log=$work/vistrel.log
lock_dir=$work/lock

STEP="set-up"
xvfb_pid=
wm_pid=
app_pid=
watchdog_pid=
lock_pid=
# A script's own background jobs, ended with the script however it ends.
background_pids=()

cleanup() {
    ((${#background_pids[@]})) && kill "${background_pids[@]}" 2>/dev/null
    [ -n "$lock_pid" ] && touch "$lock_dir/release"
    [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

shot() { "$tool" shot "$shots/$name-$1.png" || echo "$name: screenshot $1 failed" >&2; }

fail() {
    echo "$name: step '$STEP' failed: $*" >&2
    [ -n "${DISPLAY:-}" ] && shot "failed"
    if [ -s "$log" ]; then
        echo "--- program output:" >&2
        tail -n 40 "$log" >&2
    fi
    exit 1
}

# The catalog read as another program would, without taking its lock.
# The keywords a file holds in one tag, comma-separated (XPKeywords
# separates its keywords with ";").
file_keywords() {
    local words
    words=$(exiftool -s3 -sep , "-$2" "$1")
    words=${words//; /,}
    printf '%s' "${words//;/,}"
}
sql() { sqlite3 -batch -noheader "file:$catalog?mode=ro" "$1" 2>/dev/null; }
sql_is() { [ "$(sql "$1")" = "$2" ]; }
# The catalog id of the photo named $1; whether the selection is the ids $1.
photo_id() { sql "select id from FileInfo where name = '$1'"; }
selected_is() { sql_is "select group_concat(fileId) from (select fileId from FileSelect order by fileId)" "$1"; }

# A value of a group of Vistrel.conf ("" when missing).
conf_value() {
    awk -v group="[$1]" -v key="$2" '
        /^\[/ {inside = ($0 == group); next}
        inside && index($0, key "=") == 1 {print substr($0, length(key) + 2); exit}' "$XDG_CONFIG_HOME/Vistrel/Vistrel.conf"
}
# The ISO boundaries stored, comma-separated.
stored_iso() {
    local count i out=
    count=$(conf_value preferences/segments/Iso count)
    for ((i = 0; i < ${count:-0}; ++i)); do
        out+=${out:+,}$(conf_value preferences/segments/Iso "value$i")
    done
    printf '%s' "$out"
}

# shellcheck source=xdo.sh
source "$(dirname "${BASH_SOURCE[0]}")/xdo.sh"

start_program() {
    "$app" >>"$log" 2>&1 &
    app_pid=$!
    wait_for 60 "main window titled Vistrel" window_exists '^Vistrel$'
    # The first synchronisation and selection have drawn the album tree.
    wait_for 30 "album tree root" screen_has_text "All ("
}

# press_for TRIES KEY WHAT COMMAND...: a key that the busy program may miss,
# pressed again (up to TRIES times, 5 s apart) until COMMAND succeeds.
press_for() {
    local tries=$1 key=$2 what=$3 i j
    shift 3
    for ((i = 0; i < tries; ++i)); do
        keys "$key"
        for ((j = 0; j < 25; ++j)); do
            "$@" >/dev/null 2>&1 && return 0
            sleep 0.2
        done
    done
    fail "no $what after pressing $key $tries times"
}

# Add Album from the keyboard, its chooser answered with the folder it opens on.
add_album_by_keys() {
    focus_main
    press_for 3 ctrl+b "folder chooser" window_exists '^Choose.folder$'
    keys Return
    wait_for 20 "folder chooser closed" no_window '^Choose folder$'
}

# The run's settings: the window's place and size, and the folder the
# chooser opens on ($1, when given).
write_settings() {
    {
        [ -n "${1:-}" ] && printf '[unconfigurable/last]\naddfolder=%s\n' "$1"
        printf '[unconfigurable/last/placement/mainframe]\nx=0\ny=0\nw=1240\nh=960\n'
    } >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf"
}

# The report view, its columns given as name and width pairs.
report_columns() {
    local conf="$XDG_CONFIG_HOME/Vistrel/Vistrel.conf" i=0
    printf '[unconfigurable/last/View]\nMode=1\n[unconfigurable/last/cols]\nnum=%d\n' $(($# / 2)) >>"$conf"
    while [ $# -ge 2 ]; do
        printf '[unconfigurable/last/cols/col%d]\nname=%s\nwidth=%d\nshown=1\n' "$i" "$1" "$2" >>"$conf"
        i=$((i + 1))
        shift 2
    done
}

# Once $1 photos are read (their Make stored), the album tree's root clicked.
open_all_when_read() {
    wait_for 60 "$1 read photos" sql_is \
        "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId where typeId = 39" "$1"
    read -r ax ay < <(text_centre "All ($1)") || fail "no 'All ($1)' in the album tree"
    click_at "$ax" "$ay"
}

# A signal ($2, default TERM), then the program ends by itself (within $1 s,
# default 30) with status 0.
end_program() {
    local signal=${2:-TERM}
    kill -"$signal" "$app_pid" || fail "cannot signal the program"
    local end=$((SECONDS + ${1:-30}))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the program did not end after SIG$signal"
        sleep 0.2
    done
    wait "$app_pid"
    local rc=$?
    app_pid=
    ((rc == 0)) || fail "the program ended with status $rc after SIG$signal"
}

# Add Album answered with the folder the chooser opens on (the stored one),
# then its N ($1) photos read and "All (N)" chosen in the album tree, with
# the red and green thumbnails on show (their centres in rx ry and gx gy).
add_stored_album() {
    local count=$1 ax ay
    add_album_by_keys
    wait_for 60 "$count read photos" sql_is \
        "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId" "$count"
    read -r ax ay < <(text_centre "All ($count)") || fail "no 'All ($count)' in the album tree"
    click_at "$ax" "$ay"
    find_red_green
}

# Another program, the sqlite3 shell, holds the catalog's write lock (BEGIN
# IMMEDIATE) from hold_catalog until release_catalog: as long as the test
# needs it, however slowly its steps run. The loop feeding the shell ends it
# by itself once the work folder is gone or after 300 s, should the test die
# without releasing it.
hold_catalog() {
    rm -rf "$lock_dir"
    mkdir -p "$lock_dir" "$(dirname "$catalog")"
    {
        printf ".timeout 30000\nbegin immediate;\n.shell touch '%s/locked'\n" "$lock_dir"
        local end=$((SECONDS + 300))
        while [ ! -e "$lock_dir/release" ] && [ -d "$lock_dir" ] && ((SECONDS < end)); do
            sleep 0.05
        done
        printf 'commit;\n.quit\n'
    } | sqlite3 -bail "$catalog" >"$work/sqlite3.log" 2>&1 &
    lock_pid=$!
    wait_for 40 "the catalog locked by sqlite3" test -e "$lock_dir/locked"
}
release_catalog() {
    touch "$lock_dir/release"
    wait "$lock_pid" || fail "the sqlite3 shell failed: $(cat "$work/sqlite3.log")"
    lock_pid=
}

# Fails unless the tools the scripts drive are installed.
require_tools() {
    local command
    for command in Xvfb openbox xdotool xprop sqlite3 exiftool; do
        command -v "$command" >/dev/null || fail "$command is not installed (scripts/install-deps.sh)"
    done
}

# Whole-run watchdog: a hang anywhere still ends the test with its step. Its
# bound leaves a loaded machine room for the longest road (ctest's is 600 s).
(
    sleep "${VISTREL_ROAD_TIMEOUT:-570}" &
    trap 'kill $!; exit 0' TERM
    wait $!
    kill -USR1 $$
) >/dev/null 2>&1 &
watchdog_pid=$!
trap 'fail "watchdog: the test took too long"' USR1
