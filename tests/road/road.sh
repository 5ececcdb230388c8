#!/usr/bin/env bash
# The road of one photo through the real program, driven as a user would:
# keys and clicks by xdotool in a private X display with a window manager,
# each step waiting for what the user would see (a window, a thumbnail, a
# text on the screen) or what the program must leave (a catalog row, a
# file's metadata), each wait bounded.
#
#   road.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=road
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos

# Windows on show besides the main window: a log message must not pop up
# as a dialog, and no step leaves one of its dialogs open.
stray_windows() {
    local id name
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        [ "$name" = Vistrel ] || echo "'$name'"
    done
}

step() {
    if [ -n "${DISPLAY:-}" ] && [ -n "$app_pid" ]; then
        local stray
        stray=$(stray_windows)
        [ -z "$stray" ] || fail "a window is left open: $stray"
    fi
    STEP=$1
    echo "road: step $STEP"
}


# press_until TRIES WHAT CONDITION KEY: a key the program may miss while busy
# is pressed again until CONDITION (a command line) holds; a loaded machine
# gets 15 s to answer before the key counts as missed.
press_until() {
    local tries=$1 what=$2 condition=$3 key=$4 i
    for ((i = 0; i < tries; ++i)); do
        keys "$key"
        local end=$((SECONDS + 15))
        while ((SECONDS < end)); do
            $condition >/dev/null 2>&1 && return 0
            sleep 0.2
        done
    done
    fail "no $what after pressing $key $tries times"
}

shift_click_at() { xdotool mousemove "$1" "$2" sleep 0.15 keydown shift click 1 keyup shift; }

# Stop the program as a user closing it; answers its exit status.
close_program() {
    focus_main
    keys alt+F4
    local end=$((SECONDS + 60))
    local stray
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the program did not end after its window was closed"
        stray=$(stray_windows)
        [ -z "$stray" ] || fail "closing the window asked a question: $stray"
        sleep 0.2
    done
    wait "$app_pid"
    local rc=$?
    app_pid=
    return $rc
}

step "set-up"
require_tools
start_display

mkdir -p "$photos"
make_four_photos "$photos"
names=(red green blue yellow)
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 5D" "-DateTimeOriginal=2024:05:01 10:00:00" \
    -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E -Keywords=holiday \
    "$photos/red.jpg" "$photos/green.jpg" "$photos/blue.jpg" || fail "exiftool cannot tag the photos"
exiftool -q -overwrite_original -Make=NIKON "-Model=NIKON D750" "-DateTimeOriginal=2023:08:15 18:30:00" \
    -GPSLatitude=35.68 -GPSLatitudeRef=N -GPSLongitude=139.69 -GPSLongitudeRef=E -Keywords=city \
    "$photos/yellow.jpg" || fail "exiftool cannot tag the photos"
# Every tag but the file system's dates.
tags() { exiftool -a -G1 -s "$1" | grep -v '^\[System\]'; }
for name in "${names[@]}"; do
    tags "$photos/$name.jpg" >"$work/$name.tags"
done

# The folder chooser opens where the user last added an album; the window
# has the place and columns a user gave it.
cat >"$XDG_CONFIG_HOME/Vistrel/Vistrel.conf" <<EOF
[unconfigurable/last]
addfolder=$photos
[unconfigurable/last/pagekeywords/cols/col0]
width=160
[unconfigurable/last/placement/mainframe]
x=0
y=0
w=1240
h=960
EOF

start_program
shot "1-started"

step "1 add album"
focus_main
press_until 3 "folder chooser" "window_exists ^Choose.folder$" ctrl+b
shot "1-chooser"
keys Return
wait_for 20 "folder chooser closed" no_window '^Choose folder$'
wait_for 30 "album row in the catalog" sql_is "select count(*) from FolderList where fullName like '$photos%'" 1
wait_for 60 "four read photos" sql_is \
    "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId" 4
