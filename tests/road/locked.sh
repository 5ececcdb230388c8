#!/bin/bash
# The real program while another program (the sqlite3 shell) holds the
# catalog's write lock until the test lets it go: a click on a photo and the
# Title row's E button get their answer after one busy wait, the user reads
# one message that names the catalog and no SQL, an edit made meanwhile is
# refused whole and says so, and the selection and an edit made after the
# release reach the catalog. Every bound runs from the user's action to the
# program's answer, with room for a loaded machine.
#
# Arguments: VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=locked
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos

step() { STEP=$1; echo "$name: step $STEP"; }
# The GUI log's dialogs ("Vistrel Warning", "Vistrel Error", ...).
message_windows() { xdotool search --onlyvisible --name '^Vistrel (Warning|Error|Information|Message)' 2>/dev/null; }
message_shown() { [ -n "$(message_windows)" ]; }
no_message() { [ -z "$(message_windows)" ]; }
seen_messages=$work/messages
touch "$seen_messages"
note_messages() { message_windows >>"$seen_messages"; }
now_ms() { date +%s%3N; }

step "set-up"
require_tools
start_display
mkdir -p "$photos"
"$tool" photo "$photos/red.jpg" 400 300 220 30 30 || fail "cannot make a photo"
"$tool" photo "$photos/green.jpg" 400 300 30 200 30 || fail "cannot make a photo"
exiftool -q -overwrite_original -Make=Canon "$photos/red.jpg" "$photos/green.jpg" || fail "exiftool cannot tag"
write_settings "$photos"
start_program

step "album read"
add_stored_album 2
click_at "$rx" "$ry"
red=$(sql "select id from FileInfo where name='red.jpg'")
green=$(sql "select id from FileInfo where name='green.jpg'")
wait_for 20 "red published as the selection" sql_is "select group_concat(fileId) from FileSelect" "$red"
find_title_edit

step "lock"
hold_catalog

step "click a photo while locked"
click_at "$gx" "$gy"
clicked_at=$(now_ms)
# The selection's publish waits once (5 s), then the user hears of the lock.
wait_for 40 "the message about the locked catalog" message_shown
echo "$name: message $(($(now_ms) - clicked_at)) ms after the click"
note_messages
read -r mx my mw mh < <(window_area "$(message_windows | head -n 1)")
in_message() { screen_has_text "$1" "$mx" "$my" "$mw" "$mh"; }
# Drawn in its own time on a loaded machine; then the whole text is there.
wait_for 30 "'another program' in the message" in_message "another program"
shot "1-message"
in_message "Vistrel.db" || fail "the message does not name the catalog"
# One message: no details of others below it.
in_message "Details" && fail "the dialog holds more than one message"
for internal in SQLITE FileSelect DeleteTable PickTask "database is locked"; do
    in_message "$internal" && fail "the dialog shows '$internal'"
done
keys Return
wait_for 20 "the message closed" no_message
sql_is "select group_concat(fileId) from FileSelect" "$red" || fail "the selection changed in the held catalog"

step "E while locked"
pressed_at=$(now_ms)
click_at "$ex" "$ey"
wait_for 30 "text dialog" window_exists '^Edit$'
echo "$name: Edit dialog $(($(now_ms) - pressed_at)) ms after the click on E"
xdotool type --delay 20 "Locked title"
keys Return
entered_at=$(now_ms)
wait_for 30 "text dialog closed" no_window '^Edit$'
# The edit waits once (5 s), then is refused in the user's words.
wait_for 40 "the message about the refused change" message_shown
echo "$name: refusal $(($(now_ms) - entered_at)) ms after Enter"
refused=$(message_windows | head -n 1)
grep -qx "$refused" "$seen_messages" && fail "the first message is still open"
note_messages
read -r mx my mw mh < <(window_area "$refused")
wait_for 30 "'was not made' in the refusal" in_message "was not made"
shot "2-refused"
for internal in Vistrel.db SQLITE FileChange SetTextInSelection "database is locked"; do
    in_message "$internal" && fail "the refusal shows '$internal'"
done
keys Return
wait_for 20 "the refusal closed" no_message
sql_is "select count(*) from FileChange" 0 || fail "the refused edit left pending changes"
sql_is "select count(*) from FileProperty where value='Locked title'" 0 || fail "the refused edit left its title"

step "release"
# Still locked, for more than another busy wait: no further message comes.
quiet_until=$(($(now_ms) + 8000))
while (($(now_ms) < quiet_until)); do
    note_messages
    sleep 0.3
done
release_catalog
wait_for 40 "green published as the selection after the release" sql_is \
    "select group_concat(fileId) from FileSelect" "$green"
note_messages
count=$(sort -u "$seen_messages" | grep -c .)
[ "$count" = 2 ] || fail "$count message windows during the lock, not the notice and the refusal"

step "edit after the release"
find_title_edit
click_at "$ex" "$ey"
wait_for 20 "text dialog" window_exists '^Edit$'
xdotool type --delay 20 "After lock"
keys Return
wait_for 20 "text dialog closed" no_window '^Edit$'
wait_for 20 "the pending title of green" sql_is \
    "select group_concat(fileId) from FileChange join FileInfo on FileInfo.id=fileId where typeId=(select typeId from FileProperty where value='After lock')" \
    "$green"
sql_is "select group_concat(fileId) from FileProperty where value='After lock'" "$green" ||
    fail "the title is not on green alone"
note_messages
count=$(sort -u "$seen_messages" | grep -c .)
[ "$count" = 2 ] || fail "$count message windows in all"
grep -q "SQLITE_BUSY" "$log" || fail "standard error lacks the details of the lock"
shot "3-edited"
echo "$name: passed"
