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

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local timeout=$1 what=$2
    shift 2
    local end=$((SECONDS + timeout))
    until "$@" >/dev/null 2>&1; do
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            fail "the program ended while waiting for $what"
        fi
        ((SECONDS >= end)) && fail "no $what after ${timeout}s"
        sleep 0.2
    done
}

screen_has_text() { "$tool" text "$@" >/dev/null; }
window_exists() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Centre of a text on the screen ("x y"), for a click.
text_centre() {
    local found
    found=$("$tool" text "$@") || return 1
    set -- $found
    echo "$(($1 + $3 / 2)) $(($2 + $4 / 2))"
}

# (No --sync: it waits forever when the pointer is already there.)
click_at() { xdotool mousemove "$1" "$2" sleep 0.15 click 1; }
keys() { xdotool key --clearmodifiers "$@"; }

# "x y w h" of a window's inside on the screen.
window_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}

main_window() { xdotool search --onlyvisible --name '^Vistrel$' | head -n 1; }

# A click on the main window's status line: the keyboard goes to the program.
focus_main() {
    local id
    id=$(main_window) || fail "no main window"
    read -r x y w h < <(window_area "$id")
    xdotool mousemove $((x + w / 2)) $((y + h - 8)) sleep 0.15 click 1
    wait_for 10 "keyboard focus on the main window" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = Vistrel ]'
    sleep 0.3  # the toolkit takes the focus-in event
}

start_display() {
    local fifo=$work/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number
    if ! read -r -t 20 number <"$fifo"; then
        fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    fi
    export DISPLAY=:$number
    # The desktop's usual bindings; the main window where the program puts
    # it (its stored place), as a desktop that honours it does.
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
    # The first synchronisation and selection have drawn the album tree.
    wait_for 30 "album tree root" screen_has_text "All ("
}

# Fails unless the tools the scripts drive are installed.
require_tools() {
    local command
    for command in Xvfb openbox xdotool xprop sqlite3 exiftool; do
        command -v "$command" >/dev/null || fail "$command is not installed (scripts/install-deps.sh)"
    done
}

# Whole-run watchdog: a hang anywhere still ends the test with its step.
(
    sleep "${VISTREL_ROAD_TIMEOUT:-280}" &
    trap 'kill $!; exit 0' TERM
    wait $!
    kill -USR1 $$
) >/dev/null 2>&1 &
watchdog_pid=$!
trap 'fail "watchdog: the test took too long"' USR1
