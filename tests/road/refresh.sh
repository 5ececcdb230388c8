#!/usr/bin/env bash
# Photos changed on disk from a shell while the real program shows them in
# the report view, one of them selected: the rows and the property panel show
# what the readers stored, with no click and no key.
#   replace  a temp file moved over the selected photo with mv, then all
#            three photos overwritten at once by rsync
#   restart  a photo renamed while the program was closed, read after the
#            next start under the catalog id of the name gone: its row
#            shows it, none stands blank
#
#   refresh.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR CASE
set -uo pipefail

case=$4
name=refresh-$case
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos
fresh=$work/fresh

# Every row shows its name: the photos' rows in the order of their names, one
# row's height apart, and nothing above the first one's (no blank row at the
# top).
rows_in_order() {
    local rows=() photo i step_y row_h sy sh hy
    for photo in "$@"; do
        read -r _ y _ h < <("$tool" text "$photo" $(view_area)) ||
            fail "no row of $photo"
        rows+=("$y")
    done
    # (Where a name's ink starts depends on its letters by a pixel or two.)
    row_h=$(((rows[$# - 1] - rows[0]) / ($# - 1)))
    for ((i = 1; i < $#; ++i)); do
        step_y=$((rows[i] - rows[i - 1]))
        ((row_h > 0 && step_y >= row_h - 3 && step_y <= row_h + 3)) ||
            fail "the rows are not one under the other in name order: ${rows[*]}"
    done
    # (The sort field above it reads "File Name" too.)
    read -r _ sy _ sh < <("$tool" text "File Name" $((wx + ww * 16 / 100)) "$wy" $((ww * 40 / 100)) $((wh - 80))) ||
        fail "no File Name sort field"
    read -r _ hy _ < <("$tool" text "File Name" $((wx + ww * 16 / 100)) $((sy + sh + 4)) $((ww * 40 / 100)) $((wh - 80))) ||
        fail "no File Name heading"
    ((rows[0] - hy < 2 * row_h)) || fail "a row stands between the heading (at $hy) and $1's (at ${rows[0]})"
}

step() {
    STEP=$1
    echo "$name: step $STEP"
}

# The stored value of a field (2 File Size, 21 Software) of a photo.
value_of() { sql "select value from FileProperty join FileInfo on FileInfo.id = fileId where typeId = $2 and name = '$1'"; }
size_on_disk() { stat -c %s "$photos/$1"; }
# A size as the program shows it, with thousands separators.
shown_size() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }
stored() { sql_is "select value from FileProperty join FileInfo on FileInfo.id = fileId where typeId = $2 and name = '$1'" "$3"; }

# The middle column (the report's rows) and the property panel's grid.
view_area() { echo $((wx + ww * 16 / 100)) $((wy + 80)) $((ww * 40 / 100)) $((wh - 120)); }
view_has() { screen_has_text "$1" $(view_area); }
panel_has() { screen_has_text "$1" "$panel_x" "$wy" $((wx + ww - panel_x)) $((wh / 2)); }

# A photo in $fresh with the colour, size and Software tag given.
fresh_photo() {
    "$tool" photo "$fresh/$1" "$2" "$3" $4 || fail "cannot make a photo"
    exiftool -q -overwrite_original "-Software=$5" "$fresh/$1" || fail "exiftool cannot tag $1"
}

step "set-up"
require_tools
command -v rsync >/dev/null || fail "rsync is not installed (scripts/install-deps.sh)"
start_display
mkdir -p "$photos" "$fresh"
"$tool" photo "$photos/blue.jpg" 400 300 40 60 220 &&
    "$tool" photo "$photos/green.jpg" 300 200 30 200 30 &&
    "$tool" photo "$photos/red.jpg" 200 150 220 30 30 || fail "cannot make a photo"
exiftool -q -overwrite_original -Make=Canon "$photos"/*.jpg || fail "exiftool cannot tag the photos"
write_settings "$photos"
# The report view with the file's name, size and software.
report_columns "File Name" 150 "File Size" 100 Software 150
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
add_album_by_keys
open_all_when_read 3
wait_for 30 "green.jpg in the view" view_has green.jpg
read -r px _ < <("$tool" text "Meta Data") || fail "no Meta Data page"
panel_x=$((px - 40))

if [ "$case" = replace ]; then
    step "green.jpg selected"
    green=$(sql "select id from FileInfo where name = 'green.jpg'")
    read -r gx gy < <(text_centre green.jpg $(view_area)) ||
        fail "no green.jpg row"
    click_at "$gx" "$gy"
    wait_for 20 "green.jpg published as the selection" sql_is "select group_concat(fileId) from FileSelect" "$green"
    wait_for 20 "green.jpg on the property panel" panel_has "File 'green.jpg'"
    # The focus, drawn red, goes to the next row; green.jpg stays selected
    # and on the panel (and its row's text stands out from the highlight).
    keys ctrl+Down
    sleep 1
    old=$(shown_size "$(value_of green.jpg 2)")
    wait_for 20 "green.jpg's size $old in its row" view_has "$old"
    panel_has "$old" || fail "the panel does not show green.jpg's size $old"
    shot "1-selected"

    step "a temp file moved over the selected photo"
    fresh_photo green.jpg 640 480 "30 160 90" "Develop One"
    cp "$fresh/green.jpg" "$photos/green.tmp" && mv -f "$photos/green.tmp" "$photos/green.jpg" || fail "cp or mv failed"
    wait_for 60 "green.jpg's new size in the catalog" stored green.jpg 2 "$(size_on_disk green.jpg)"
    new=$(shown_size "$(size_on_disk green.jpg)")
    wait_for 20 "green.jpg's software in the catalog" stored green.jpg 21 "Develop One"
    sql_is "select id from FileInfo where name = 'green.jpg'" "$green" || fail "green.jpg has a new catalog row"
    # Drawn without a click: the row and the panel take the values stored.
    wait_for 20 "green.jpg's new size $new in its row" view_has "$new"
    wait_for 20 "green.jpg's software in its row" view_has "Develop One"
    wait_for 20 "green.jpg's new size on the property panel" panel_has "$new"
    wait_for 20 "green.jpg's software on the property panel" panel_has "Develop One"
    panel_has "File 'green.jpg'" || fail "the property panel does not name green.jpg"
    sql_is "select group_concat(fileId) from FileSelect" "$green" || fail "the selection changed"
    shot "2-replaced-by-mv"

    step "the three photos overwritten at once by rsync"
    fresh_photo blue.jpg 500 400 "60 80 200" "Studio Nine"
    fresh_photo green.jpg 520 390 "20 180 60" "Studio Nine"
    fresh_photo red.jpg 300 225 "200 40 40" "Studio Nine"
    rsync "$fresh/blue.jpg" "$fresh/green.jpg" "$fresh/red.jpg" "$photos/" || fail "rsync failed"
    for photo in blue.jpg green.jpg red.jpg; do
        wait_for 60 "$photo's new size in the catalog" stored "$photo" 2 "$(size_on_disk "$photo")"
        size=$(shown_size "$(size_on_disk "$photo")")
        wait_for 20 "$photo's software in the catalog" stored "$photo" 21 "Studio Nine"
        wait_for 20 "$photo's new size $size in its row" view_has "$size"
    done
    wait_for 20 "green.jpg's new size on the property panel" panel_has "$(shown_size "$(size_on_disk green.jpg)")"
    wait_for 20 "green.jpg's software on the property panel" panel_has "Studio Nine"
    view_has "Develop One" && fail "green.jpg's row keeps its software before the rsync"
    panel_has "Develop One" && fail "the property panel keeps green.jpg's software before the rsync"
    [ "$(sql "select count(*) from FileInfo")" = 3 ] || fail "the catalog holds other rows: $(sql 'select name from FileInfo')"
    shot "3-replaced-by-rsync"
else
    step "a photo added, then renamed while the program is closed"
    # The last photo catalogued: its catalog id is the largest one.
    "$tool" photo "$photos/amber.jpg" 360 240 240 140 20 || fail "cannot make a photo"
    exiftool -q -overwrite_original -Make=Canon -Software=Darkroom "$photos/amber.jpg" || fail "exiftool cannot tag amber.jpg"
    wait_for 60 "amber.jpg read" stored amber.jpg 21 Darkroom
    end_program 60
    # For the catalog one photo goes and another comes: the one read at the
    # start gets the id of the one gone, which the view lists.
    mv "$photos/amber.jpg" "$photos/aaa.jpg" || fail "mv failed"
    start_program
    wait_for 60 "aaa.jpg read" stored aaa.jpg 21 Darkroom
    sql_is "select count(*) from FileInfo where name = 'amber.jpg'" 0 || fail "amber.jpg is still in the catalog"
    wait_for 20 "aaa.jpg in the view" view_has aaa.jpg
    wait_for 20 "aaa.jpg's size in its row" view_has "$(shown_size "$(size_on_disk aaa.jpg)")"
    wait_for 20 "aaa.jpg's software in its row" view_has Darkroom
    rows_in_order aaa.jpg blue.jpg green.jpg red.jpg
    shot "2-after-restart"

    step "a photo catalogued before others renamed while the program is closed"
    # Its id is not the largest: the one read at the start gets a new id,
    # and the view's list is made again although no count changed.
    end_program 60
    mv "$photos/blue.jpg" "$photos/violet.jpg" || fail "mv failed"
    start_program
    wait_for 60 "violet.jpg read" stored violet.jpg 2 "$(size_on_disk violet.jpg)"
    wait_for 20 "violet.jpg in the view" view_has violet.jpg
    sleep 2
    view_has blue.jpg && fail "blue.jpg is still in the view"
    rows_in_order aaa.jpg green.jpg red.jpg violet.jpg
    shot "3-after-second-restart"
fi

end_program 60
if grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman|Invalid rectangle' "$log" >"$work/complained"; then
    fail "the toolkit complained: $(head -n 5 "$work/complained")"
fi
echo "$name: all steps passed"
