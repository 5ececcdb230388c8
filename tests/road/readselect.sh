#!/bin/bash
# A photo chosen by a click while a second album is read: the view follows
# the reads (its list changes at each refresh), and the chosen photo stays
# selected all the while, in the catalog's FileSelect and on the property
# panel, which never says "For 0 files". The photos that come in while it is
# watched are named to sort before every other, so rows come in above it:
# it stays at its height on screen.
#
# Arguments: VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=readselect
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos
first=$photos/first
second=$photos/second
# The second album's photos at the start; more come in while the selection is
# watched, so the read lasts as long as the test needs, however fast it goes.
count=${VISTREL_READSELECT_PHOTOS:-2000}
feed_stop=$work/feed-stop
feed_below=$work/feed-below

step() { STEP=$1; echo "$name: step $STEP"; }
queued() { sql "select count(*) from FileRead where status in (1,2,3)"; }
read_done() { sql "select count(*) from FileRead where status=4"; }
reading() { (($(queued) > 0 && $(read_done) > 0)); }
# The read goes on: more files are read within 60 s.
read_goes_on() {
    local before end
    before=$(read_done) end=$((SECONDS + 60))
    while ((SECONDS < end)); do
        (($(read_done) > before)) && return 0
        sleep 0.2
    done
    return 1
}
# New photos into the second album, a hundred at a time, until the test
# creates feed-stop (or its folder is gone, or 600 s have passed). Their
# names sort before the first album's ('+' before '0').
feed_album() {
    local k=0 end=$((SECONDS + 600))
    while [ ! -e "$feed_stop" ] && [ -d "$second" ] && ((SECONDS < end)); do
        # Once feed-below exists they sort after the chosen photos, which
        # then stay where they are for the clicks.
        local form='+b%06g.jpg'
        [ -e "$feed_below" ] && form='b%06g.jpg'
        (cd "$second" && seq -f "$form" $((k + 1)) $((k + 100)) |
            xargs sh -c 'tee "$@" <"$0" >/dev/null' "$work/small.jpg") || return 1
        k=$((k + 100))
        sleep 0.5
    done
}
# click_photo NAME "R G B" ID: a click on the photo's thumbnail until it is
# the published selection (a click the program misses while busy is made
# again).
click_photo() {
    local tries x y
    for ((tries = 0; tries < 5; ++tries)); do
        wait_for 30 "$1 thumbnail" "$tool" color $2
        read -r x y < <("$tool" color $2)
        click_at "$x" "$y"
        local end=$((SECONDS + 5))
        while ((SECONDS < end)); do
            sql_is "select group_concat(fileId) from FileSelect" "$3" && return 0
            sleep 0.2
        done
    done
    fail "$1 was not published as the selection after 5 clicks on it"
}

# The height on screen of the red photo's thumbnail, once it is the same
# within one scroll unit (9 px) as $1 over three looks (a repaint may come
# between): in red_y. Fails when it is not, naming where it went.
red_stays_at() {
    local tries x y=none
    for ((tries = 0; tries < 3; ++tries)); do
        if read -r x y < <("$tool" color 220 30 30) && ((y >= $1 - 9 && y <= $1 + 9)); then
            red_y=$y
            return 0
        fi
        sleep 0.3
    done
    fail "the red photo's thumbnail moved from height $1 to $y on screen as rows came in above it ($(read_done) read)"
}

step "set-up"
require_tools
start_display
mkdir -p "$first" "$second"
# Named to come first in the list, above the second album's first files.
"$tool" photo "$first/0red.jpg" 400 300 220 30 30 &&
    "$tool" photo "$first/0green.jpg" 400 300 30 200 30 &&
    "$tool" photo "$first/0blue.jpg" 400 300 40 60 220 &&
    "$tool" photo "$work/small.jpg" 64 48 128 128 128 || fail "cannot make a photo"
# Grey ones before the coloured, so that rows show above the red photo.
(cd "$first" && seq -f '0a%02g.jpg' 1 6 | xargs sh -c 'tee "$@" <"$0" >/dev/null' "$work/small.jpg") ||
    fail "cannot copy the grey photos of the first album"
