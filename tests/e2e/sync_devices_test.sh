#!/usr/bin/env bash
# Two devices, each with its own TOLVENAR.DAT and its own folder, and a phone
# (a third folder), all paired by the sync engine with one collection on a
# CalDAV server of this test's own. Each device runs the recipe of the
# manual: the engine's sync, `tolvenar-ical sync DIR`, the engine's sync.
# Every change made on one side (added, deleted, changed, on both devices at
# once) reaches the other, checked by the bytes of both event files.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"

require_ical
require_sync_peers

work=$(new_dir devices)
mkdir -p "$work/status"
start_radicale "$work"

{
  echo '[general]'
  echo "status_path = \"$work/status/\""
  for side in a b phone; do
    cat << EOF

[pair $side]
a = "folder_$side"
b = "server"
collections = null

[storage folder_$side]
type = "filesystem"
path = "$work/vdir-$side/"
fileext = ".ics"
EOF
  done
  cat << EOF

[storage server]
type = "caldav"
url = "http://127.0.0.1:$port/tester/tolvenar/"
username = "tester"
password = "secret"
EOF
} > "$work/vdirsyncer.conf"
# The folders do not exist yet: discover asks to make each one.
yes | timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" discover > "$work/discover.log" 2>&1 ||
  fail "vdirsyncer discover: $(cat "$work/discover.log")"

engine() {
  timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync "$1" > "$work/engine.log" 2>&1 || {
    fail "vdirsyncer sync $1"
    cat "$work/engine.log" >&2
  }
}
a=$(new_dir a)
b=$(new_dir b)
# The recipe on one device; its output is kept in $work/out-SIDE.
device() {
  local side=$1 dir
  [ "$side" = a ] && dir=$a || dir=$b
  engine "$side"
  (cd "$dir" && "$ICAL_BIN" sync "$work/vdir-$side") > "$work/out-$side" 2>&1 ||
    fail "sync on $side: status $?: $(cat "$work/out-$side")"
  engine "$side"
}
summary() { tail -n 1 "$work/out-$1"; }
# Both event files hold exactly these lines.
both_hold() {
  local expected
  expected=$(printf '%s\r\n' "${@:2}")
  expect_eq "$1: A" "$expected" "$(cat "$a/TOLVENAR.DAT")"
  expect_eq "$1: B" "$expected" "$(cat "$b/TOLVENAR.DAT")"
}
# The summaries of the server's events, as the phone's folder holds them.
on_server() {
  engine phone
  cat "$work/vdir-phone/"*.ics 2> /dev/null | tr -d '\r' | sed -n 's/^SUMMARY://p' | sort
}

# A and B start with events of their own; the first syncs join them.
printf '%s\r\n' '61,"Dentist","me"' '186,"birthday","Ann"' > "$a/TOLVENAR.DAT"
printf '%s\r\n' '60,"anniversary","Bob"' > "$b/TOLVENAR.DAT"
device a
expect_eq "first: A" "Synced with $work/vdir-a: 0 added here, 0 removed here, 2 written there, 0 removed there." \
  "$(cat "$work/out-a")"
device b
expect_eq "first: B" "Synced with $work/vdir-b: 2 added here, 0 removed here, 1 written there, 0 removed there." \
  "$(cat "$work/out-b")"
device a
expect_eq "first: A again" "Synced with $work/vdir-a: 1 added here, 0 removed here, 0 written there, 0 removed there." \
  "$(cat "$work/out-a")"
both_hold "joined" '60,"anniversary","Bob"' '61,"Dentist","me"' '186,"birthday","Ann"'

# Nothing changed: nothing to say (cron mails whatever is said), nothing written.
device a
expect_eq "quiet" "" "$(cat "$work/out-a")"

# Added on A: it appears on B.
printf '%s\r\n' '300,"Call","Hal"' >> "$a/TOLVENAR.DAT"
device a
device b
both_hold "added on A" '60,"anniversary","Bob"' '61,"Dentist","me"' '186,"birthday","Ann"' \
  '300,"Call","Hal"'

# Deleted on B: it is gone on A and on the server, and stays gone.
grep -av Dentist "$b/TOLVENAR.DAT" > "$b/new" && mv "$b/new" "$b/TOLVENAR.DAT"
device b
expect_eq "deleted on B: B" "Synced with $work/vdir-b: 0 added here, 0 removed here, 0 written there, 1 removed there." \
  "$(summary b)"
