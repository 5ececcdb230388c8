#!/usr/bin/env bash
# SIGTERM and SIGINT while one of the program's modal windows is open, on the
# real program with a window manager: each open window ends as Cancel, the
# program ends with status 0, no exiftool is left, the pending edit stays.
# Also: Escape on the close question keeps the program open.
#
#   signals.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=signals
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

sql() { sqlite3 -batch -noheader "$catalog" "$1" 2>/dev/null; }

# Live exiftool processes of this test's HOME.
exiftools_left() {
    local pid
    for pid in $(pgrep -f 'stay_open'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "HOME=$HOME"; then
            echo "$pid"
        fi
    done
}

# ends SIGNAL: the program ends by itself, with status 0, leaving nothing.
ends() {
    end_program 30 "$1"
    [ -z "$(exiftools_left)" ] || fail "exiftool left running: $(exiftools_left)"
    [ "$(sql 'select count(*) from FileChange')" = "$pending" ] || fail "the pending edit is gone: $(sql 'select * from FileChange')"
    local left
    left=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do xdotool getwindowname "$id"; done)
    [ -z "$left" ] || fail "windows left after the end: $left"
}

require_tools
start_display
write_settings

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