# The second album: small grey photos, written by one process.
(cd "$second" && seq -f 'a%05g.jpg' 1 "$count" | xargs sh -c 'tee "$@" <"$0" >/dev/null' "$work/small.jpg") ||
    fail "cannot copy the photos of the second album"
[ "$(find "$second" -name '*.jpg' | wc -l)" = "$count" ] || fail "the second album lacks photos"
write_settings "$first"
start_program

step "first album read"
add_stored_album 9
read -r wx wy ww wh < <(window_area "$(main_window)")
red=$(sql "select id from FileInfo where name='0red.jpg'")
green=$(sql "select id from FileInfo where name='0green.jpg'")

step "second album added"
focus_main
keys ctrl+b
wait_for 20 "folder chooser" window_exists '^Choose folder$'
sleep 1  # its folder list fills
keys ctrl+l
sleep 0.5
xdotool type --delay 30 "$second"
sleep 0.5
keys Return
wait_for 20 "folder chooser closed" no_window '^Choose folder$'
wait_for 60 "the second album being read" reading
# Adding the album gives the view a new list, which starts at its top: the
# photos that come in above the red one are fed only once that list shows it.
wait_for 30 "red thumbnail beside the second album" "$tool" color 220 30 30
feed_album &
feed_pid=$!
background_pids+=("$feed_pid")

step "click a photo while it is read"
click_photo red "220 30 30" "$red"
panel_x=$((wx + ww * 11 / 20))
panel_has() { screen_has_text "$1" "$panel_x" "$wy" $((wx + ww - panel_x)) 120; }
wait_for 20 "the red photo on the property panel" panel_has "File '0red.jpg'"
read_goes_on || fail "the read ended before the watch began"
read -r _ red_y < <("$tool" color 220 30 30) || fail "no red thumbnail after the click"
red_y0=$red_y
shot "chosen-before-rows-above"

step "the selection and the place hold while the album is read"
done_at_click=$(read_done)
above_at_click=$(sql "select count(*) from FileInfo where name < '0'")
watched_from=$SECONDS
checks=0
while ((SECONDS - watched_from < 15 || checks < 3)); do
    selected=$(sql "select group_concat(fileId) from FileSelect")
    [ "$selected" = "$red" ] ||
        fail "FileSelect holds '$selected' instead of red's id $red after $((SECONDS - watched_from)) s of reading ($(read_done) read)"
    # The header names the one file selected ("For 0 files" when none is).
    panel_has "File '0red.jpg'" || fail "the property panel does not show red.jpg after $((SECONDS - watched_from)) s of reading"
    red_stays_at "$red_y0"
    checks=$((checks + 1))
    sleep 0.5
done
# The view followed reads meanwhile: files were read while it was watched.
done_now=$(read_done)
((done_now > done_at_click)) || fail "no file was read while the selection was watched"
(($(sql "select count(*) from FileInfo where name < '0'") > above_at_click)) ||
    fail "no photo came in above the red one while it was watched"
echo "$name: $checks checks, $((done_now - done_at_click)) files read meanwhile, $(queued) still queued"
# The chosen photo still shows its selection: the frame's colour next to it.
shot "kept-while-reading"
read_goes_on || fail "the read ended before the screenshot"

step "another click while it is read"
touch "$feed_below"
sleep 1  # a batch named to come above may still be on its way
click_photo green "30 200 30" "$green"
sleep 3
sql_is "select group_concat(fileId) from FileSelect" "$green" || fail "the second choice was dropped"
panel_has "For 0 files" && fail "the property panel says 'For 0 files' after the second click"
panel_has "File '0green.jpg'" || fail "the property panel does not show green.jpg"
read_goes_on || fail "the read ended before the second choice was checked"
touch "$feed_stop"
wait "$feed_pid" || fail "cannot copy more photos into the second album"

step "end"
end_program 60
echo "$name: passed"