device a
expect_eq "deleted on B: A" "Synced with $work/vdir-a: 0 added here, 1 removed here, 0 written there, 0 removed there." \
  "$(summary a)"
both_hold "deleted on B" '60,"anniversary","Bob"' '186,"birthday","Ann"' '300,"Call","Hal"'
expect_eq "deleted on B: the server" "Call Hal
the anniversary of Bob
the birthday of Ann" "$(on_server)"
device b
device a
both_hold "deleted on B, later" '60,"anniversary","Bob"' '186,"birthday","Ann"' '300,"Call","Hal"'

# Changed on A: it is changed on B.
sed -i 's/"Call","Hal"/"Call","Hal at 9"/' "$a/TOLVENAR.DAT"
device a
device b
both_hold "changed on A" '60,"anniversary","Bob"' '186,"birthday","Ann"' '300,"Call","Hal at 9"'

# On the phone: an event added, one deleted (Ann's file removed).
cat > "$work/vdir-phone/phone-eve.ics" << 'EOF'
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Phone//Calendar//EN
BEGIN:VEVENT
UID:phone-eve
DTSTAMP:20240101T000000Z
DTSTART;VALUE=DATE:20240412
RRULE:FREQ=YEARLY
SUMMARY:Eve's birthday
END:VEVENT
END:VCALENDAR
EOF
rm "$(grep -l 'birthday of Ann' "$work/vdir-phone/"*.ics)"
engine phone
device a
device b
both_hold "from the phone" '60,"anniversary","Bob"' '103,"birthday","Eve"' '300,"Call","Hal at 9"'

# Changed on both at once (A and B each change Bob before either syncs):
# both versions are kept on both.
sed -i 's/"anniversary","Bob"/"anniversary","Bob \& Eve"/' "$a/TOLVENAR.DAT"
sed -i 's/"anniversary","Bob"/"anniversary","Robert"/' "$b/TOLVENAR.DAT"
device a
device b
device a
# The two records of one day stand in the order each device added them.
sorted_lines() { sort "$1" | tr -d '\r'; }
expect_eq "changed on both: A" '103,"birthday","Eve"
300,"Call","Hal at 9"
60,"anniversary","Bob & Eve"
60,"anniversary","Robert"' "$(sorted_lines "$a/TOLVENAR.DAT")"
expect_eq "changed on both: B" "$(sorted_lines "$a/TOLVENAR.DAT")" "$(sorted_lines "$b/TOLVENAR.DAT")"
expect_eq "changed on both: by day" '60
60
103
300' "$(cut -d, -f1 "$b/TOLVENAR.DAT")"

# The phone changes an event that B deletes meanwhile: the change is kept,
# with a line.
file=$(grep -l 'Hal at 9' "$work/vdir-phone/"*.ics)
sed -i 's/^SUMMARY:.*/SUMMARY:Call Hal at 10/' "$file"
engine phone
grep -av 'Hal at 9' "$b/TOLVENAR.DAT" > "$b/new" && mv "$b/new" "$b/TOLVENAR.DAT"
device b
grep -q '^Kept both versions of "Call Hal at 9": it was changed both here and in ' "$work/out-b" ||
  fail "changed on the phone, deleted on B: no line: $(cat "$work/out-b")"
device a
expect_eq "changed on the phone, deleted on B" "$(sorted_lines "$a/TOLVENAR.DAT")" \
  "$(sorted_lines "$b/TOLVENAR.DAT")"
grep -aq '"Call Hal at 10"' "$b/TOLVENAR.DAT" || fail "the phone's change is lost: $(cat -v "$b/TOLVENAR.DAT")"

# A folder that another event file syncs with is refused, with nothing changed.
before=$(cat "$b/TOLVENAR.DAT")
out=$(cd "$b" && "$ICAL_BIN" sync "$work/vdir-a" 2>&1)
expect_eq "another's folder: status" 1 "$?"
expect_eq "another's folder: line" "tolvenar-ical: $work/vdir-a is synced with $a/TOLVENAR.DAT, not with $b/TOLVENAR.DAT; nothing was changed." "$out"
expect_eq "another's folder: unchanged" "$before" "$(cat "$b/TOLVENAR.DAT")"

