#!/usr/bin/env bash
# The property panel's rows and the Keywords page, in a private X display
# with a window manager, driven by real keys and clicks:
#   cursor    keyboard only: a photo chosen, F6 to the panel marks its first
#             field, End and Up go to Title, Enter edits it; the next photo,
#             F6 and Enter edit its Title again, and Page Down, Page Up and
#             Home move the mark; both titles pending in the catalog, then
#             saved into the files; then Ctrl+P, the ISO page's field by
#             keys, a value typed and Enter adds it, OK: Vistrel.conf holds it
#   click     a click on a row's name gives the panel the keyboard: Enter
#             edits that row, another click another row
#   inline    a click on Title's value shows no caret; what is typed there
#             changes nothing, and Enter opens the row's Edit
#   keywords  the Keywords page at the first window's size shows its
#             buttons whole
#
#   panel.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR CASE
set -uo pipefail

case=$4
name=panel-$case
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

title_of() { sql "select group_concat(value, '|') from FileProperty where typeId = 43 and fileId = $(photo_id "$1")"; }
title_is() { [ "$(title_of "$1")" = "$2" ]; }
changes_are() {
    sql_is "select group_concat(name || ':' || typeId) from (select name, typeId from FileChange join FileInfo on id = fileId order by name, typeId)" "$1"
}

# The property grid's area, under the page tabs.
grid_area() {
    local px py
    read -r px py _ < <("$tool" text "Meta Data") || return 1
    echo "$((px - 40)) $((py + 20)) $((wx + ww - px + 40)) $((wy + wh - py - 50))"
}

# "x y w h" of a row's name in the grid.
row_at() {
    local area
    area=$(grid_area) || return 1
    # shellcheck disable=SC2086
    "$tool" text "$1" $area
}

# A row is marked when its name stands on the highlight colour (the grid
# draws the selected row grey while it has not the keyboard).
row_marked() {
    local x y w h n
    read -r x y w h < <(row_at "$1") || return 1
    n=$("$tool" count $hr $hg $hb $((x - 2)) $((y - 2)) $((w + 4)) $((h + 4)))
    ((n > (w + 4) * (h + 4) / 3))
}

not_marked() { ! row_marked "$1"; }

# Waits for the mark on the row, and on no other of the rows named after it.
await_mark() {
    local row=$1 other
    shift
    wait_for 20 "the mark on the $row row" row_marked "$row"
    for other in "$@"; do
        row_marked "$other" && fail "the $other row is marked with $row"
    done
    return 0
}

# Three photos in one album, blue with a title of its own; the program
# started with the album's folder in its chooser and the window's place
# (unless $1 is "first", for the first window's size).
set_up() {
    photos=$work/photos
    mkdir -p "$photos"
    "$tool" photo "$photos/blue.jpg" 400 300 40 60 220 || fail "cannot make a photo"
    "$tool" photo "$photos/green.jpg" 400 300 30 200 30 || fail "cannot make a photo"
    "$tool" photo "$photos/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
    exiftool -q -overwrite_original -Keywords=old -Keywords=harbour "$photos/blue.jpg" "$photos/green.jpg" "$photos/red.jpg" ||
        fail "exiftool cannot tag the photos"
    exiftool -q -overwrite_original "-XPTitle=Old title" "$photos/blue.jpg" || fail "exiftool cannot title a photo"
    if [ "${1:-}" = first ]; then
        printf '[unconfigurable/last]\naddfolder=%s\n' "$photos" >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf"
    else
        # A property column wide enough for a value beside the row's buttons;
        # a grid shorter than its rows.
        printf '[unconfigurable/last]\naddfolder=%s\n[unconfigurable/last/placement/mainframe]\n' "$photos" \
            >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf"
        printf 'x=0\ny=0\nw=1240\nh=760\nViewPanel=600\nPropertyPanel=320\n' >>"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf"
    fi
    start_program
    read -r hr hg hb < <("$tool" highlight)
}

