#!/usr/bin/env bash
# Changes on disk while another program (the sqlite3 shell) holds the
# catalog of the running program for longer than its busy wait: a photo
# deleted, one overwritten by another camera's, one copied in and a folder
# with pending edits renamed, each under a lock of its own. Once the catalog
# is free the watcher catches up: after the program ends its catalog equals
# the disk and the edits are pending under the folder's new name. The program
# does not spin meanwhile.
#
#   watch.sh VISTREL SCREEN_TOOL SCREENSHOT_DIR
set -uo pipefail

name=watch
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
photos=$work/photos
card=$work/card


# The program's own processor time so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
ticks=$(getconf CLK_TCK)
held_seconds=8
changed() { ! sql_is "$held_check" "$held_value"; }

# change WHAT COMMAND...: the command run while the catalog is held, for at
# least held_seconds (past the program's five-second busy wait) and until the
# test lets it go; the catalog is read while it is held, and once more when
# the change has reached it, before the next change.
change() {
    local what=$1
    shift
    STEP="$what, the catalog held"
    echo "watch: step $STEP"
    hold_catalog
    "$@" || fail "cannot change the disk: $*"
    sleep "$held_seconds"
    sql_is "$held_check" "$held_value" || fail "the catalog changed while held: $held_check"
    release_catalog
    wait_for 60 "the change in the catalog after the release" changed
}

STEP="set-up"
require_tools
start_display
mkdir -p "$photos/trip" "$card"
"$tool" photo "$photos/red.jpg" 400 300 220 30 30 &&
    "$tool" photo "$photos/green.jpg" 400 300 30 200 30 &&
    "$tool" photo "$photos/trip/blue.jpg" 400 300 40 60 220 &&
    "$tool" photo "$photos/trip/yellow.jpg" 400 300 230 210 20 &&
    "$tool" photo "$card/nikon.jpg" 400 300 200 200 200 &&
    "$tool" photo "$card/sony.jpg" 400 300 20 20 20 || fail "cannot make a photo"
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 5D" "$photos/red.jpg" "$photos/green.jpg" \
    "$photos/trip/blue.jpg" "$photos/trip/yellow.jpg" || fail "exiftool cannot tag the photos"
exiftool -q -overwrite_original -Make=NIKON "-Model=NIKON D750" "$card/nikon.jpg" &&
    exiftool -q -overwrite_original -Make=SONY "-Model=ILCE-7M3" "$card/sony.jpg" || fail "exiftool cannot tag the photos"
write_settings "$photos"

