#!/usr/bin/env bash
# Photos with a pending title, made through the window; the program ended by
# SIGTERM (the edits stay pending); then, while it is closed, one photo
# renamed with mv and one removed with rm, and a photo without edits removed.
# The next start tells the user once, in one box, that the renamed and the
# removed photo lost their edits, in the running program's words (a photo
# renamed while the program was closed cannot be known for sure to be the
# same one: its new name is read as a new photo). The photos left alone keep
# their edits, and a start that loses nothing says nothing.
#
#   startloss.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=startloss
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos

step() {
    STEP=$1
    echo "$name: step $STEP"
}
message_windows() { xdotool search --onlyvisible --name '^Vistrel (Warning|Error|Information|Message)' 2>/dev/null; }
message_shown() { [ -n "$(message_windows)" ]; }
no_message() { [ -z "$(message_windows)" ]; }
notice="was removed from disk; its unsaved changes are gone"
told() { grep -c -F "'$photos/$1' $notice" "$log"; }

step "set-up"
require_tools
start_display
mkdir -p "$photos"
make_four_photos "$photos"
exiftool -q -overwrite_original -Make=Canon "$photos"/*.jpg || fail "exiftool cannot tag the photos"
write_settings "$photos"
# The report view, which lists the photos by name.
report_columns "File Name" 200
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
view_has() { screen_has_text "$1" $((wx + 150)) $((wy + 80)) $((ww / 2 - 150)) $((wh - 120)); }

step "the album"
add_album_by_keys
open_all_when_read 4
wait_for 30 "red.jpg in the view" view_has red.jpg

title_the_four_photos "Kept title"
# A fifth photo, without edits, that the watcher catalogues.
"$tool" photo "$photos/white.jpg" 400 300 250 250 250 || fail "cannot make a photo"
wait_for 60 "white.jpg read" sql_is \
    "select count(*) from FileProperty join FileInfo on FileInfo.id = fileId where typeId = 0 and name = 'white.jpg'" 1

step "ended with the edits pending"
end_program 60
sql_is "select count(*) from FileChange where typeId = 43" 4 || fail "the pending titles did not outlast the end"
ids() { sql "select group_concat(id) from (select id from FileInfo where name in ('$1') order by id)"; }
kept_ids=$(ids "green.jpg','yellow.jpg")

step "renamed and removed while closed"
mv "$photos/red.jpg" "$photos/red-renamed.jpg" || fail "mv failed"
rm "$photos/blue.jpg" "$photos/white.jpg" || fail "rm failed"

step "the start"
start_program
wait_for 60 "the notice of the lost edits" message_shown
message=$(message_windows | head -n 1)
read -r mx my mw mh < <(window_area "$message")
in_message() { screen_has_text "$1" "$mx" "$my" "$mw" "$mh"; }
wait_for 30 "the notice's words" in_message "unsaved changes"
# One box naming both.
both_named() { in_message "red.jpg'" && in_message "blue.jpg'"; }
wait_for 10 "the notice naming red.jpg and blue.jpg" both_named
shot "1-notice"
in_message "white.jpg" && fail "the notice names the photo that had no edits"
in_message "yellow.jpg" && fail "the notice names a photo that kept its edits"
[ "$(message_windows | wc -l)" = 1 ] || fail "more than one box: $(message_windows | wc -l)"
read -r ox oy < <(text_centre "OK" "$mx" "$my" "$mw" "$mh") || fail "no OK in the notice"
click_at "$ox" "$oy"
wait_for 20 "the notice closed" no_message
[ "$(told red.jpg)" = 1 ] || fail "red.jpg is not told once in the log: $(grep -F "$notice" "$log")"
[ "$(told blue.jpg)" = 1 ] || fail "blue.jpg is not told once in the log: $(grep -F "$notice" "$log")"
[ "$(grep -c -F "$notice" "$log")" = 2 ] || fail "other notices: $(grep -F "$notice" "$log")"

step "the catalog after the start"
wait_for 60 "red-renamed.jpg read" sql_is \
    "select count(*) from FileProperty join FileInfo on FileInfo.id = fileId where typeId = 0 and name = 'red-renamed.jpg'" 1
sql_is "select count(*) from FileInfo where name in ('red.jpg','blue.jpg','white.jpg')" 0 ||
    fail "a photo gone from disk is still catalogued"
sql_is "select count(*) from FileChange join FileInfo on FileInfo.id = fileId where name = 'red-renamed.jpg'" 0 ||
    fail "the renamed photo took edits"
[ "$(ids "green.jpg','yellow.jpg")" = "$kept_ids" ] || fail "the photos left alone changed rows"
sql_is "select count(*) from FileChange c join FileProperty p on p.fileId = c.fileId and p.typeId = 43
    and p.value = 'Kept title' where c.typeId = 43 and c.fileId in ($kept_ids)" 2 ||
    fail "the photos left alone lost their titles: $(sql 'select * from FileChange')"
wait_for 30 "'* yellow.jpg' in the view" view_has "* yellow.jpg"
# Told once: the watcher, which started with the program, says nothing more.
sleep 3
no_message || fail "a second notice came"

step "a start that loses nothing"
end_program 60
start_program
wait_for 30 "'* yellow.jpg' in the view" view_has "* yellow.jpg"
sleep 3
no_message || fail "a start that lost nothing showed a box"
[ "$(grep -c -F "$notice" "$log")" = 2 ] || fail "a notice came again: $(grep -F "$notice" "$log")"
shot "3-quiet"
end_program 60
if grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman|Invalid rectangle' "$log" >"$work/complained"; then
    fail "the toolkit complained: $(head -n 5 "$work/complained")"
fi

echo "$name: all steps passed"