# The user opens the root and chooses the new album.
read -r ax ay < <(text_centre "All (4)") || fail "no 'All (4)' in the album tree"
click_at "$ax" "$ay"
press_until 3 "album 'photos(4)' in the tree" "screen_has_text photos(4)" Right
read -r ax ay < <(text_centre "photos(4)")
click_at "$ax" "$ay"
shot "1-album"

step "2 thumbnails and selection"
wait_for 60 "red thumbnail" "$tool" color 220 30 30
wait_for 60 "green thumbnail" "$tool" color 30 200 30
read -r rx ry < <("$tool" color 220 30 30)
read -r gx gy < <("$tool" color 30 200 30)
click_at "$rx" "$ry"
shift_click_at "$gx" "$gy"
wait_for 20 "'For 2 files' on the property panel" screen_has_text "For 2 files"
shot "2-two-selected"

step "3 edit the title of both"
find_title_edit
shot "3-title-row"
click_at "$ex" "$ey"
wait_for 20 "text dialog" window_exists '^Edit$'
xdotool type --delay 20 "Road title"
shot "3-dialog"
keys Return
wait_for 20 "text dialog closed" no_window '^Edit$'
wait_for 20 "pending title of the two files" sql_is \
    "select group_concat(name) from (select distinct name from FileInfo join FileChange on FileInfo.id = fileId order by name)" \
    "green.jpg,red.jpg"
wait_for 20 "the new title in the catalog" sql_is \
    "select count(distinct fileId) from FileProperty where value = 'Road title'" 2
# The pencil of the change mark (its pink tip) on both thumbnails.
change_mark() { "$tool" count 230 120 140 $(($1 - 62)) $(($2 - 64)) 60 30; }
wait_for 20 "change mark on the red thumbnail" change_mark "$rx" "$ry"
wait_for 20 "change mark on the green thumbnail" change_mark "$gx" "$gy"
read -r bx by < <("$tool" color 40 60 220)
change_mark "$bx" "$by" >/dev/null && fail "change mark on a photo that was not edited"
shot "3-change-marks"

step "4 add a keyword"
# The keywords page of the same two files: their keyword with its count.
read -r kx ky < <(text_centre "Keywords" $((wx + ww / 2)) "$wy" $((ww / 2)) 120) || fail "no Keywords page tab"
click_at "$kx" "$ky"
page_x=$((wx + ww * 11 / 20))
page() { screen_has_text "$1" "$page_x" $((wy + 90)) $((wx + ww - page_x)) $((wh - 120)); }
wait_for 20 "keyword 'holiday' of the two files on the keywords page" page holiday
read -r fx fy < <(text_centre "Input to add keyword..." "$page_x" $((wy + 90)) $((wx + ww - page_x)) $((wh - 120))) ||
    fail "no keyword field"
click_at "$fx" "$fy"
xdotool type --delay 20 "roadtrip"
wait_for 10 "the typed keyword in its field" page roadtrip
# The field's Add: the upper of the page's two Add buttons, right of the field.
read -r ax ay < <(text_centre "Add" $((fx + 40)) $((fy - 20)) $((wx + ww - fx - 40)) 40) || fail "no Add button by the field"
shot "4-typed"
click_at "$ax" "$ay"
wait_for 20 "the new keyword on both files in the catalog" sql_is \
    "select group_concat(name) from (select name from FileInfo join FileProperty on FileInfo.id = fileId where typeId = 47 and value = 'roadtrip' order by name)" \
    "green.jpg,red.jpg"
wait_for 20 "pending keyword change of the two files" sql_is \
    "select group_concat(name) from (select name from FileInfo join FileChange on FileInfo.id = fileId where typeId = 47 order by name)" \
    "green.jpg,red.jpg"
# The keyword list (and the hot keywords) shows it with its count.
wait_for 20 "'roadtrip' with count 2 in the keyword list" sh -c \
    "'$tool' text roadtrip $page_x $((wy + 90)) $((ww / 4)) $((wh / 3)) >/dev/null"