# Scrolls the grid with the wheel until the row's name shows.
scroll_to_row() {
    local i
    read -r wx wy ww wh < <(window_area "$(main_window)")
    for ((i = 0; i < 12; ++i)); do
        row_at "$1" >/dev/null && return 0
        xdotool mousemove $((wx + ww - 100)) $((wy + wh / 2)) sleep 0.1 click 5 click 5 click 5
        sleep 0.3
    done
    fail "no $1 row in the property grid"
}

require_tools
start_display

case $case in
cursor)
    set_up
    STEP="the album by keys"
    xdotool windowactivate "$(main_window)" 2>/dev/null
    wait_for 10 "keyboard focus on the main window" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = Vistrel ]'
    press_for 3 ctrl+b "folder chooser" window_exists '^Choose.folder$'
    keys Return
    wait_for 20 "the folder chooser closed" no_window '^Choose folder$'
    wait_for 60 "three read photos" sql_is \
        "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId" 3
    wait_for 60 "red thumbnail" "$tool" color 220 30 30
    read -r wx wy ww wh < <(window_area "$(main_window)")
    blue=$(photo_id blue.jpg)
    green=$(photo_id green.jpg)
    # F6 from pane to pane until Home in the view chooses its first photo
    # (by name: blue, green, red).
    STEP="F6 to the view, Home"
    for ((i = 0; i < 6; ++i)); do
        keys Home
        sleep 1
        selected_is "$blue" && break
        keys F6
        sleep 0.5
    done
    wait_for 20 "the blue photo chosen by Home" selected_is "$blue"
    wait_for 20 "the blue photo on the property panel" screen_has_text "File 'blue.jpg'"

    STEP="F6 to the panel"
    keys F6
    await_mark "File Name" Title
    shot "1-f6-first-row"
    STEP="End, then Up to Title"
    keys End
    await_mark "GPS Position" "File Name"
    keys Up Up Up Up
    await_mark Title "GPS Position" Author
    shot "2-title-marked"

    STEP="Enter on Title, a title typed, OK"
    keys Return
    wait_for 20 "the Edit dialog" window_exists '^Edit$'
    xdotool type --delay 30 "Harbour walk"
    keys Return
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    wait_for 20 "blue's new title in the catalog" title_is blue.jpg "Harbour walk"
    changes_are "blue.jpg:43" || fail "pending changes: $(sql 'select * from FileChange')"

    STEP="Shift+F6 to the view, Right: the next photo"
    keys shift+F6
    keys Right
    wait_for 20 "the green photo chosen by Right" selected_is "$green"
    wait_for 20 "the green photo on the property panel" screen_has_text "File 'green.jpg'"
    STEP="F6: the mark on green's Title"
    keys F6
    await_mark Title "File Name" "GPS Position"
    shot "3-next-photo-title"
    STEP="Enter on green's Title"
    keys Return
    wait_for 20 "the Edit dialog" window_exists '^Edit$'
    xdotool type --delay 30 "Quay at dusk"
    keys Return
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    wait_for 20 "green's new title in the catalog" title_is green.jpg "Quay at dusk"
    title_is blue.jpg "Harbour walk" || fail "blue's title became '$(title_of blue.jpg)'"
    [ -z "$(title_of red.jpg)" ] || fail "red, never chosen, has the title '$(title_of red.jpg)'"
    changes_are "blue.jpg:43,green.jpg:43" || fail "pending changes: $(sql 'select * from FileChange')"

    # Home takes the mark to the first row, the heading File (a selected
    # heading is framed, not coloured); Down to its first field; a page on
    # and back.
    STEP="Home, Down, Page Down, Page Up"
    keys Home
    wait_for 20 "the mark off Title after Home" not_marked Title
    keys Down
    await_mark "File Name" Title
    keys Next
    wait_for 20 "the mark off File Name after Page Down" not_marked "File Name"
    shot "4-page-down"
    keys Prior
    await_mark "File Name" Title

    STEP="Ctrl+Shift+S"
    keys ctrl+shift+s
    wait_for 20 "Save All's question" window_exists '^Message$'
    keys Return
    wait_for 60 "both titles saved" sql_is "select count(*) from FileChange" 0
    for pair in "blue:Harbour walk" "green:Quay at dusk" "red:"; do
        photo=${pair%%:*}
        title=$(exiftool -s3 -EXIF:XPTitle "$photos/$photo.jpg")
        [ "$title" = "${pair#*:}" ] || fail "$photo.jpg has the title '$title', not '${pair#*:}'"
    done

    # Still by keys alone: a value range given by typing and Enter.
    STEP="Ctrl+P, Down to ISO, Tab to its field"
    press_for 3 ctrl+p "Preferences" window_exists '^Preferences$'
    read -r dx dy dw dh < <(window_area "$(xdotool search --onlyvisible --name '^Preferences$' | head -n 1)")
    wait_for 20 "the General page" screen_has_text "Hierarchical keyword delimiter" "$dx" "$dy" "$dw" "$dh"
    # General, View, File Types, Value Range, File Size, Aperture, ISO.
    keys Down Down Down Down Down Down
    wait_for 10 "the ISO page" screen_has_text 12800 "$dx" "$dy" "$dw" "$dh"
    keys Tab Tab
    STEP="300 typed, Enter, OK"
    sleep 0.3
    xdotool type --delay 60 "300"
    sleep 0.3
    keys Return
    wait_for 10 "300 in the ISO list" screen_has_text 300 "$dx" "$dy" "$dw" $((dh * 2 / 3))
    window_exists '^Preferences$' || fail "Enter closed the dialog"
    shot "5-iso-added"
    keys alt+o
    wait_for 20 "Preferences closed by OK" no_window '^Preferences$'
    wait_for 10 "the ISO boundaries in Vistrel.conf" test "$(stored_iso)" = "100,200,300,400,800,1600,3200,6400,12800"
    ;;
