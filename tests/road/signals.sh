#!/usr/bin/env bash
# SIGTERM and SIGINT while one of the program's modal windows is open, on the
# real program with a window manager: each open window ends as Cancel, the
# program ends with status 0, no exiftool child of it is left, the pending
# edit stays. A second and third signal 100 ms apart, or one every 100 ms
# until the program has gone, are the same request to end.
# Also: Escape on the close question keeps the program open.
# PART "menus", "windows" or "edit": which of the windows.
#
#   signals.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR PART
set -uo pipefail

part=${4:?which part: menus, windows or edit}
name=signals-$part
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos


# Live exiftool processes of this test's HOME, whoever their parent is now.
exiftools_left() {
    local pid
    for pid in $(pgrep -f 'stay_open'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "HOME=$HOME"; then
            echo "$pid"
        fi
    done
}
exiftool_children() { pgrep -P "$app_pid" -f 'stay_open'; }
# Whether the process PID is still the exiftool it was.
still_exiftool() { { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null | grep -q 'stay_open'; }

# ends SIGNAL [COUNT]: COUNT signals (default 1) 100 ms apart, or "every" 100
# ms until the program has gone; then the program ends by itself with status
# 0, leaving no exiftool child, no window, and the pending edit.
ends() {
    local signal=$1 count=${2:-1}
    wait_for 30 "the program's exiftool" exiftool_children
    local children sent=0
    children=$(exiftool_children)
    kill -"$signal" "$app_pid" || fail "cannot signal the program"
    sent=1
    local end=$((SECONDS + 30))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the program did not end after $sent SIG$signal"
        if [ "$count" = every ] || ((sent < count)); then
            sleep 0.1
            kill -"$signal" "$app_pid" 2>/dev/null && sent=$((sent + 1))
        else
            sleep 0.2
        fi
    done
    wait "$app_pid"
    local rc=$?
    app_pid=
    echo "$name: $sent SIG$signal, status $rc"
    ((rc == 0)) || fail "the program ended with status $rc after $sent SIG$signal"
    local pid
    for pid in $children; do
        still_exiftool "$pid" && fail "the program's exiftool $pid outlived it"
    done
    [ -z "$(exiftools_left)" ] || fail "exiftool left running: $(exiftools_left)"
    sql_is 'select count(*) from FileChange' 1 || fail "the pending edit is gone: $(sql 'select * from FileChange')"
    sql_is "select count(*) from FileProperty where value='Pending title'" 1 || fail "the pending title is gone"
    local left
    left=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do xdotool getwindowname "$id"; done)
    [ -z "$left" ] || fail "windows left after the end: $left"
}

# The photo's thumbnail clicked and the Edit dialog of its Title opened.
open_edit() {
    read -r ax ay < <(text_centre "All (1)") || fail "no 'All (1)' in the album tree"
    click_at "$ax" "$ay"
    wait_for 60 "the photo's thumbnail" "$tool" color 220 30 30
    read -r rx ry < <("$tool" color 220 30 30)
    click_at "$rx" "$ry"
    wait_for 20 "the photo published as the selection" sql_is "select count(*) from FileSelect" 1
    find_title_edit
    click_at "$ex" "$ey"
    wait_for 20 "window 'Edit'" window_exists '^Edit$'
}

require_tools
start_display
mkdir -p "$photos"
"$tool" photo "$photos/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
write_settings "$photos"

# The first run makes the catalog with the photo's album; then one edit is
# pending, made through the window.
STEP="first run"
echo "$name: $STEP"
start_program
focus_main
keys ctrl+b
wait_for 20 "folder chooser" window_exists '^Choose folder$'
keys Return
wait_for 20 "folder chooser closed" no_window '^Choose folder$'
wait_for 60 "the photo read" sql_is "select count(distinct fileId) from FileProperty" 1
open_edit
xdotool type --delay 20 "Pending title"
keys Return
wait_for 20 "window 'Edit' closed" no_window '^Edit$'
wait_for 20 "the pending title" sql_is \
    "select count(*) from FileChange where typeId=(select typeId from FileProperty where value='Pending title')" 1
ends TERM

# open_by_keys TITLE KEY [WAIT KEY]...: the keys open the window; between two keys
# (a menu opens) the screen shows the text WAIT. TITLE "text:T": the window is
# known by a text T it shows.
open_by_keys() {
    local title=$1
    shift
    focus_main
    keys "$1"
    shift
    while (($# >= 2)); do
        wait_for 20 "'$1' on the screen" screen_has_text "$1"
        keys $2
        shift 2
    done
    case $title in
    text:*) wait_for 20 "'${title#text:}' on the screen" screen_has_text "${title#text:}" ;;
    *) wait_for 20 "window '$title'" window_exists "$title" ;;
    esac
}

# case_keys NAME SIGNAL COUNT TITLE KEY [WAIT KEY]...: the window opened by
# the keys, then the signals.
case_keys() {
    local what=$1 signal=$2 count=$3
    shift 3
    STEP="$what, SIG$signal x$count"
    echo "$name: $STEP"
    start_program
    open_by_keys "$@"
    shot "$what-$count"
    ends "$signal" "$count"
}

# Each part shares the set-up; three parts keep each within its time on a loaded machine.
replace_case() {
    STEP="replace dialog, SIGINT x3"
    echo "$name: $STEP"
    start_program
    read -r wx wy ww wh < <(window_area "$(main_window)")
    read -r kx ky < <(text_centre "Keywords" $((wx + ww / 2)) "$wy" $((ww / 2)) 120) || fail "no Keywords page tab"
    click_at "$kx" "$ky"
    wait_for 20 "Replace button" screen_has_text "Replace..." $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh"
    read -r rx ry < <(text_centre "Replace..." $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh")
    click_at "$rx" "$ry"
    wait_for 20 "window 'Replace keyword'" window_exists '^Replace keyword$'
    shot "replace"
    ends INT 3
}

# Escape on the close question keeps the program, the question closes.
escape_case() {
    STEP="Escape on the close question"
    echo "$name: $STEP"
    start_program
    focus_main
    keys alt+F4
    wait_for 20 "the close question" window_exists '^Please confirm$'
    keys Escape
    wait_for 20 "the close question closed" no_window '^Please confirm$'
    kill -0 "$app_pid" 2>/dev/null || fail "Escape on the close question ended the program"
    window_exists '^Vistrel$' || fail "Escape on the close question closed the main window"
    ends TERM
}

case $part in
menus)
    case_keys preferences TERM 1 '^Preferences$' ctrl+p
    case_keys preferences INT 2 '^Preferences$' ctrl+p
    case_keys close-question TERM 2 '^Please confirm$' alt+F4
    replace_case
    ;;
windows)
    case_keys folder-chooser INT 3 '^Choose folder$' ctrl+b
    case_keys about INT 2 '^About Vistrel$' alt+h F1 a
    escape_case
    # Last: the message box comes with the choice of the other language, which the
    # next start would use. (GTK leaves a message box with the default caption untitled.)
    case_keys message-box TERM 3 'text:Please restart the program' alt+e Ctrl+P l English 'Down Return'
    ;;
edit)
    for signals in "INT 2" "TERM 3" "TERM every"; do
        read -r signal count <<<"$signals"
        STEP="Edit dialog, SIG$signal x$count"
        echo "$name: $STEP"
        start_program
        open_edit
        shot "edit-$count"
        ends "$signal" "$count"
    done
    ;;
*) fail "no part '$part'" ;;
esac

echo "$name: all steps passed"
