#!/usr/bin/env bash
# What a user meets on the first days with the real program, in a private X
# display with a window manager, driven by real keys:
#   chooser  the first Add Album (no folder stored yet) answered by typing a path
#   help     F1 without any browser: one message, the program's own
#   splash   a start waiting for a locked catalog shows the splash's picture
#   copies   one copy per HOME: another HOME runs its own, the same HOME is refused
#
#   firstuse.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR SOURCE_DIR CASE
set -uo pipefail

source_dir=$4
case=$5
name=firstuse-$case
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
# Copies started besides app_pid end with the test too.
more_pids=
trap 'for pid in $more_pids; do kill -KILL "$pid" 2>/dev/null; done; cleanup' EXIT

sql() { sqlite3 -batch -noheader "file:$1?mode=ro" "$2" 2>/dev/null; }

# The program's visible windows besides its main window, one a line: id and
# title (a message box with the default caption has none).
other_windows() {
    local id main
    main=$(xdotool search --onlyvisible --name '^Vistrel$' 2>/dev/null | head -n 1)
    for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
        [ "$id" = "$main" ] || echo "$id '$(xdotool getwindowname "$id" 2>/dev/null)'"
    done
}
window_count() { [ "$(other_windows | wc -l)" -eq "$1" ]; }

# Gtk-CRITICAL, Gtk-WARNING and pixman lines in the program's output.
no_toolkit_warnings() {
    if cat "$log" "$work/refused.log" 2>/dev/null | grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman' >&2; then
        fail "the toolkit warned (above)"
    fi
}

require_tools
start_display

case $case in
chooser)
    # A first start: nothing stored, no folder ever chosen.
    album="$work/albums/First trip"
    mkdir -p "$album"
    "$tool" photo "$album/red.jpg" 200 150 220 30 30 || fail "cannot make a photo"
    STEP="first start"
    start_program
    STEP="Add Album opens the chooser"
    focus_main
    keys ctrl+b
    wait_for 20 "the folder chooser" window_exists '^Choose folder$'
    sleep 1  # its folder list fills
    shot "chooser"
    STEP="a path typed into the chooser's location box"
    keys ctrl+l
    sleep 0.5
    xdotool type --delay 30 "$album"
    sleep 0.5
    keys Return
    wait_for 20 "the folder chooser closed by Enter" no_window '^Choose folder$'
    album_rows() { [ "$(sql "$catalog" "select count(*) from FolderList where fullName = '$album'")" = 1 ]; }
    photo_rows() { [ "$(sql "$catalog" "select count(*) from FileInfo where name = 'red.jpg'")" = 1 ]; }
    wait_for 30 "the album in the catalog" album_rows
    wait_for 60 "the photo read" photo_rows
    # The next Add Album opens where this one chose.
    stored=$(sed -n 's/^addfolder=//p' "$XDG_CONFIG_HOME/Vistrel/Vistrel.conf" 2>/dev/null)
    [ "${stored%/}" = "$album" ] || fail "the chosen folder is not stored: '$stored'"
    end_program
    ;;
help)
    # No launcher on the program's PATH (only exiftool, which the program
    # needs), no BROWSER: the desktop's entries name programs it cannot find.
    mkdir -p "$work/bin"
    ln -s "$(command -v exiftool)" "$work/bin/exiftool"
    STEP="start without a browser"
    (
        unset BROWSER
        export PATH=$work/bin
        exec "$app" >>"$log" 2>&1
    ) &
    app_pid=$!
    wait_for 60 "main window titled Vistrel" window_exists '^Vistrel$'
    wait_for 30 "album tree root" screen_has_text "All ("
    STEP="F1"
    focus_main
    keys F1
    some_box() { ! window_count 0; }
    wait_for 20 "a message" some_box
    # The toolkit's log shows its box when the program is next idle, which
    # the open message box's loop is.
    sleep 2
    shot "help"
    window_count 1 || fail "more than one box is shown: $(other_windows | tr '\n' ' ')"
    screen_has_text "Failed to open file in web browser." || fail "the box is not the program's message"
    keys Return
    wait_for 20 "the message closed" window_count 0
    sleep 2
    window_count 0 || fail "another box came after the message: $(other_windows | tr '\n' '|')"
    # The launcher's own failure is for standard error.
    grep -q 'xdg-open could not be started' "$log" || fail "the launcher's failure is not on standard error"
    end_program
    ;;
