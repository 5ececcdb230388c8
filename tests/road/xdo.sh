# Driving the real program in a private X display: bounded waits, what is on
# the screen, keys and clicks by xdotool, the display with its window manager.
#
# Sourced; the caller defines fail, and sets tool (the screen tool), work (a
# scratch folder) and app_pid (the running program, or empty). wait_poll is
# the wait's poll interval (0.2 s when unset).

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local timeout=$1 what=$2
    shift 2
    local end=$((SECONDS + timeout))
    until "$@" >/dev/null 2>&1; do
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            fail "the program ended while waiting for $what"
        fi
        ((SECONDS >= end)) && fail "no $what after ${timeout}s"
        sleep "${wait_poll:-0.2}"
    done
}

screen_has_text() { "$tool" text "$@" >/dev/null; }
window_exists() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Centre of a text on the screen ("x y"), for a click.
text_centre() {
    local found
    found=$("$tool" text "$@") || return 1
    set -- $found
    echo "$(($1 + $3 / 2)) $(($2 + $4 / 2))"
}

# (No --sync: it waits forever when the pointer is already there.)
click_at() { xdotool mousemove "$1" "$2" sleep 0.15 click 1; }
keys() { xdotool key --clearmodifiers "$@"; }

# "x y w h" of a window's inside on the screen.
window_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}

# The thumbnails of the red and the green photo (220 30 30 and 30 200 30),
# once drawn: leaves their centres in rx ry and gx gy.
find_red_green() {
    wait_for 60 "red thumbnail" "$tool" color 220 30 30
    wait_for 60 "green thumbnail" "$tool" color 30 200 30
    read -r rx ry < <("$tool" color 220 30 30)
    read -r gx gy < <("$tool" color 30 200 30)
}

main_window() { xdotool search --onlyvisible --name '^Vistrel$' | head -n 1; }

# A click on the main window's status line: the keyboard goes to the program.
# Leaves the window's area in wx wy ww wh.
focus_main() {
    local id
    id=$(main_window) || fail "no main window"
    read -r wx wy ww wh < <(window_area "$id")
    xdotool mousemove $((wx + ww / 2)) $((wy + wh - 8)) sleep 0.15 click 1
    wait_for 10 "keyboard focus on the main window" sh -c '[ "$(xdotool getwindowfocus getwindowname)" = Vistrel ]'
    sleep 0.3  # the toolkit takes the focus-in event
}

start_display() {
    local fifo=$work/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number
    if ! read -r -t 20 number <"$fifo"; then
        fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    fi
    export DISPLAY=:$number
    # The desktop's usual bindings; the main window where the program puts
    # it (its stored place), as a desktop that honours it does.
    local rule='<application title="Vistrel" type="normal"><position force="yes"><x>0</x><y>0</y></position></application>'
    sed "s|^<applications>|<applications>$rule|" /etc/xdg/openbox/rc.xml >"$work/openbox.xml"
    openbox --sm-disable --config-file "$work/openbox.xml" >"$work/wm.log" 2>&1 &
    wm_pid=$!
    wait_for 20 "window manager" xprop -root _NET_SUPPORTING_WM_CHECK
}

# The property grid's Title row, scrolled into view with the wheel and
# clicked, then its button strip's "E" (at the right end of the value cell,
# in the buttons' smaller font) found: leaves the row's centre in tx ty and
# the button's in ex ey.
find_title_edit() {
    read -r wx wy ww wh < <(window_area "$(main_window)")
    local px grid_x=$((wx + ww * 3 / 4)) title_at= i
    read -r px _ < <("$tool" text "Meta Data") || fail "no Meta Data page"
    for ((i = 0; i < 12; ++i)); do
        title_at=$(text_centre "Title" $((px - 40)) $((wy + 100)) 200 $((wh - 130))) && break
        xdotool mousemove "$grid_x" $((wy + wh / 2)) sleep 0.1 click 5 click 5 click 5
        sleep 0.3
    done
    [ -n "$title_at" ] || fail "no Title row in the property grid"
    read -r tx ty <<<"$title_at"
    click_at "$tx" "$ty"
    wait_for 10 "the Title row's E button" title_edit_button
    read -r ex ey < <(title_edit_button)
}

title_edit_button() { row_button E; }

# Four photos in DIR, red, green, blue and yellow, each in a colour of its
# own so that its thumbnail can be found.
make_four_photos() {
    local i names=(red green blue yellow) colours=("220 30 30" "30 200 30" "40 60 220" "230 210 20")
    for i in 0 1 2 3; do
        "$tool" photo "$1/${names[$i]}.jpg" 400 300 ${colours[$i]} || fail "cannot make a photo"
    done
}

# In the report view of the four photos: all of them selected from red.jpg's
# row and given the title TEXT through the Title row's Edit; waits for the
# four pending titles.
title_the_four_photos() {
    STEP="a title for the four photos"
    read -r rx ry < <(text_centre red.jpg $((wx + 150)) $((wy + 80)) $((ww / 2 - 150)) $((wh - 120)))
    click_at "$rx" "$ry"
    keys ctrl+a
    wait_for 20 "'For 4 files' on the property panel" screen_has_text "For 4 files"
    find_title_edit
    click_at "$ex" "$ey"
    wait_for 20 "text dialog" window_exists '^Edit$'
    xdotool type --delay 20 "$1"
    keys Return
    wait_for 20 "text dialog closed" no_window '^Edit$'
    wait_for 20 "the pending title of the four photos" sql_is "select count(*) from FileChange where typeId = 43" 4
}

# The centre of a letter of the row's button strip (V, E, R or D), after
# find_title_edit.
row_button() {
    local size
    for size in "" 8 7; do
        VISTREL_SCREEN_FONT_SIZE=$size text_centre "$1" $((wx + ww - 120)) $((ty - 12)) 120 24 && return 0
    done
    return 1
}