# The user answers the program's error windows (the catalog was locked) with
# OK, until none comes for five seconds: a message still waiting would come
# up after SIGTERM, when no one is left to answer it.
answer_errors() {
    local quiet=0 id
    local end=$((SECONDS + 60))
    while ((quiet < 25)); do
        ((SECONDS < end)) || fail "error windows kept coming for 60s"
        id=$(xdotool search --onlyvisible --name '^Vistrel Error$' 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            quiet=0
            xdotool windowactivate "$id" 2>/dev/null
            sleep 0.3
            keys Return
        else
            quiet=$((quiet + 1))
        fi
        sleep 0.2
    done
}

STEP="first run: the album"
echo "watch: step $STEP"
start_program
focus_main
# A loaded machine gets 15 s to answer before the key counts as missed.
for ((i = 0; i < 3; ++i)); do
    keys ctrl+b
    for ((j = 0; j < 75; ++j)); do
        window_exists '^Choose.folder$' && break 2
        sleep 0.2
    done
done
window_exists '^Choose.folder$' || fail "no folder chooser after pressing ctrl+b 3 times"
keys Return
wait_for 20 "folder chooser closed" no_window '^Choose folder$'
wait_for 60 "four read photos" sql_is \
    "select count(distinct fileId) from FileProperty join FileInfo on FileInfo.id = fileId where typeId = 39" 4
end_program 60
# Two edits pending in the folder that will be renamed.
sqlite3 "$catalog" "insert into FileChange (fileId, typeId) select id, 43 from FileInfo where name in ('blue.jpg', 'yellow.jpg');" ||
    fail "cannot add the pending edits"
sql_is "select count(*) from FileChange" 2 || fail "no pending edits"
trip_id=$(sql "select id from FolderList where fullName = '$photos/trip'")
[ -n "$trip_id" ] || fail "the folder trip is not catalogued"

STEP="second run: started"
echo "watch: step $STEP"
start_program
read -r wx wy ww wh < <(window_area "$(main_window)")
wait_for 30 "nothing to read on the status line" \
    screen_has_text "Read:, 0 remaining, 0 done, 0 failed" "$wx" $((wy + wh - 40)) "$ww" 40
sleep 2 # the start's synchronisation has ended
cpu_before=$(cpu_ticks)
started=$SECONDS

held_check="select count(*) from FileInfo where name = 'red.jpg'" held_value=1
change "a photo deleted" rm "$photos/red.jpg"
held_check="select count(*) from FileProperty join FileInfo on FileInfo.id = fileId where name = 'green.jpg' and value = 'NIKON'"
held_value=0
change "a photo overwritten by another camera's" cp "$card/nikon.jpg" "$photos/green.jpg"
held_check="select count(*) from FileInfo where name = 'copied.jpg'" held_value=0
change "a photo copied in" cp "$card/sony.jpg" "$photos/copied.jpg"
held_check="select count(*) from FolderList where fullName = '$photos/trip'" held_value=1
change "a folder with pending edits renamed" mv "$photos/trip" "$photos/holiday"
shot "after-the-locks"

STEP="the catalog free"
echo "watch: step $STEP"
# The busy waits sleep: over the four locks the program used far less
# processor time than the time they took.
used=$(($(cpu_ticks) - cpu_before))
((used * 2 < (SECONDS - started) * ticks)) ||
    fail "the program used ${used} ticks of processor time in $((SECONDS - started))s of locks"
# The photos on disk and in the catalog, each with its camera.
disk_photos() { (cd "$photos" && find . -name '*.jpg' | sed 's|^\./||' | LC_ALL=C sort); }
catalog_photos() {
    sql "select substr(path || '/' || name, length('$photos') + 2), ifnull((select value from FileProperty where fileId = FileInfo.id and typeId = 39), '') from FileInfo order by 1" |
        LC_ALL=C sort
}
expected_photos() {
    local f make
    for f in $(disk_photos); do
        make=$(exiftool -s3 -Make "$photos/$f")
        echo "$f|$make"
    done
}
expected_photos >"$work/expected" || fail "exiftool cannot read the photos"
caught_up() { catalog_photos | cmp -s - "$work/expected"; }
end=$((SECONDS + 60))
until caught_up; do
    ((SECONDS < end)) ||
        fail "the catalog's photos (name|make) are not the disk's after 60s: $(catalog_photos | diff "$work/expected" - | head -n 8)"
    sleep 0.5
done
disk_folders() { (cd "$photos" && find . -type d | sed 's|^\.||' | LC_ALL=C sort); }
catalog_folders() { sql "select substr(fullName, length('$photos') + 1) from FolderList where fullName like '$photos%' order by 1" | LC_ALL=C sort; }
folders_equal() { [ "$(catalog_folders)" = "$(disk_folders)" ]; }
wait_for 20 "the catalog's folders equal to the disk's" folders_equal
answer_errors
end_program 60

STEP="after the end"
echo "watch: step $STEP"
catalog_photos | cmp -s - "$work/expected" ||
    fail "the catalog's photos are not the disk's: $(catalog_photos | diff "$work/expected" - | head -n 8)"
[ "$(catalog_folders)" = "$(disk_folders)" ] ||
    fail "the catalog's folders are not the disk's: $(diff <(disk_folders) <(catalog_folders) | head -n 8)"
sql_is "select id from FolderList where fullName = '$photos/holiday'" "$trip_id" ||
    fail "the renamed folder is not the catalogued one"
sql_is "select group_concat(name) from (select name from FileChange join FileInfo on FileInfo.id = fileId where path = '$photos/holiday' and typeId = 43 order by name)" \
    "blue.jpg,yellow.jpg" || fail "the pending edits are not under the new name: $(sql 'select * from FileChange')"
sql_is "select count(*) from FileChange" 2 || fail "other pending edits: $(sql 'select * from FileChange')"
sql_is "select count(*) from FileRead" 0 || fail "reads left in the queue: $(sql 'select fullName from FileRead')"
if grep -E 'Gtk-CRITICAL|Gtk-WARNING|pixman|Invalid rectangle' "$log" >"$work/complained"; then
    fail "the toolkit complained: $(head -n 5 "$work/complained")"
fi

echo "watch: all steps passed"