click)
    set_up
    STEP="the album, a click on the red photo"
    add_stored_album 3
    red=$(photo_id red.jpg)
    click_at "$rx" "$ry"
    wait_for 20 "the red photo chosen" selected_is "$red"
    wait_for 20 "the red photo on the property panel" screen_has_text "File 'red.jpg'"
    # The view has the keyboard: Enter there opens no Edit.
    STEP="a click on the Title row's name"
    scroll_to_row Title
    read -r tx ty < <(text_centre Title $(grid_area)) || fail "no Title row"
    click_at "$tx" "$ty"
    await_mark Title Author
    shot "1-title-clicked"
    STEP="Enter after the click"
    keys Return
    wait_for 20 "the Edit dialog opened by Enter" window_exists '^Edit$'
    xdotool type --delay 30 "Clicked title"
    keys Return
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    wait_for 20 "red's new title in the catalog" title_is red.jpg "Clicked title"
    STEP="a click on the Author row's name, Enter"
    read -r ax ay < <(text_centre Author $(grid_area)) || fail "no Author row"
    click_at "$ax" "$ay"
    await_mark Author Title
    keys Return
    wait_for 20 "the Edit dialog opened by Enter" window_exists '^Edit$'
    xdotool type --delay 30 "Clicked author"
    keys Return
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    wait_for 20 "red's author in the catalog" sql_is "select value from FileProperty where typeId = 44 and fileId = $red" "Clicked author"
    title_is red.jpg "Clicked title" || fail "red's title became '$(title_of red.jpg)'"
    # Back in the view by a click, the keys are the view's again.
    STEP="a click on the green photo, Right"
    click_at "$gx" "$gy"
    wait_for 20 "the green photo chosen" selected_is "$(photo_id green.jpg)"
    keys Right
    wait_for 20 "the red photo chosen by Right in the view" selected_is "$red"
    changes_are "red.jpg:43,red.jpg:44" || fail "pending changes: $(sql 'select * from FileChange')"
    ;;
