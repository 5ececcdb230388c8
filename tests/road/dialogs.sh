#!/usr/bin/env bash
# The property panel's small windows by keyboard, in the real program with a
# window manager: the value list (V) closed by Escape with the focus back on
# its button, and the Replace dialog run by Enter from its text fields.
#
#   dialogs.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=dialogs
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos

STEP="set-up"
require_tools
start_display
mkdir -p "$photos"
"$tool" photo "$photos/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
"$tool" photo "$photos/green.jpg" 400 300 30 200 30 || fail "cannot make a photo"
exiftool -q -overwrite_original "-XPTitle=Trip to Rome" "$photos/red.jpg" "$photos/green.jpg" ||
    fail "exiftool cannot tag the photos"
write_settings "$photos"
start_program

STEP="add the album and select both photos"
focus_main
keys ctrl+b
wait_for 20 "folder chooser" window_exists '^Choose folder$'
keys Return
wait_for 20 "folder chooser closed" no_window '^Choose folder$'
wait_for 60 "two read photos" sql_is "select count(*) from FileProperty where typeId = 43 and value = 'Trip to Rome'" 2
read -r ax ay < <(text_centre "All (2)") || fail "no 'All (2)' in the album tree"
click_at "$ax" "$ay"
keys Right
wait_for 20 "album 'photos(2)' in the tree" screen_has_text "photos(2)"
read -r ax ay < <(text_centre "photos(2)")
click_at "$ax" "$ay"
find_red_green
click_at "$rx" "$ry"
xdotool mousemove "$gx" "$gy" sleep 0.15 keydown shift click 1 keyup shift
wait_for 20 "'For 2 files' on the property panel" screen_has_text "For 2 files"
find_title_edit

STEP="V opens the value list, Escape closes it"
read -r vx vy < <(row_button V) || fail "no V button on the Title row"
# The list's count column, by the row (above it when there is no room below).
list_open() { screen_has_text "Count" $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh"; }
list_closed() { ! list_open; }
list_closed || fail "a Count column shows before V"
click_at "$vx" "$vy"
wait_for 20 "the value list" list_open
read -r _ cy _ < <("$tool" text "Count" $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh")
screen_has_text "Trip to R" $((wx + ww / 2)) "$cy" $((ww / 2)) 60 || fail "the list does not show the title"
shot "value-list"
keys Escape
wait_for 10 "the value list closed by Escape" list_closed
STEP="the focus is back on V: Space opens the list again"
keys space
wait_for 20 "the value list opened again from the focused V" list_open
keys Escape
wait_for 10 "the value list closed again" list_closed

STEP="Replace: Find, Tab, Replace With, Enter"
read -r rbx rby < <(row_button R) || fail "no R button on the Title row"
click_at "$rbx" "$rby"
wait_for 20 "the Replace dialog" window_exists '^Replace Title$'
sleep 0.5
xdotool type --delay 30 "Rome"
keys Tab
xdotool type --delay 30 "Paris"
sleep 0.3
keys Return
wait_for 20 "the count in the dialog" screen_has_text "2 occurrences replaced"
shot "replace-enter"
window_exists '^Replace Title$' || fail "Enter closed the dialog"
wait_for 20 "the replaced title in the catalog" sql_is \
    "select count(*) from FileProperty where typeId = 43 and value = 'Trip to Paris'" 2
wait_for 20 "the pending change of both photos" sql_is \
    "select group_concat(name) from (select name from FileInfo join FileChange on FileInfo.id = fileId where typeId = 43 order by name)" \
    "green.jpg,red.jpg"
STEP="Enter again: a second pass finds nothing more"
keys Return
wait_for 20 "the second count" screen_has_text "0 occurrences replaced"
sql_is "select count(*) from FileProperty where typeId = 43 and value = 'Trip to Paris'" 2 || fail "the second pass changed the titles"
keys Escape
wait_for 20 "the Replace dialog closed by Escape" no_window '^Replace Title$'

STEP="end"
end_program
