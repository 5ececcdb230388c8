#!/usr/bin/env bash
# The preferences dialog by keyboard alone, in the real program with a window
# manager: it opens with the page tree framed in the highlight colour, Down
# chooses a page, Tab frames the value list, Delete there removes the chosen
# pattern, typing after the Delete button greyed out goes into the field,
# Enter there adds (the dialog stays), and OK (Alt+O) adds what is still
# typed; Vistrel.conf holds it all.
#
#   prefs.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=prefs
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
# Whether the dialog shows the text (in the part of it above y, when given).
dialog_has() {
    local h=$dh
    [ -n "${2:-}" ] && h=$(($2 - dy))
    screen_has_text "$1" "$dx" "$dy" "$dw" "$h"
}
dialog_lacks() { ! dialog_has "$@"; }

# Whether the highlight-coloured frame in the dialog holds the point $1 $2
# and not the point $3 $4.
framed() {
    local box bx by bw bh
    box=$("$tool" box $hr $hg $hb "$dx" "$dy" "$dw" "$dh") || return 1
    read -r bx by bw bh <<<"$box"
    ((bh > 60)) || return 1
    (($1 >= bx && $1 < bx + bw && $2 >= by && $2 < by + bh)) || return 1
    ! (($3 >= bx && $3 < bx + bw && $4 >= by && $4 < by + bh))
}
# Whether the button's label ($1) is drawn in the text colour rather than
# greyed out (the theme's two colours, its ink against theirs).
button_enabled() {
    local x y w h dark grey
    read -r x y w h < <("$tool" text "$1" "$dx" "$dy" "$dw" "$dh") || return 1
    dark=$("$tool" count 46 52 54 "$x" "$y" "$w" "$h")
    grey=$("$tool" count 139 142 143 "$x" "$y" "$w" "$h")
    ((dark > grey))
}
button_greyed() { ! button_enabled "$@"; }

# The centre of a text in the dialog, into the named variables.
centre_of() {
    local at
    at=$(text_centre "$1" "$dx" "$dy" "$dw" "$dh") || fail "no '$1' in the dialog"
    read -r "$2" "$3" <<<"$at"
}

require_tools
start_display
write_settings
start_program

STEP="Ctrl+P opens Preferences with the page tree framed"
focus_main
press_for 3 ctrl+p "Preferences" window_exists '^Preferences$'
read -r dx dy dw dh < <(window_area "$(xdotool search --onlyvisible --name '^Preferences$' | head -n 1)")
read -r hr hg hb < <("$tool" highlight)
wait_for 20 "the General page" dialog_has "Hierarchical keyword delimiter"
centre_of "File Types" tx ty
centre_of "Hierarchical keyword delimiter" px py
wait_for 10 "the frame on the page tree" framed "$tx" "$ty" "$px" "$py"
shot "open"
button_enabled Cancel || fail "the theme's text colour is not the one looked for"

STEP="Down twice chooses File Types"
keys Down Down
wait_for 10 "the File Types page after Down Down" dialog_has "*.ARW"
centre_of "*.ARW" lx ly

STEP="Tab frames the pattern list"
keys Tab
wait_for 10 "the frame on the pattern list" framed "$lx" "$ly" "$tx" "$ty"
shot "tab"

STEP="End and Delete in the list remove the last pattern"
dialog_has "*.X3F" || fail "no *.X3F in the list"
keys End
wait_for 10 "Delete enabled for the last pattern" button_enabled Delete
keys Delete
wait_for 10 "*.X3F gone from the list" dialog_lacks "*.X3F"
dialog_has "*.TIFF" || fail "Delete took more than the chosen pattern"

STEP="the Delete button greys out, and what is typed next goes into the field"
keys Home
wait_for 10 "Delete enabled for the first pattern" button_enabled Delete
keys Tab
sleep 0.3
keys space
wait_for 10 "*.3FR gone from the list" dialog_lacks "*.3FR"
wait_for 10 "Delete greyed out" button_greyed Delete
xdotool type --delay 60 "*.webp"
sleep 0.3
keys Return
wait_for 10 "*.WEBP in the list" dialog_has "*.WEBP"
window_exists '^Preferences$' || fail "Enter closed the dialog"
dialog_has "*.ARW" || fail "the page changed: the typing went to the page tree"
shot "webp-added"

STEP="back to the page tree, Down to ISO"
for ((i = 0; i < 4; ++i)); do
    framed "$tx" "$ty" "$lx" "$ly" && break
    keys shift+Tab
    sleep 0.5
done
framed "$tx" "$ty" "$lx" "$ly" || fail "Shift+Tab does not reach the page tree"
keys Down Down Down Down
wait_for 10 "the ISO page" dialog_has "12800"
wait_for 10 "Delete greyed out on the ISO page" button_greyed Delete

STEP="300 typed into the field and Enter: added, the dialog stays"
keys Tab Tab
sleep 0.3
xdotool type --delay 60 "300"
sleep 0.3
keys Return
centre_of "Add" _ ay
wait_for 10 "300 in the ISO list" dialog_has "300" $((ay - 20))
window_exists '^Preferences$' || fail "Enter closed the dialog"

STEP="250 typed and OK: the typed value is added too"
keys ctrl+a
xdotool type --delay 60 "250"
sleep 0.3
keys alt+o
wait_for 20 "Preferences closed by OK" no_window '^Preferences$'
wait_for 10 "the ISO boundaries in Vistrel.conf" test "$(stored_iso)" = "100,200,250,300,400,800,1600,3200,6400,12800"
exts=$(conf_value preferences/extensions exts)
case ";$exts;" in *";*.WEBP;"*) ;; *) fail "no *.WEBP in the stored patterns: $exts" ;; esac
case ";$exts;" in *";*.X3F;"* | *";*.3FR;"*) fail "a deleted pattern is stored: $exts" ;; esac
case ";$exts;" in *";*.TIFF;"*) ;; *) fail "*.TIFF went: $exts" ;; esac

STEP="end"
end_program