# The line of the manual for cron, as it runs on a device: its status, and
# what it printed in $work/out-SIDE.
cron_line() {
  local side=$1 dir
  [ "$side" = a ] && dir=$a || dir=$b
  (cd "$dir" && timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" --verbosity WARNING sync "$side" &&
    "$ICAL_BIN" sync "$work/vdir-$side" &&
    timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" --verbosity WARNING sync "$side") \
    > "$work/out-$side" 2>&1
}
# The server's events, through the phone, whose engine is told that the
# server may have been emptied on purpose.
on_server_forced() {
  timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync --force-delete phone > "$work/engine.log" 2>&1 ||
    fail "vdirsyncer sync --force-delete phone: $(cat "$work/engine.log")"
  cat "$work/vdir-phone/"*.ics 2> /dev/null | tr -d '\r' | sed -n 's/^SUMMARY://p' | sort
}
cron_line a
cron_line b
held=$(sorted_lines "$a/TOLVENAR.DAT")
expect_eq "before the cuts: B" "$held" "$(sorted_lines "$b/TOLVENAR.DAT")"
server=$(on_server_forced)
count=$(grep -c . <<< "$server")

# A data file on A cut short (in the middle of a line, or to nothing): the
# sync refuses, and it reaches neither the server nor B.
cp "$a/TOLVENAR.DAT" "$work/a-saved"
for cut in half empty; do
  if [ "$cut" = half ]; then
    head -c $(($(wc -c < "$work/a-saved") / 2)) "$work/a-saved" > "$a/TOLVENAR.DAT"
  else
    : > "$a/TOLVENAR.DAT"
  fi
  cron_line a
  expect_eq "cut ($cut): status on A" 1 "$?"
  grep -q "nothing was changed" "$work/out-a" || fail "cut ($cut): $(cat "$work/out-a")"
  if [ "$cut" = empty ]; then
    expect_eq "cut (empty): the line" "tolvenar-ical: TOLVENAR.DAT holds none of the events it held at the last sync, and the sync would remove $count events from $work/vdir-a; nothing was changed (tolvenar-ical sync --force-delete $work/vdir-a removes them)." \
      "$(cat "$work/out-a")"
  fi
  cron_line b
  expect_eq "cut ($cut): status on B" 0 "$?"
  expect_eq "cut ($cut): B" "$held" "$(sorted_lines "$b/TOLVENAR.DAT")"
  expect_eq "cut ($cut): the server" "$server" "$(on_server_forced)"
  expect_eq "cut ($cut): A's folder" "$count" "$(ls "$work/vdir-a" | grep -c '\.ics$')"
done
cp "$work/a-saved" "$a/TOLVENAR.DAT"
cron_line a
expect_eq "restored: status" 0 "$?"
expect_eq "restored: quiet" "" "$(cat "$work/out-a")"

# Every event deleted on A on purpose: the steps of the manual carry it to the
# server and to B. The cron line refuses on A until the deletion is asked for.
: > "$a/TOLVENAR.DAT"
cron_line a
expect_eq "deleted all: the cron line on A" 1 "$?"
# On A, where the events were deleted: the sync and the engine, both told.
(cd "$a" && timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync a &&
  "$ICAL_BIN" sync --force-delete "$work/vdir-a" &&
  timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync --force-delete a) > "$work/out-a" 2>&1
expect_eq "deleted all: the steps on A" 0 "$?"
expect_eq "deleted all: A" "" "$(cat "$a/TOLVENAR.DAT")"
expect_eq "deleted all: the server" "" "$(on_server_forced)"
# B's cron line stops at the engine, which finds the server emptied: B keeps
# its events until its own steps.
cron_line b
[ $? -ne 0 ] || fail "deleted all: B's cron line went through: $(cat "$work/out-b")"
expect_eq "deleted all: B before its steps" "$held" "$(sorted_lines "$b/TOLVENAR.DAT")"
(cd "$b" && timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync --force-delete b &&
  "$ICAL_BIN" sync --force-delete "$work/vdir-b" &&
  timeout 60 vdirsyncer -c "$work/vdirsyncer.conf" sync b) > "$work/out-b" 2>&1
expect_eq "deleted all: the steps on B" 0 "$?"
expect_eq "deleted all: B" "" "$(cat "$b/TOLVENAR.DAT")"
# And from then on, the cron line goes through on both, quietly; a new event
# travels as before.
for side in a b; do
  cron_line $side
  expect_eq "deleted all: cron on $side later" "0:" "$?:$(cat "$work/out-$side")"
done
printf '%s\r\n' '10,"Fresh","start"' > "$a/TOLVENAR.DAT"
cron_line a
cron_line b
expect_eq "a fresh start reaches B" "$(cat "$a/TOLVENAR.DAT")" "$(cat "$b/TOLVENAR.DAT")"

stop_radicale
e2e_done
