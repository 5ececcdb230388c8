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
#   toolbar    Tab from the view goes through the view's tool bar, the
#              focused control framed, then on; Enter exports, Space
#              sorts descending, Down in the sort field sorts by the next
#              field, Home makes the thumbnails small, Space on Report View
#              switches the view and Enter on Customize opens its dialog;
#              Export greying out under the keyboard hands the focus on
#   search     Escape in the search box empties it and shows every photo again
#   albums     an album chosen by the keys in a long album tree is on screen
#   stats      after Tab the statistics tree's current item is framed, and
#              Down chooses the next item
#
#   keyboard.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR CASE
set -uo pipefail

case=$4
name=keyboard-$case
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"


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
# A long album tree: empty folders after summer and winter.
if [ "$case" = albums ]; then
    # Told apart on screen by a word: digits alone look alike to the finder.
    for ((i = 1; i <= 40; ++i)); do mkdir -p "$photos/$(printf 'x%02d' "$i")"; done
    mv "$photos/x12" "$photos/x12-harbour"
    mv "$photos/x39" "$photos/x39-meadow"
    mv "$photos/x40" "$photos/x40-lighthouse"
fi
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
    # The view's tool bar first: its seven enabled controls.
    keys Tab Tab Tab Tab Tab Tab Tab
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
    key_to F6 properties "edit-1-properties"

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
toolbar)
    wait_for 10 "the mark on the view" is_marked view
    # The strip of the view's tool bar inside the pane's frame, around the
    # sort field's text.
    read -r bx by bw bh < <("$tool" box $hr $hg $hb "$wx" "$wy" "$ww" "$wh")
    read -r _ ty < <(text_centre "File Name" "$bx" "$by" "$bw" 80) || fail "no sort field in the view's tool bar"
    strip=("$((bx + 8))" "$((ty - 17))" "$((bw - 16))" 34)
    focus_box() { "$tool" extent $hr $hg $hb "${strip[@]}"; }
    # The frame of the focused control moves right with each Tab: the two
    # view buttons, the slider, the sort field, the two directions and
    # Export (Customize is greyed in the thumbnail view).
    last_x=-1
    for stop in thumb report slider field ascending descending export; do
        STEP="Tab to the tool bar's $stop"
        before=$last_x
        keys Tab
        end=$((SECONDS + 10))
        until read -r fx fy fw fh < <(focus_box) && ((fx > before)); do
            ((SECONDS >= end)) && fail "no focus frame right of x $before in the tool bar after Tab: $(focus_box)"
            sleep 0.2
        done
        ((fw >= 16 && fw <= 200 && fh >= 16)) || fail "the focus frame on the $stop is $fw x $fh"
        is_marked view || fail "the mark left the view for $(marked_pane) on the tool bar's $stop"
        last_x=$fx
        [ "$stop" = thumb ] && shot "1-toolbar-focus"
    done
    key_to Tab properties "2-properties"
    key_to shift+Tab view "3-back-export"
    wait_for 10 "the focus back on Export, rightmost" sh -c "'$tool' extent $hr $hg $hb ${strip[*]} | awk '{exit !(\$1 == $last_x)}'"

    STEP="Enter on Export"
    keys Return
    wait_for 20 "the export dialog" window_exists '^Export Selected to File$'
    sleep 0.5  # the chooser takes its keys
    xdotool type --delay 20 "$work/export.txt"
    # The chooser's completion may take the first Enter.
    sleep 0.5
    press_for 3 Return "the export dialog closed" no_window '^Export Selected to File$'
    wait_for 20 "the exported file" test -s "$work/export.txt"
    grep -q "red.jpg" "$work/export.txt" || fail "the export holds no red.jpg: $(cat "$work/export.txt")"
    ! grep -q "blue.jpg" "$work/export.txt" || fail "the export holds blue.jpg, which was not selected"

    STEP="Space on Sort Descending"
    read -r bluex _ < <("$tool" color 40 60 220) || fail "no blue thumbnail"
    ((bluex < rx)) || fail "by name ascending, blue is not left of red"
    keys shift+Tab
    keys space
    wait_for 20 "red left of blue" sh -c "r=\$('$tool' color 220 30 30) && b=\$('$tool' color 40 60 220) && [ \${r%% *} -lt \${b%% *} ]"
    shot "4-descending"

    STEP="Down in the sort field"
    keys shift+Tab shift+Tab
    keys Down
    # The field after File Name is the folder path: winter's blue photo
    # first in descending order.
    wait_for 20 "'Path' in the sort field" screen_has_text Path "${strip[@]}"
    wait_for 20 "blue left of red" sh -c "r=\$('$tool' color 220 30 30) && b=\$('$tool' color 40 60 220) && [ \${b%% *} -lt \${r%% *} ]"
    shot "5-by-path"

    STEP="Home on the thumbnail size"
    read -r reds < <("$tool" count 220 30 30 "$wx" "$wy" "$ww" "$wh")
    keys shift+Tab
    keys Home
    wait_for 20 "smaller thumbnails" sh -c "[ \$('$tool' count 220 30 30 $wx $wy $ww $wh) -lt $((reds / 2)) ]"

    STEP="Space on Report View"
    keys shift+Tab
    keys space
    wait_for 20 "the report view's rows" screen_has_text blue.jpg "$bx" "$((ty + 20))" "$bw" 300
    sh -c "! '$tool' color 220 30 30" || fail "a thumbnail still shows in the report view"
    shot "6-report"
    # The view shown takes the keyboard. From there: the two view buttons,
    # the sort field (the slider is greyed now), the two directions, then
    # Customize, no longer greyed.
    STEP="Enter on Customize"
    keys Tab Tab Tab Tab Tab Tab
    keys Return
    wait_for 20 "the columns dialog" window_exists '^Sort the items in order of preference$'
    keys Escape
    wait_for 20 "the columns dialog closed" no_window '^Sort the items in order of preference$'
    # Export greys out under the keyboard when the selection goes: the focus
    # goes on to Customize beside it, and the next Enter opens the columns.
    # (The sorts above emptied the selection: Select All first.)
    STEP="Ctrl+I on Export"
    keys ctrl+a
    keys Tab
    wait_for 10 "the focus on Export" sh -c "'$tool' extent $hr $hg $hb ${strip[*]} | awk '{exit !(\$1 == $last_x)}'"
    is_marked view || fail "the mark left the view for $(marked_pane) on Export"
    keys ctrl+i
    wait_for 10 "a focus frame left of Export" sh -c "'$tool' extent $hr $hg $hb ${strip[*]} | awk '{exit !(\$1 < $last_x && \$3 >= 16 && \$3 <= 200)}'"
    is_marked view || fail "the mark left the view for $(marked_pane) when Export greyed"
    shot "7-export-greyed"
    keys Return
    wait_for 20 "the columns dialog" window_exists '^Sort the items in order of preference$'
    keys Escape
    wait_for 20 "the columns dialog closed" no_window '^Sort the items in order of preference$'
    STEP="the end"
    end_program
    conf=$XDG_CONFIG_HOME/Vistrel/Vistrel.conf
    for line in Mode=1 ThumbSize=64 OrderAsc=0 OrderBy=Path; do
        grep -qx "$line" "$conf" || fail "Vistrel.conf has no '$line': $(grep -E 'Mode|ThumbSize|Order' "$conf" | tr '\n' ' ')"
    done
    exit 0
    ;;