inline)
    set_up
    STEP="the album, a click on the blue photo"
    add_stored_album 3
    blue=$(photo_id blue.jpg)
    read -r bx by < <("$tool" color 40 60 220) || fail "no blue thumbnail"
    click_at "$bx" "$by"
    wait_for 20 "the blue photo chosen" selected_is "$blue"
    wait_for 20 "the blue photo on the property panel" screen_has_text "File 'blue.jpg'"
    STEP="a click on Title's value"
    scroll_to_row Title
    read -r vx vy vw vh < <("$tool" text "Old title" $(grid_area)) || fail "no 'Old title' in the grid"
    # Right of the text, in the cell: a text field would put its caret at
    # the text's end.
    click_at $((vx + vw + 12)) $((vy + vh / 2))
    await_mark Title Author
    sleep 1
    shot "1-value-clicked"
    # A text field's look: the text chosen (on the highlight colour) or a
    # caret, a dark upright line just right of the text, where the cell
    # shows nothing. Looked for over two seconds, should the caret blink.
    for ((i = 0; i < 8; ++i)); do
        n=$("$tool" count $hr $hg $hb $((vx - 4)) $((vy - 4)) $((vw + 30)) $((vh + 8)))
        ((n >= 10)) && fail "the value chosen as in a text field ($n pixels of the highlight colour)"
        n=$("$tool" count 0 0 0 $((vx + vw)) $((vy - 2)) 8 $((vh + 4)))
        ((n >= 4)) && fail "a caret after the value ($n dark pixels right of 'Old title')"
        sleep 0.25
    done
    STEP="letters typed on the value"
    xdotool type --delay 30 " typed inline"
    sleep 1
    shot "2-typed"
    screen_has_text "typed inline" && fail "the typed letters show on the screen"
    await_mark Title Author
    title_is blue.jpg "Old title" || fail "blue's title became '$(title_of blue.jpg)'"
    changes_are "" || fail "pending changes: $(sql 'select * from FileChange')"
    STEP="Enter, Escape"
    keys Return
    wait_for 20 "the Edit dialog opened by Enter" window_exists '^Edit$'
    shot "3-edit"
    keys Escape
    wait_for 20 "the Edit dialog closed" no_window '^Edit$'
    sleep 0.5
    title_is blue.jpg "Old title" || fail "blue's title became '$(title_of blue.jpg)'"
    changes_are "" || fail "pending changes: $(sql 'select * from FileChange')"
    await_mark Title Author
    ;;
keywords)
    set_up first
    STEP="the first window's size"
    read -r wx wy ww wh < <(window_area "$(main_window)")
    echo "$name: the first window is ${ww}x${wh}"
    STEP="the album, a click on the red photo"
    add_stored_album 3
    click_at "$rx" "$ry"
    wait_for 20 "the red photo chosen" selected_is "$(photo_id red.jpg)"
    STEP="the Keywords page"
    read -r kx ky < <(text_centre Keywords $((wx + ww / 2)) "$wy" $((ww / 2)) 200) || fail "no Keywords tab"
    click_at "$kx" "$ky"
    wait_for 20 "the keyword 'old' on the page" screen_has_text old $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh"
    sleep 0.5
    shot "1-first-window"
    # Each button's label whole and its button's edge inside the window.
    right=$((wx + ww))
    for label in Remove "Replace..." Add; do
        read -r lx _ lw _ < <("$tool" text "$label" $((wx + ww / 2)) "$wy" $((ww / 2)) "$wh") ||
            fail "no whole '$label' on the Keywords page"
        ((lx + lw + 8 <= right)) || fail "'$label' ends at $((lx + lw)), at the window's edge $right"
    done
    ;;
*)
    fail "unknown case $case"
    ;;
esac
STEP="the end"
end_program
