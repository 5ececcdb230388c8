#!/usr/bin/env bash
# The main window by keyboard, in a private X display with a window manager,
# driven by real keys:
#   tab        Tab and Shift+Tab go round the five panes in screen order, the
#              focused one framed in the highlight colour, and keys act there:
#              the statistics tree at once after Tab, the view's Menu key at
#              the focused photo
#   shortcuts  the menu shortcuts still work after the property row button
#              that had the focus went away with the page's rows
#   edit       keyboard only, no pointer event at all: an album added, photos
#              selected with Shift+arrows, the title given through the row's
#              Edit opened with Enter (its menu from the Menu key looked at),
#              saved, a keyword added with Enter and one removed with Delete
#              on the Keywords page reached with Ctrl+PageDown, saved again;
#              exiftool reads both from the files
#
#   keyboard.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR CASE
set -uo pipefail

case=$4
name=keyboard-$case
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

photo_id() { sql "select id from FileInfo where name = '$1'"; }
selected_is() { sql_is "select group_concat(fileId) from (select fileId from FileSelect order by fileId)" "$1"; }

# The pane whose frame shows: the highlight colour's area holds the pane's
# landmark and no other's. Prints the pane, "none" or "several ...".
marked_pane() {
    local box bx by bw bh pane hits=()
    box=$("$tool" box $hr $hg $hb "$wx" "$wy" "$ww" "$wh") || { echo none; return; }
    read -r bx by bw bh <<<"$box"
    for pane in albums search stats view properties; do
        local at=${landmark[$pane]} px py
        read -r px py <<<"$at"
        ((px >= bx && px < bx + bw && py >= by && py < by + bh)) && hits+=("$pane")
    done
    if ((${#hits[@]} == 1)) && ((bh > 60)); then
        echo "${hits[0]}"
    elif ((${#hits[@]} == 0)); then
        echo "none ($box)"
    else
        echo "several (${hits[*]}) ($box)"
    fi
}
is_marked() { [ "$(marked_pane)" = "$1" ]; }

# A key, then the mark on the pane; a screenshot of it.
key_to() {
    local key=$1 pane=$2
    STEP="$key to the $pane"
    keys "$key"
    local end=$((SECONDS + 10))
    until is_marked "$pane"; do
        ((SECONDS >= end)) && fail "after $key the mark is on: $(marked_pane)"
        sleep 0.2
    done
    shot "$3"
}

# "x y w h" of the main window, the highlight colour and the places that
# tell the panes apart (the view's: the red photo's thumbnail).
find_landmarks() {
    read -r wx wy ww wh < <(window_area "$(main_window)")
    read -r hr hg hb < <("$tool" highlight)
    declare -g -A landmark
    left=$((ww / 5))
    landmark[albums]=$(text_centre "All (3)") || fail "no album tree root"
    landmark[search]=$(text_centre Search "$wx" "$wy" "$left" "$wh") || fail "no 'Search' tool bar"
    landmark[stats]=$(text_centre Filter "$wx" "$wy" "$left" "$wh") || fail "no 'Filter' tool bar"
    landmark[properties]=$(text_centre "Meta Data") || fail "no Meta Data page"
    read -r rx ry < <("$tool" color 220 30 30)
    landmark[view]="$rx $ry"
}

require_tools
start_display

if [ "$case" = edit ]; then
    photos=$work/photos
    mkdir -p "$photos"
    "$tool" photo "$photos/blue.jpg" 400 300 40 60 220 || fail "cannot make a photo"
    "$tool" photo "$photos/green.jpg" 400 300 30 200 30 || fail "cannot make a photo"
    "$tool" photo "$photos/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
    exiftool -q -overwrite_original -Keywords=old "$photos/blue.jpg" "$photos/green.jpg" "$photos/red.jpg" ||
        fail "exiftool cannot tag the photos"
    write_settings "$photos"
    start_program
    STEP="the keyboard to the program"
    # By the window manager, as a new window gets it: no click.
    xdotool windowactivate "$(main_window)" 2>/dev/null
    wait_for 10 "keyboard focus on the main window" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = Vistrel ]'
    STEP="add the album"
    press_for 3 ctrl+b "folder chooser" window_exists '^Choose.folder$'
    keys Return
    wait_for 20 "the folder chooser closed" no_window '^Choose folder$'
    wait_for 60 "three read photos" sql_is \
        "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId" 3
    wait_for 20 "'All (3)' in the album tree" screen_has_text "All (3)"
    wait_for 60 "red thumbnail" "$tool" color 220 30 30
    wait_for 60 "green thumbnail" "$tool" color 30 200 30
    find_landmarks
fi

if [ "$case" != edit ]; then
# One album with two sub-folders: two photos in summer, one in winter.
photos=$work/photos
mkdir -p "$photos/summer" "$photos/winter"
"$tool" photo "$photos/summer/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
"$tool" photo "$photos/summer/green.jpg" 400 300 30 200 30 || fail "cannot make a photo"
"$tool" photo "$photos/winter/blue.jpg" 400 300 40 60 220 || fail "cannot make a photo"
write_settings "$photos"
start_program

STEP="add the album"
focus_main
keys ctrl+b
wait_for 20 "the folder chooser" window_exists '^Choose folder$'
keys Return
wait_for 20 "the folder chooser closed" no_window '^Choose folder$'
wait_for 60 "three read photos" sql_is \
    "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId" 3
read -r ax ay < <(text_centre "All (3)") || fail "no 'All (3)' in the album tree"
click_at "$ax" "$ay"
keys Right
wait_for 20 "the album in the tree" screen_has_text "photos(3)"
read -r ax ay < <(text_centre "photos(3)")
click_at "$ax" "$ay"
keys Right
wait_for 20 "the album's sub-folders" screen_has_text "summer(2)"
wait_for 60 "red thumbnail" "$tool" color 220 30 30
wait_for 60 "blue thumbnail" "$tool" color 40 60 220
red=$(photo_id red.jpg)

find_landmarks

STEP="a click on the red photo"
click_at "$rx" "$ry"
wait_for 20 "the red photo selected" selected_is "$red"
wait_for 20 "the red photo on the property panel" screen_has_text "File 'red.jpg'"
fi

case $case in
tab)
    wait_for 10 "the mark on the view" is_marked view
    shot "0-view"
    key_to Tab properties "1-properties"
    key_to Tab albums "2-albums"
    key_to Tab search "3-search"
    STEP="letters into the search box"
    xdotool type --delay 30 "qwz"
    wait_for 10 "the typed letters in the search box" screen_has_text qwz "$wx" "$wy" "$left" "$wh"
    keys BackSpace BackSpace BackSpace
    key_to Tab stats "4-stats"
    # The tree's first item, "File", is current without being chosen: Down
    # chooses "Picture", Right opens it. A category filters nothing: the
    # view keeps its three photos.
    STEP="Down and Right in the statistics tree"
    keys Down
    wait_for 10 "the view still showing the blue photo" "$tool" color 40 60 220
    shot "4b-stats-down"
    keys Right
    wait_for 10 "Picture's fields after Down and Right" screen_has_text Quality "$wx" "$wy" "$left" "$wh"
    "$tool" color 220 30 30 >/dev/null || fail "a filter came with the statistics tree's keys"
    keys Left
    wait_for 10 "Picture closed by Left" sh -c "! '$tool' text Quality $wx $wy $left $wh"
    key_to Tab view "5-view"
    # The red photo is the last by name: Left chooses the green one.
    STEP="Left in the view"
    keys Left
    wait_for 20 "the photo before chosen by Left" sh -c \
        "[ \"\$(sqlite3 -batch -noheader 'file:$catalog?mode=ro' 'select count(*), min(fileId) = $red from FileSelect')\" = '1|0' ]"
    # The Menu key opens the photo's menu at the focused photo, with the
    # pointer far away in the window's corner.
    STEP="the Menu key in the view"
    read -r gx gy < <("$tool" color 30 200 30) || fail "no green thumbnail"
    xdotool mousemove $((wx + ww - 10)) $((wy + wh - 10))
    keys Menu
    wait_for 10 "the photo's context menu" screen_has_text "Open in File Manager"
    shot "5b-menu"
    read -r mx my _ _ < <("$tool" text "Open in File Manager")
    ((mx >= gx - 10 && mx <= gx + 80 && my >= gy && my <= gy + 160)) ||
        fail "the menu's 'Open in File Manager' at $mx,$my, not below and right of the focused photo's centre $gx,$gy"
    keys Escape
    wait_for 10 "the context menu closed" sh -c "! '$tool' text 'Open in File Manager'"
    wait_for 10 "the mark still on the view" is_marked view
    key_to shift+Tab stats "6-back-stats"
    key_to shift+Tab search "7-back-search"
    key_to shift+Tab albums "8-back-albums"
    STEP="Down in the album tree"
    keys Down
    # From the album to its first sub-folder: the winter photo leaves the view.
    wait_for 20 "the view without the winter photo" sh -c "! '$tool' color 40 60 220"
    "$tool" color 220 30 30 >/dev/null || fail "the summer photos left the view too"
    wait_for 10 "the album tree still marked" is_marked albums
    shot "9-summer"
    # Backwards round the end.
    key_to shift+Tab properties "10-wrapped"
    ;;
shortcuts)
    STEP="E on the Title row, then Escape"
    find_title_edit
    click_at "$ex" "$ey"
    wait_for 20 "the Edit dialog" window_exists '^Edit$'
    keys Escape
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    STEP="the page emptied by a refresh"
    # Another program deletes the photo: it leaves the list, the selection
    # and the page with it, and the focused row button goes away.
    rm "$photos/summer/red.jpg"
    wait_for 30 "the deleted photo gone from the catalog" sql_is "select count(*) from FileInfo where id = $red" 0
    wait_for 30 "'For 0 files' on the property panel" screen_has_text "For 0 files"
    shot "1-emptied"
    STEP="Ctrl+P"
    keys ctrl+p
    wait_for 20 "Preferences opened by Ctrl+P" window_exists '^Preferences$'
    shot "2-preferences"
    keys Escape
    wait_for 20 "Preferences closed" no_window '^Preferences$'
    STEP="Ctrl+B"
    keys ctrl+b
    wait_for 20 "the folder chooser opened by Ctrl+B" window_exists '^Choose folder$'
    keys Escape
    wait_for 20 "the folder chooser closed" no_window '^Choose folder$'
    STEP="Alt+E, A"
    keys alt+e
    sleep 1  # the menu opens
    keys a
    wait_for 20 "both left photos selected by Edit > Select All" selected_is \
        "$(sql "select group_concat(id) from (select id from FileInfo where name in ('green.jpg', 'blue.jpg') order by id)")"
    shot "3-select-all"
    STEP="the search box folded away with the focus in it"
    key_to Tab albums "4-albums"
    key_to Tab search "5-search"
    # The fold tool, left on the Search tool bar: the box goes, the view takes the keyboard.
    read -r _ sy <<<"${landmark[search]}"
    click_at $((wx + 26)) "$sy"
    wait_for 10 "the search box folded" sh -c "! '$tool' text Search $wx $((sy + 12)) $left 40"
    wait_for 10 "the mark on the view" is_marked view
    shot "6-folded"
    keys ctrl+p
    wait_for 20 "Preferences opened by Ctrl+P" window_exists '^Preferences$'
    keys Escape
    wait_for 20 "Preferences closed" no_window '^Preferences$'
    ;;
edit)
    blue=$(photo_id blue.jpg)
    green=$(photo_id green.jpg)
    # Wherever the keyboard is at the start, Tab goes round to the view.
    STEP="Tab to the view"
    for ((i = 0; i < 6; ++i)); do
        before=$(marked_pane)
        [ "$before" = view ] && break
        keys Tab
        end=$((SECONDS + 10))
        while [ "$(marked_pane)" = "$before" ]; do
            ((SECONDS >= end)) && fail "Tab left the mark on $before"
            sleep 0.2
        done
    done
    wait_for 10 "the mark on the view" is_marked view
    # By name: blue, green, red. Home, then Shift+Right takes the second too.
    STEP="Shift+Right in the view"
    press_for 3 Home "the first photo selected" selected_is "$blue"
    keys shift+Right
    wait_for 20 "blue and green selected" selected_is "$(sql "select group_concat(id) from (select id from FileInfo where id in ($blue, $green) order by id)")"
    wait_for 20 "'For 2 files' on the property panel" screen_has_text "For 2 files"
    key_to Tab properties "edit-1-properties"

    STEP="the Title row by arrows"
    # The grid's first field, File Name, is selected as the grid gets the
    # keyboard; Title is 33 rows further (seven fields, then Picture,
    # Shooting and Camera with their 21 fields, then Annotation). Selected,
    # it shows its buttons.
    read -r px _ < <("$tool" text "Meta Data") || fail "no Meta Data page"
    keys $(printf 'Down %.0s' $(seq 33))
    title_selected() {
        local at
        at=$(text_centre "Title" $((px - 40)) $((wy + 100)) 200 $((wh - 130))) || return 1
        read -r tx ty <<<"$at"
        row_button E >/dev/null
    }
    wait_for 20 "the Title row selected, its buttons on show" title_selected
    title_selected
    shot "edit-2-title-row"

    STEP="the row's menu from the Menu key"
    menu_shows() { screen_has_text "Replace..." && screen_has_text "Expand"; }
    keys Menu
    wait_for 10 "the row's menu" menu_shows
    shot "edit-3-row-menu"
    read -r mx my < <(text_centre "Replace...")
    # Under the row, by its cell.
    ((my > ty && my < ty + 200 && mx > px)) || fail "the menu at $mx $my, not under the Title row at $tx $ty"
    keys Escape
    wait_for 10 "the menu closed" sh -c "! '$tool' text Replace... >/dev/null"
    keys shift+F10
    wait_for 10 "the row's menu from Shift+F10" menu_shows
    keys Escape
    wait_for 10 "the menu closed" sh -c "! '$tool' text Replace... >/dev/null"

    STEP="Enter on the Title row"
    keys Return
    wait_for 20 "the Edit dialog" window_exists '^Edit$'
    xdotool type --delay 30 "Harbour walk"
    shot "edit-4-dialog"
    keys Return
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    wait_for 20 "the title of both photos in the catalog" sql_is \
        "select group_concat(fileId) from (select fileId from FileProperty where typeId = 43 and value = 'Harbour walk' order by fileId)" \
        "$(sql "select group_concat(id) from (select id from FileInfo where id in ($blue, $green) order by id)")"
    STEP="Ctrl+S"
    keys ctrl+s
    wait_for 60 "the title saved" sql_is "select count(*) from FileChange" 0

    STEP="Ctrl+PageDown to the Keywords page"
    keys ctrl+Next
    page_x=$((wx + ww * 11 / 20))
    page() { screen_has_text "$1" "$page_x" $((wy + 90)) $((wx + ww - page_x)) $((wh - 120)); }
    wait_for 20 "the keyword 'old' on the Keywords page" page old
    wait_for 10 "the mark on the property panel" is_marked properties
    shot "edit-5-keywords-field"
    STEP="a keyword typed and Enter"
    xdotool type --delay 30 "harbour"
    wait_for 10 "the typed keyword in the field" page harbour
    keys Return
    wait_for 20 "the new keyword on both photos in the catalog" sql_is \
        "select count(*) from FileProperty where typeId = 47 and value = 'harbour' and fileId in ($blue, $green)" 2
    # Tab from the field: Add, then the keyword list; End chooses its last
    # keyword, "old", and Delete removes it from the selected photos.
    STEP="Tab to the keyword list, Delete"
    keys Tab Tab End
    keys Delete
    wait_for 20 "'old' gone from the selected photos" sql_is \
        "select count(*) from FileProperty where typeId = 47 and value = 'old' and fileId in ($blue, $green)" 0
    sql_is "select count(*) from FileProperty where typeId = 47 and value = 'old'" 1 ||
        fail "'old' left a photo that was not selected"
    STEP="F6 and Shift+F6"
    key_to F6 albums "edit-7-f6"
    key_to shift+F6 properties "edit-8-shift-f6"
    STEP="Ctrl+S again"
    keys ctrl+s
    wait_for 60 "the keywords saved" sql_is "select count(*) from FileChange" 0
    for name in blue green; do
        title=$(exiftool -s3 -EXIF:XPTitle "$photos/$name.jpg")
        [ "$title" = "Harbour walk" ] || fail "$name.jpg has the title '$title'"
        # In all three keyword tags.
        for tag in EXIF:XPKeywords IPTC:Keywords XMP:Subject; do
            words=$(file_keywords "$photos/$name.jpg" "$tag")
            [ "$words" = harbour ] || fail "$name.jpg has '$words' in $tag, not the keyword 'harbour' alone"
        done
    done
    words=$(exiftool -s3 -sep , -IPTC:Keywords "$photos/red.jpg")
    [ "$words" = old ] || fail "red.jpg, not selected, has the keywords '$words'"
    [ -z "$(exiftool -s3 -EXIF:XPTitle "$photos/red.jpg")" ] || fail "red.jpg, not selected, has a title"
    ;;
*)
    fail "unknown case $case"
    ;;
esac
STEP="the end"
end_program