search)
    # The search box, below the pane's tool bar.
    search_box=("$wx" "$((${landmark[search]#* } + 14))" "$left" 36)
    key_to shift+Tab stats "1-stats"
    key_to shift+Tab search "2-search"
    for pass in 1 2; do
        STEP="a search for red, pass $pass"
        xdotool type --delay 30 "red"
        keys Return
        wait_for 20 "the view without the blue photo" sh -c "! '$tool' color 40 60 220"
        "$tool" color 220 30 30 >/dev/null || fail "the red photo left the view"
        STEP="Escape in the search box, pass $pass"
        keys Escape
        wait_for 20 "the blue photo back" "$tool" color 40 60 220
        "$tool" color 30 200 30 >/dev/null || fail "the green photo did not come back"
        wait_for 10 "the search box empty" sh -c "! '$tool' text red ${search_box[*]}"
        [ "$pass" = 1 ] && shot "3-escaped"
    done
    # Typed and never searched for: Escape takes the text, the view stays.
    STEP="Escape on text not searched for"
    xdotool type --delay 30 "qwz"
    wait_for 10 "the typed text" screen_has_text qwz "${search_box[@]}"
    keys Escape
    wait_for 10 "the search box empty" sh -c "! '$tool' text qwz ${search_box[*]}"
    "$tool" color 40 60 220 >/dev/null || fail "the blue photo left the view"
    wait_for 10 "the mark still on the search box" is_marked search
    ;;