shot "4-keyword-added"

step "5 save"
status_has() { screen_has_text "$1" "$wx" $((wy + wh - 40)) "$ww" 40; }
for name in "${names[@]}"; do md5sum <"$photos/$name.jpg" >"$work/$name.md5"; done
# What the user sees of the save queue before the save.
wait_for 10 "empty save queue on the status line" status_has "Save:, 0 remaining, 0 done, 0 failed"
click_at "$rx" "$ry"
shift_click_at "$gx" "$gy"
wait_for 20 "'For 2 files' before the save" screen_has_text "For 2 files"
keys ctrl+s
wait_for 60 "save queue done on the status line" status_has "Save:, 0 remaining, 2 done, 0 failed"
wait_for 30 "both files saved in the catalog's save queue" sql_is \
    "select group_concat(name) from (select name from FileInfo join FileSave on FileInfo.id = fileId where status = 4 order by name)" \
    "green.jpg,red.jpg"
wait_for 30 "no pending change left" sql_is "select count(*) from FileChange" 0
no_change_mark() { ! change_mark "$@" >/dev/null; }
wait_for 10 "no change mark on the saved red photo" no_change_mark "$rx" "$ry"
wait_for 10 "no change mark on the saved green photo" no_change_mark "$gx" "$gy"
shot "5-saved"
# The fields as the program writes them: the title as XPTitle, the keywords
# in all three keyword tags.
for name in red green; do
    title=$(exiftool -s3 -EXIF:XPTitle "$photos/$name.jpg")
    [ "$title" = "Road title" ] || fail "$name.jpg has the title '$title', not 'Road title'"
    for tag in EXIF:XPKeywords IPTC:Keywords XMP:Subject; do
        words=$(file_keywords "$photos/$name.jpg" "$tag")
        case ",$words," in
        *,roadtrip,*) ;;
        *) fail "$name.jpg has '$words' in $tag, without the new keyword" ;;
        esac
        case ",$words," in
        *,holiday,*) ;;
        *) fail "$name.jpg lost its keyword 'holiday' in $tag: '$words'" ;;
        esac
    done
done
for name in blue yellow; do
    md5sum <"$photos/$name.jpg" | cmp -s - "$work/$name.md5" || fail "$name.jpg was changed by the save"
    tags "$photos/$name.jpg" | cmp -s - "$work/$name.tags" ||
        fail "$name.jpg has other metadata after the save: $(tags "$photos/$name.jpg" | diff "$work/$name.tags" - | head -n 5)"
done

step "6 statistics and search"
# The statistics tree: Camera, then its field Make, then the make Canon.
filter_y=$((wy + wh / 2))
view_area() { echo $((wx + ww / 6)) $((wy + 80)) $((ww / 3)) $((wh - 120)); }
tree_area() { echo "$wx" "$filter_y" $((ww / 6)) $((wy + wh - 40 - filter_y)); }
open_node() {
    local at
    at=$(text_centre "$1" $(tree_area)) || fail "no '$1' in the statistics tree"
    read -r nx ny <<<"$at"
    click_at "$nx" "$ny"
    press_until 3 "'$2' under '$1'" "screen_has_text $2 $(tree_area)" Right
}
open_node Camera Make
open_node Make Canon
read -r cx cy < <(text_centre "Canon" $(tree_area)) || fail "no make Canon in the statistics tree"
shot "6-makes"
click_at "$cx" "$cy"
wait_for 20 "the Canon files in the view's table" sql_is \
    "select group_concat(name) from (select name from FileInfo where id in (select fileId from _ViewFiltered) order by name)" \
    "blue.jpg,green.jpg,red.jpg"
