#!/usr/bin/env bash
# SIGTERM and SIGINT while one of the program's modal windows is open, on the
# real program with a window manager: each open window ends as Cancel, the
# program ends with status 0, no exiftool is left, the pending edit stays.
# Also: Escape on the close question keeps the program open.
#
#   signals.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

app=$1
tool=$2
shots=$3
mkdir -p "$shots"

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-signals.XXXXXX")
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

STEP="set-up"
xvfb_pid=
wm_pid=
app_pid=
watchdog_pid=

cleanup() {
    [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

shot() { "$tool" shot "$shots/signals-$1.png" || echo "signals: screenshot $1 failed" >&2; }

fail() {
    echo "signals: step '$STEP' failed: $*" >&2
    [ -n "${DISPLAY:-}" ] && shot "failed"
    if [ -s "$log" ]; then
        echo "--- program output:" >&2
        tail -n 40 "$log" >&2
    fi
    exit 1
}

wait_for() {
    local timeout=$1 what=$2
    shift 2
    local end=$((SECONDS + timeout))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS >= end)) && fail "no $what after ${timeout}s"
        sleep 0.2
    done
}

sql() { sqlite3 -batch -noheader "$catalog" "$1" 2>/dev/null; }
screen_has_text() { "$tool" text "$@" >/dev/null; }
window_exists() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
keys() { xdotool key --clearmodifiers "$@"; }
click_at() { xdotool mousemove "$1" "$2" sleep 0.15 click 1; }
text_centre() {
    local found
    found=$("$tool" text "$@") || return 1
    set -- $found
    echo "$(($1 + $3 / 2)) $(($2 + $4 / 2))"
}
window_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}
main_window() { xdotool search --onlyvisible --name '^Vistrel$' | head -n 1; }
focus_main() {
    local id
    id=$(main_window) || fail "no main window"
    read -r x y w h < <(window_area "$id")
    xdotool mousemove $((x + w / 2)) $((y + h - 8)) sleep 0.15 click 1
    wait_for 10 "keyboard focus on the main window" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = Vistrel ]'
    sleep 0.3
}

# Live exiftool processes of this test's HOME.
exiftools_left() {
    local pid
    for pid in $(pgrep -f 'stay_open'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "HOME=$HOME"; then
            echo "$pid"
        fi
    done
}

start_display() {
    local fifo=$work/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number
    read -r -t 20 number <"$fifo" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
    local rule='<application title="Vistrel" type="normal"><position force="yes"><x>0</x><y>0</y></position></application>'
    sed "s|^<applications>|<applications>$rule|" /etc/xdg/openbox/rc.xml >"$work/openbox.xml"
    openbox --sm-disable --config-file "$work/openbox.xml" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    wait_for 20 "window manager" xprop -root _NET_SUPPORTING_WM_CHECK
}

start_program() {
    "$app" >>"$log" 2>&1 &
    app_pid=$!
    wait_for 60 "main window titled Vistrel" window_exists '^Vistrel$'
    wait_for 30 "album tree root" screen_has_text "All ("
}

# ends SIGNAL: the program ends by itself, with status 0, leaving nothing.
ends() {
    kill -"$1" "$app_pid" || fail "cannot signal the program"
    local end=$((SECONDS + 30))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the program did not end after SIG$1"
        sleep 0.2
    done
    wait "$app_pid"
    local rc=$?
    app_pid=
    ((rc == 0)) || fail "the program ended with status $rc after SIG$1"
    [ -z "$(exiftools_left)" ] || fail "exiftool left running: $(exiftools_left)"
    [ "$(sql 'select count(*) from FileChange')" = "$pending" ] || fail "the pending edit is gone: $(sql 'select * from FileChange')"
    local left
    left=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do xdotool getwindowname "$id"; done)
    [ -z "$left" ] || fail "windows left after the end: $left"
}

(
    sleep "${VISTREL_ROAD_TIMEOUT:-280}" &
    trap 'kill $!; exit 0' TERM
    wait $!
    kill -USR1 $$
) >/dev/null 2>&1 &
watchdog_pid=$!
trap 'fail "watchdog: the test took too long"' USR1

for command in Xvfb openbox xdotool xprop sqlite3 exiftool; do
    command -v "$command" >/dev/null || fail "$command is not installed (scripts/install-deps.sh)"
done
start_display
cat >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf" <<CONF
[unconfigurable/last/placement/mainframe]
x=0
y=0
w=1240
h=960
CONF

# The first run makes the catalog; then one edit is pending.
STEP="first run"
pending=0
start_program
ends TERM
sql "insert into FileChange (fileId, typeId) values (1, 43);"
pending=1
[ "$(sql 'select count(*) from FileChange')" = 1 ] || fail "cannot add the pending edit"

# case_keys NAME SIGNAL TITLE KEYS...: opens the window by the keys, then the
# signal. TITLE "text:T": the window is known by a text T it shows.
case_keys() {
    local name=$1 signal=$2 title=$3
    shift 3
    STEP="$name, SIG$signal"
    echo "signals: $STEP"
    start_program
    focus_main
    # A menu opens between two keys.
    xdotool key --clearmodifiers --delay 400 "$@"
    case $title in
    text:*) wait_for 20 "'${title#text:}' on the screen" screen_has_text "${title#text:}" ;;
    *) wait_for 20 "window '$title'" window_exists "$title" ;;
    esac
    shot "$name"
    ends "$signal"
}

case_keys preferences TERM '^Preferences$' ctrl+p
case_keys preferences-int INT '^Preferences$' ctrl+p
case_keys close-question TERM '^Please confirm$' alt+F4
case_keys folder-chooser INT '^Choose folder$' ctrl+b
case_keys about INT '^About Vistrel$' alt+h a

STEP="replace dialog, SIGTERM"
echo "signals: $STEP"
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
read -r kx ky < <(text_centre "Keywords" $((wx + ww / 2)) "$wy" $((ww / 2)) 120) || fail "no Keywords page tab"
click_at "$kx" "$ky"
wait_for 20 "Replace button" screen_has_text "Replace..." $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh"
read -r rx ry < <(text_centre "Replace..." $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh")
click_at "$rx" "$ry"
wait_for 20 "window 'Replace keyword'" window_exists '^Replace keyword$'
shot "replace"
ends TERM

# Escape on the close question keeps the program, the question closes.
STEP="Escape on the close question"
echo "signals: $STEP"
start_program
focus_main
keys alt+F4
wait_for 20 "the close question" window_exists '^Please confirm$'
keys Escape
wait_for 20 "the close question closed" no_window '^Please confirm$'
kill -0 "$app_pid" 2>/dev/null || fail "Escape on the close question ended the program"
window_exists '^Vistrel$' || fail "Escape on the close question closed the main window"
ends TERM

# Last: the message box comes with the choice of the other language, which the
# next start would use. (GTK leaves a message box with the default caption untitled.)
case_keys message-box TERM 'text:Please restart the program' alt+e l Down Return

echo "signals: all steps passed"
