#!/bin/bash
# The real program while another program (the sqlite3 shell) holds the
# catalog's write lock for 20 s: a click on a photo and the Title row's E
# button get their answer after at most one busy wait, the user reads one
# message that names the catalog and no SQL, an edit made meanwhile is
# refused whole and says so, and the selection and an edit made after the
# release reach the catalog.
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
find_red_green
click_at "$rx" "$ry"
red=$(sql "select id from FileInfo where name='red.jpg'")
green=$(sql "select id from FileInfo where name='green.jpg'")
wait_for 20 "red published as the selection" sql_is "select group_concat(fileId) from FileSelect" "$red"
find_title_edit

step "lock"
lock_dir=$work/lock
mkdir -p "$lock_dir"
# The shell holds the lock for 20 s from the moment it has it.
(
    printf 'begin immediate;\ninsert into FileSelect (fileId) select 0 where 0;\n'
    printf ".shell touch '%s/locked'\n.shell sleep 20\ncommit;\n" "$lock_dir"
) | sqlite3 -bail "$catalog" >"$work/sqlite3.log" 2>&1 &
wait_for 20 "the shell's lock" test -e "$lock_dir/locked"
locked_at=$(now_ms)

step "click a photo while locked"
click_at "$gx" "$gy"
clicked_at=$(now_ms)
# The selection's publish waits once, then the user hears of the lock.
wait_for 12 "the message about the locked catalog" message_shown
message_after=$(($(now_ms) - clicked_at))
echo "$name: message ${message_after} ms after the click"
((message_after < 8000)) || fail "the message came ${message_after} ms after the click"
note_messages
sleep 0.5
shot "1-message"
read -r mx my mw mh < <(window_area "$(message_windows | head -n 1)")
in_message() { screen_has_text "$1" "$mx" "$my" "$mw" "$mh"; }
in_message "another program" || fail "the message does not say another program holds the catalog"
in_message "Vistrel.db" || fail "the message does not name the catalog"
# One message: no details of others below it.
in_message "Details" && fail "the dialog holds more than one message"
for internal in SQLITE FileSelect DeleteTable PickTask "database is locked"; do
    in_message "$internal" && fail "the dialog shows '$internal'"
done
keys Return
wait_for 10 "the message closed" no_message

step "E while locked"
pressed_at=$(now_ms)
click_at "$ex" "$ey"
wait_for 10 "text dialog" window_exists '^Edit$'
answer=$(($(now_ms) - pressed_at))
echo "$name: Edit dialog ${answer} ms after the click on E"
((answer < 6000)) || fail "the Edit dialog came ${answer} ms after the click"
xdotool type --delay 20 "Locked title"
keys Return
wait_for 10 "text dialog closed" no_window '^Edit$'
# The edit waits once, then is refused in the user's words.
wait_for 8 "the message about the refused change" message_shown
refused=$(message_windows | head -n 1)
grep -qx "$refused" "$seen_messages" && fail "the first message is still open"
note_messages
sleep 0.5
shot "2-refused"
read -r mx my mw mh < <(window_area "$refused")
in_message "was not made" || fail "the message does not say the change was not made"
for internal in Vistrel.db SQLITE FileChange SetTextInSelection "database is locked"; do
    in_message "$internal" && fail "the refusal shows '$internal'"
done
keys Return
wait_for 10 "the refusal closed" no_message
sql_is "select count(*) from FileChange" 0 || fail "the refused edit left pending changes"
sql_is "select count(*) from FileProperty where value='Locked title'" 0 || fail "the refused edit left its title"

step "release"
# Until the shell lets go: no second message, the window answers.
while (($(now_ms) - locked_at < 21000)); do
    note_messages
    sleep 0.3
done
wait_for 20 "the lock released" sqlite3 "$catalog" "begin immediate; rollback;"
wait_for 20 "green published as the selection after the release" sql_is \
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