wait_for 20 "three files counted on the status line" status_has "(0/3) | Read:"
wait_for 20 "the NIKON photo gone from the view" sh -c "! '$tool' color 230 210 20 $(view_area)"
shot "6-camera-make"
# Then a search text: the titled files of that make.
# The search pane's title, then the field's hint below it.
read -r _ sy < <(text_centre "Search" "$wx" "$wy" $((ww / 5)) $((wh / 2))) || fail "no search pane"
read -r qx qy < <(text_centre "Search" "$wx" $((sy + 15)) $((ww / 5)) 60) || fail "no search field below its title"
click_at "$qx" "$qy"
xdotool type --delay 20 "Road title"
keys Return
wait_for 20 "the searched files in the view's table" sql_is \
    "select group_concat(name) from (select name from FileInfo where id in (select fileId from _ViewFiltered) order by name)" \
    "green.jpg,red.jpg"
wait_for 20 "two files counted on the status line" status_has "(0/2) | Read:"
wait_for 20 "the untitled photo gone from the view" sh -c "! '$tool' color 40 60 220 $(view_area)"
shot "6-search"

step "7 close"
close_program || fail "the program ended with status $?"
for pid in $(pgrep -f 'stay_open'); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "HOME=$HOME"; then
        fail "an exiftool process is left (pid $pid)"
    fi
done

step "8 start again"
# What the catalog holds of the photos; a new read would write it again.
snapshot() {
    sql "select FileInfo.id, name, modification from FileInfo order by id"
    sql "select rowid, fileId, typeId, value from FileProperty order by rowid"
}
snapshot >"$work/catalog.before"
sql_is "select count(*) from FileRead" 0 || fail "read queue entries left after the exit: $(sql 'select * from FileRead')"
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
focus_main
read -r ax ay < <(text_centre "All (4)") || fail "no 'All (4)' in the album tree"
click_at "$ax" "$ay"
press_until 3 "album 'photos(4)' in the tree" "screen_has_text photos(4)" Right
wait_for 60 "red thumbnail" "$tool" color 220 30 30 $(view_area)
read -r rx ry < <("$tool" color 220 30 30 $(view_area))
click_at "$rx" "$ry"
wait_for 20 "the red photo on the property panel" screen_has_text "File 'red.jpg'"
wait_for 20 "the saved title on the metadata page" page "Road title"
shot "8-title"
# The README's picture: the main window with its frame.
read -r fl fr ft fb < <(xprop -id "$(main_window)" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
"$tool" shot "$shots/main-window.png" $((wx - ${fl:-0})) $((wy - ${ft:-0})) $((ww + ${fl:-0} + ${fr:-0})) $((wh + ${ft:-0} + ${fb:-0})) ||
    fail "cannot save the main window's picture"
read -r kx ky < <(text_centre "Keywords" $((wx + ww / 2)) "$wy" $((ww / 2)) 120) || fail "no Keywords page tab"
click_at "$kx" "$ky"
wait_for 20 "the saved keyword on the keywords page" page roadtrip
# Nothing was read: the status line counts no read, the queue stayed empty
# and the catalog's rows are the ones the first run left.
wait_for 20 "no read on the status line" status_has "Read:, 0 remaining, 0 done, 0 failed"
sql_is "select count(*) from FileRead" 0 || fail "files were queued for reading: $(sql 'select fullName from FileRead')"
snapshot | cmp -s - "$work/catalog.before" ||
    fail "the catalog's photos changed at the start: $(snapshot | diff "$work/catalog.before" - | head -n 6)"
sql_is "select count(*) from FileProperty join FileInfo on FileInfo.id = fileId where name = 'red.jpg' and typeId = 43 and value = 'Road title'" 1 ||
    fail "the title is not in the catalog"
shot "8-started-again"
close_program || fail "the program ended with status $? after the second run"
# The program's own log (warnings and errors, on stderr): nothing went wrong.
if grep -E '^(Error|Warning): ' "$log" >"$work/logged"; then
    fail "the program logged: $(head -n 5 "$work/logged")"
fi
# Nor did the toolkit or its drawing library complain.
if grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman|Invalid rectangle' "$log" >"$work/complained"; then
    fail "the toolkit complained: $(head -n 5 "$work/complained")"
fi

echo "road: all steps passed"