albums)
    key_to shift+Tab stats "1-stats"
    key_to shift+Tab search "2-search"
    key_to shift+Tab albums "3-albums"
    pane=("$wx" "$wy" "$left" "$((${landmark[search]#* } - wy - 20))")
    # Each row chosen by the keys shows, highlighted: summer, winter, then
    # the empty folders below the pane's bottom.
    chosen_on_screen() {
        local at cx cy
        at=$(text_centre "$1" "${pane[@]}") || return 1
        read -r cx cy <<<"$at"
        [ "$("$tool" count $hr $hg $hb $((cx - 30)) $((cy - 6)) 60 12)" -gt 100 ]
    }
    STEP="Down to the fourteenth row"
    keys $(printf 'Down %.0s' $(seq 14))
    wait_for 20 "x12 chosen and on screen" chosen_on_screen harbour
    wait_for 20 "the view empty" sh -c "! '$tool' color 220 30 30"
    shot "4-x12"
    STEP="End"
    keys End
    wait_for 20 "x40 chosen and on screen" chosen_on_screen lighthouse
    STEP="Home"
    keys Home
    wait_for 20 "All chosen and on screen" chosen_on_screen "All (3)"
    wait_for 20 "the photos back in the view" "$tool" color 220 30 30
    STEP="Up from the album's last folder"
    keys End Up
    wait_for 20 "x39 chosen and on screen" chosen_on_screen meadow
    ;;
stats)
    # The rows' places, found before any mark can hide their text.
    tree=("$wx" "$((${landmark[stats]#* } + 20))" "$left" 300)
    declare -A row
    row[Picture]=$(text_centre Picture "${tree[@]}") || fail "no Picture in the statistics tree"
    read -r _ shooting_y < <(text_centre Shooting "${tree[@]}") || fail "no Shooting in the statistics tree"
    # File is the row above Picture ("File" alone would match "Filter" too).
    read -r px py <<<"${row[Picture]}"
    row[File]="$px $((2 * py - shooting_y))"
    key_to shift+Tab stats "1-stats"
    # Round the row's text: its frame in the highlight colour (a 2 px line),
    # or its whole background when chosen.
    row_marks() {
        local cx cy
        read -r cx cy <<<"${row[$1]}"
        "$tool" count $hr $hg $hb $((cx - 40)) $((cy - 8)) 80 16
    }
    framed() { local n; n=$(row_marks "$1"); ((n >= 20 && n < 300)); }
    chosen() { local n; n=$(row_marks "$1"); ((n >= 300)); }
    unmarked() { [ "$(row_marks "$1")" = 0 ]; }
    wait_for 10 "the statistics tree's first item framed" framed File
    unmarked Picture || fail "Picture is marked before any key: $(row_marks Picture)"
    shot "2-stats-current"
    STEP="Down"
    keys Down
    wait_for 10 "Picture chosen" chosen Picture
    wait_for 10 "File without its frame" unmarked File
    "$tool" color 40 60 220 >/dev/null || fail "a category filtered the view"
    shot "3-stats-down"
    STEP="Tab away and back"
    key_to Tab view "4-view"
    key_to shift+Tab stats "5-stats-again"
    chosen Picture || fail "Picture is no longer chosen: $(row_marks Picture)"
    unmarked File || fail "File is marked again: $(row_marks File)"
    STEP="Up"
    keys Up
    wait_for 10 "File chosen" chosen File
    wait_for 10 "Picture unmarked" unmarked Picture
    ;;
*)
    fail "unknown case $case"
    ;;
esac
STEP="the end"
end_program
