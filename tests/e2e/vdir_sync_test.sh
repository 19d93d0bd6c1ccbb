#!/usr/bin/env bash
# The events through a real CalDAV server: export --dir from directory A, a
# sync engine carries the files up to a CalDAV server of this test's own and
# down into a second folder, import --dir into directory B: B's event file is
# A's, byte for byte. Then a removed event leaves the server too, from either
# side, and a calendar program reads the folder.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"

require_ical
require_sync_peers

work=$(new_dir sync)
mkdir -p "$work/status" "$work/vdir-a" "$work/vdir-b"
start_radicale "$work"

cat > "$work/vdirsyncer.conf" << EOF
[general]
status_path = "$work/status/"

[pair up]
a = "folder_a"
b = "server"
collections = null

[pair down]
a = "folder_b"
b = "server"
collections = null

[storage folder_a]
type = "filesystem"
path = "$work/vdir-a/"
fileext = ".ics"

[storage folder_b]
type = "filesystem"
path = "$work/vdir-b/"
fileext = ".ics"

[storage server]
type = "caldav"
url = "http://127.0.0.1:$port/tester/tolvenar/"
username = "tester"
password = "secret"
EOF
sync_pair() {
  timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync "$1" > "$work/sync.log" 2>&1 || {
    fail "vdirsyncer sync $1"
    cat "$work/sync.log" >&2
  }
}
timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" discover > "$work/discover.log" 2>&1 < /dev/null ||
  fail "vdirsyncer discover: $(cat "$work/discover.log")"

# Nine events on nine days, February 29 and code page 437 text among them.
a=$(new_dir a)
b=$(new_dir b)
printf '%s\r\n' '1,"Dentist","me"' '60,"anniversary","Bob & Eve"' '183,"birthday","Ann"' \
  '184,"taxes",""' '185,"Party","at Dora'"'"'s, 8pm"' $'186,"birthday","Fr\x82d\x82ric"' \
  '188,"anniversary","Gus"' '300,"Call","Hal"' '366,"taxes","Ivy"' > "$a/TOLVENAR.DAT"

out=$(cd "$a" && "$ICAL_BIN" export --dir "$work/vdir-a")
expect_eq "export: status" 0 "$?"
expect_eq "export: counts" "Exported 9 events to $work/vdir-a: 9 written, 0 removed." "$out"
sync_pair up
sync_pair down
expect_eq "down: one file an event" 9 "$(ls "$work/vdir-b" | grep -c '\.ics$')"
out=$(cd "$b" && "$ICAL_BIN" import --dir "$work/vdir-b")
expect_eq "import: status" 0 "$?"
expect_eq "import: counts" "Added 9 events to TOLVENAR.DAT, skipped 0." "$out"
cmp -s "$a/TOLVENAR.DAT" "$b/TOLVENAR.DAT" || {
  fail "import: B's TOLVENAR.DAT is not A's"
  diff <(cat -v "$a/TOLVENAR.DAT") <(cat -v "$b/TOLVENAR.DAT") >&2
}

# An export of the same file changes no file, so the sync has nothing to do;
# an event removed from A leaves the server and the second folder.
out=$(cd "$a" && "$ICAL_BIN" export --dir "$work/vdir-a")
expect_eq "again: counts" "Exported 9 events to $work/vdir-a: 0 written, 0 removed." "$out"
grep -av '"Call"' "$a/TOLVENAR.DAT" > "$a/new" && mv "$a/new" "$a/TOLVENAR.DAT"
out=$(cd "$a" && "$ICAL_BIN" export --dir "$work/vdir-a")
expect_eq "removed: counts" "Exported 8 events to $work/vdir-a: 0 written, 1 removed." "$out"
sync_pair up
sync_pair down
expect_eq "removed: files below" 8 "$(ls "$work/vdir-b" | grep -c '\.ics$')"
out=$(cd "$b" && "$ICAL_BIN" import --dir "$work/vdir-b")
expect_eq "removed: import adds nothing" "Added 0 events to TOLVENAR.DAT, skipped 8." \
  "$(tail -n 1 <<< "$out")"

# B's folder holds the files as the sync engine saved them (under names of
# its own: the UIDs hold an '@'). B's export knows them for its own: it
# writes no second file, and an event deleted on B leaves the server and
# does not come back with the next sync and import. (An import never deletes:
# B's event file still holds the event removed on A.)
grep -av '"Call"' "$b/TOLVENAR.DAT" > "$b/new" && mv "$b/new" "$b/TOLVENAR.DAT"
before=$(ls "$work/vdir-b")
out=$(cd "$b" && "$ICAL_BIN" export --dir "$work/vdir-b")
expect_eq "B: export writes nothing" "Exported 8 events to $work/vdir-b: 0 written, 0 removed." "$out"
expect_eq "B: the same names" "$before" "$(ls "$work/vdir-b")"
grep -av '"Dentist"' "$b/TOLVENAR.DAT" > "$b/new" && mv "$b/new" "$b/TOLVENAR.DAT"
out=$(cd "$b" && "$ICAL_BIN" export --dir "$work/vdir-b")
expect_eq "B: deleted: counts" "Exported 7 events to $work/vdir-b: 0 written, 1 removed." "$out"
sync_pair down
out=$(cd "$b" && "$ICAL_BIN" import --dir "$work/vdir-b")
expect_eq "B: deleted: import adds nothing" "Added 0 events to TOLVENAR.DAT, skipped 7." \
  "$(tail -n 1 <<< "$out")"
grep -aq '"Dentist"' "$b/TOLVENAR.DAT" && fail "B: the deleted event came back"
sync_pair up
expect_eq "B: deleted: files in A" 7 "$(ls "$work/vdir-a" | grep -c '\.ics$')"

# A calendar program shows the events of the folder.
if command -v khal > /dev/null; then
  cat > "$work/khal.conf" << EOF
[calendars]
[[tolvenar]]
path = $work/vdir-b/
[sqlite]
path = $work/khal.db
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
EOF
  shown=$(TZ=UTC timeout 60 khal -c "$work/khal.conf" list 2031-07-01 2031-07-08 2>&1)
  grep -q "the birthday of Ann" <<< "$shown" || fail "khal does not show the birthday: $shown"
  grep -q "the birthday of Frédéric" <<< "$shown" || fail "khal does not show the UTF-8 name: $shown"
else
  echo "khal is not installed (Debian: khal): its check is left out"
fi

stop_radicale
e2e_done
