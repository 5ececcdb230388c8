#!/usr/bin/env bash
# Photos with a pending title, made through the window, renamed on disk with
# mv while the program runs: alone, behind a burst of other changes, and into
# another folder of the album. Each keeps its catalog row and its edit under
# the new name, the view shows the new name, and a save writes the title
# into the renamed files. One moved out of the album drops its edit, and the
# user is told once.
#
#   rename.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=rename
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos
outside=$work/outside

step() {
    STEP=$1
    echo "rename: step $STEP"
}
message_windows() { xdotool search --onlyvisible --name '^Vistrel (Warning|Error|Information|Message)' 2>/dev/null; }
notice="was removed from disk; its unsaved changes are gone"

step "set-up"
require_tools
start_display
mkdir -p "$photos/trip" "$outside"
make_four_photos "$photos"
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 5D" "$photos"/*.jpg || fail "exiftool cannot tag the photos"
for ((i = 0; i < 300; ++i)); do : >"$photos/note$i.txt"; done
write_settings "$photos"
# The report view, which lists the photos by name and folder.
report_columns "File Name" 200 Path 260
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
view_has() { screen_has_text "$1" $((wx + 150)) $((wy + 80)) $((ww / 2 - 150)) $((wh - 120)); }

step "the album"
add_album_by_keys
open_all_when_read 4
press_for 3 Right "album 'photos(4)' in the tree" screen_has_text "photos(4)"
read -r ax ay < <(text_centre "photos(4)") || fail "no 'photos(4)' in the album tree"
click_at "$ax" "$ay"
wait_for 30 "red.jpg in the view" view_has red.jpg
ids() { sql "select group_concat(id) from (select id from FileInfo order by id)"; }
before=$(ids)

title_the_four_photos "Kept title"
wait_for 20 "the change mark on red.jpg" view_has "* red.jpg"
shot "1-edited"

# edit_under DIR NAME: the photo's row, the same as before, holds the pending
# title under its new place.
edit_under() {
    sql_is "select count(*) from FileInfo join FileChange c on c.fileId = FileInfo.id join FileProperty p
        on p.fileId = FileInfo.id and p.typeId = 43 and p.value = 'Kept title'
        where c.typeId = 43 and path = '$1' and name = '$2'" 1
}
renamed() {
    wait_for 30 "the edit of $1 under $2/$3 in the catalog" edit_under "$2" "$3"
    sql_is "select count(*) from FileInfo where name = '$1' and path = '$photos'" 0 ||
        fail "$1 is still in the catalog"
    [ "$(ids)" = "$before" ] || fail "the photos' rows changed: $(ids), were $before"
    sql_is "select value from FileProperty join FileInfo on FileInfo.id = fileId where typeId = 0 and path = '$2' and name = '$3'" "$3" ||
        fail "the name field of $3 is not its new name"
}

step "renamed alone"
mv "$photos/red.jpg" "$photos/red_renamed.jpg" || fail "mv failed"
renamed red.jpg "$photos" red_renamed.jpg
wait_for 20 "'* red_renamed.jpg' in the view" view_has "* red_renamed.jpg"
shot "2-renamed"

step "renamed behind a burst of other changes"
touch "$photos"/note*.txt && mv "$photos/green.jpg" "$photos/green_renamed.jpg" || fail "touch or mv failed"
renamed green.jpg "$photos" green_renamed.jpg
wait_for 20 "'* green_renamed.jpg' in the view" view_has "* green_renamed.jpg"

step "moved into another folder of the album"
mv "$photos/blue.jpg" "$photos/trip/blue.jpg" || fail "mv failed"
renamed blue.jpg "$photos/trip" blue.jpg
sql_is "select picNumThis from FolderList where fullName = '$photos/trip'" 1 || fail "trip does not count its photo"
# The album's view takes in its sub-folders: the photo stays in it (the
# screenshot shows its new path).
shot "3-moved"

step "moved out of the album"
mv "$photos/yellow.jpg" "$outside/" || fail "mv failed"
wait_for 30 "the yellow photo gone from the catalog" sql_is "select count(*) from FileInfo where name = 'yellow.jpg'" 0
sql_is "select count(*) from FileChange" 3 || fail "the edits left are not the three moved ones: $(sql 'select * from FileChange')"
wait_for 30 "the notice of the lost edit" message_windows
# (The dialog may wrap the line.)
wait_for 10 "the notice naming the photo" screen_has_text "yellow.jpg'"
wait_for 10 "the notice's words" screen_has_text "unsaved changes"
shot "4-notice"
xdotool windowactivate "$(message_windows | head -n 1)" 2>/dev/null
wait_for 10 "the notice focused" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = "Vistrel Warning" ]'
keys Return
wait_for 20 "the notice closed" sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^Vistrel (Warning|Error|Information|Message)')\" ]"
grep -c -F "'$photos/yellow.jpg' $notice" "$log" | grep -qx 1 || fail "the notice is not in the log once: $(grep -F "$notice" "$log")"
grep -F "$notice" "$log" | grep -v -F "yellow.jpg" && fail "a notice for a photo that kept its edit"

step "save"
read -r rx ry < <(text_centre red_renamed.jpg $((wx + 150)) $((wy + 80)) $((ww / 2 - 150)) $((wh - 120))) ||
    fail "no red_renamed.jpg in the view"
click_at "$rx" "$ry"
keys ctrl+a
wait_for 20 "'For 3 files' on the property panel" screen_has_text "For 3 files"
keys ctrl+s
wait_for 60 "no pending change left" sql_is "select count(*) from FileChange" 0
wait_for 30 "the three saves done" sql_is "select count(*) from FileSave where status = 4" 3
for file in "$photos/red_renamed.jpg" "$photos/green_renamed.jpg" "$photos/trip/blue.jpg"; do
    title=$(exiftool -s3 -EXIF:XPTitle "$file")
    [ "$title" = "Kept title" ] || fail "$file has the title '$title', not 'Kept title'"
done
[ -z "$(exiftool -s3 -EXIF:XPTitle "$outside/yellow.jpg")" ] || fail "the photo moved out was written"
wait_for 20 "no change mark on red_renamed.jpg" sh -c "! '$tool' text '* red_renamed.jpg' $((wx + 150)) $((wy + 80)) $((ww / 2 - 150)) $((wh - 120))"
view_has red_renamed.jpg || fail "red_renamed.jpg is not in the view after the save"
shot "5-saved"
end_program 60
[ -z "$(ls "$photos"/*_exiftool_tmp 2>/dev/null)" ] || fail "exiftool left a temporary file"
[ "$(grep -c -F "$notice" "$log")" = 1 ] || fail "the notice came more than once: $(grep -F "$notice" "$log")"
if grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman|Invalid rectangle' "$log" >"$work/complained"; then
    fail "the toolkit complained: $(head -n 5 "$work/complained")"
fi

echo "rename: all steps passed"