splash)
    # Another program holds the catalog's write lock while the program starts.
    # The start waits for the lock once (5 s), then gives up. The screen is
    # watched from before the start, so the screen tool's own start takes
    # nothing off that wait, and the tool lets the lock go the moment it
    # sees the splash's picture. A machine too busy to show and see the
    # splash within the wait gets the lock's message instead: that start is
    # ended and made again.
    splash_window() {
        local id
        for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
            read -r sx sy sw sh < <(window_area "$id")
            ((sw >= 480 && sw <= 484 && sh >= 300 && sh <= 304)) && return 0
        done
        return 1
    }
    lock_told() { grep -q "is locked by another program" "$log"; }
    started_or_told() { lock_told || window_exists '^Vistrel$'; }
    screen=$work/splash-screen.png
    for attempt in 1 2 3; do
        STEP="start on a locked catalog (attempt $attempt)"
        : >"$log"
        rm -f "$work/splash-at" "$work/await.out" "$screen"
        hold_catalog
        "$tool" await "$source_dir/resources/splash.jpg" "$work/splash-at" 60 "$screen" "$lock_dir/release" \
            >"$work/await.out" 2>&1 &
        await_pid=$!
        more_pids=$await_pid
        wait_for 60 "the screen watched" grep -qx ready "$work/await.out"
        "$app" >>"$log" 2>&1 &
        app_pid=$!
        wait_poll=0.05 wait_for 30 "the splash window" splash_window
        echo "$sx $sy" >"$work/splash-at"
        wait "$await_pid" || fail "the splash does not show its picture: $(cat "$work/await.out")"
        more_pids=
        STEP="the lock released (attempt $attempt)"
        release_catalog
        echo "$name: the splash differs from its picture by $(tail -n 1 "$work/await.out")"
        wait_for 60 "main window titled Vistrel, or the lock's message" started_or_told
        lock_told || break
        echo "$name: the wait for the lock ran out before the splash was seen; starting again"
        kill -KILL "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
        app_pid=
        wait_for 30 "the lock's message gone" no_window '^Vistrel$'
    done
    lock_told && fail "every start's wait for the lock ran out before the splash was seen"
    VISTREL_SCREEN_IMAGE=$screen "$tool" shot "$shots/$name-splash.png" "$sx" "$sy" "$sw" "$sh"
    end_program
    ;;
copies)
    # A second HOME: its own settings, catalog and lock file.
    first_home=$HOME
    other=$work/other
    mkdir -p "$other/.config/Vistrel" "$other/.local/share" "$other/.cache"
    STEP="the first copy"
    start_program
    first_pid=$app_pid
    more_pids=$first_pid
    STEP="a copy under another HOME"
    HOME=$other XDG_CONFIG_HOME=$other/.config XDG_DATA_HOME=$other/.local/share XDG_CACHE_HOME=$other/.cache \
        "$app" >>"$log" 2>&1 &
    app_pid=$!
    main_windows() { [ "$(xdotool search --onlyvisible --name '^Vistrel$' 2>/dev/null | wc -l)" -eq "$1" ]; }
    wait_for 60 "two main windows" main_windows 2
    wait_for 30 "the other HOME's catalog" test -s "$other/.local/share/Vistrel/Vistrel.db"
    shot "two-copies"
    for home in "$first_home" "$other"; do
        [ -s "$home/$(basename "$app")-$(id -un)" ] || fail "no lock file in $home: $(ls -a "$home")"
    done
    end_program
    app_pid=$first_pid
    STEP="a second copy under the same HOME"
    HOME=$first_home "$app" >>"$work/refused.log" 2>&1 &
    refused_pid=$!
    more_pids="$first_pid $refused_pid"
    wait_for 30 "the refusal" screen_has_text "Another program instance is already running, aborting."
    shot "refused"
    keys Return
    end=$((SECONDS + 20))
    while kill -0 "$refused_pid" 2>/dev/null; do
        ((SECONDS >= end)) && fail "the refused copy did not end"
        sleep 0.2
    done
    # The server takes the ended copy's windows down on its own time.
    wait_for 10 "the first copy's window alone" main_windows 1
    end_program
    # What the README tells the user is what the steps above saw.
    grep -q '^- One copy runs per HOME' "$source_dir/README.md" ||
        fail "README.md does not say that one copy runs per HOME"
    ;;
*)
    fail "unknown case $case"
    ;;
esac
no_toolkit_warnings
echo "$name: passed"
