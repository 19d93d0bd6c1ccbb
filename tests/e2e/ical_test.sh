#!/usr/bin/env bash
# tolvenar-ical as a user runs it: an export imported into an empty directory,
# a calendar written by another program, and an import while an adding run
# of TOLVENAR is at work.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
ICAL_BIN="$BUILD_DIR/tolvenar-ical"

# report DIR DATE: the reminder report of DIR on DATE, through a pipe.
report() { (cd "$1" && timeout 10 "$FAKE_CLOCK" "$2 08:00:00" "$TOLVENAR_BIN" < /dev/null); }

# Ten events, sorted by day, two of them on one day, with code page 437 text.
original=$(new_dir original)
printf '%s\r\n' '1,"Dentist","me"' '60,"anniversary","Bob & Eve"' '183,"birthday","Ann"' \
  '183,"birthday","Carl"' '184,"taxes",""' '185,"Party","at Dora'"'"'s, 8pm"' \
  $'186,"birthday","Fr\x82d\x82ric"' '188,"anniversary","Gus"' '300,"Call","Hal"' \
  '366,"taxes","Ivy"' > "$original/TOLVENAR.DAT"
(cd "$original" && "$ICAL_BIN" export > events.ics 2> export.err)
expect_eq "export: status" 0 "$?"
expect_eq "export: nothing on stderr" "" "$(cat "$original/export.err")"
expect_eq "export: ten events" 10 "$(grep -c '^BEGIN:VEVENT' "$original/events.ics")"
[ "$(grep -vc $'\r$' "$original/events.ics")" = 0 ] || fail "export: a line does not end in CR LF"
grep -q $'^SUMMARY:the birthday of Fr\u00e9d\u00e9ric\r$' "$original/events.ics" ||
  fail "export: the summary is not the report's wording in UTF-8"

copy=$(new_dir copy)
cp "$original/events.ics" "$copy/"
out=$(cd "$copy" && "$ICAL_BIN" import events.ics)
expect_eq "import: status" 0 "$?"
expect_eq "import: counts" "Added 10 events to TOLVENAR.DAT, skipped 0." "$out"
cmp -s "$original/TOLVENAR.DAT" "$copy/TOLVENAR.DAT" || {
  fail "import: the records differ from the original"
  diff <(cat -v "$original/TOLVENAR.DAT") <(cat -v "$copy/TOLVENAR.DAT") >&2
}
for date in 2027-07-01 2028-02-25 2027-12-28; do
  expect_eq "import: report on $date" "$(report "$original" $date)" "$(report "$copy" $date)"
done
expect_eq "import: the report names the person" "the birthday of Ann" \
  "$(report "$copy" 2027-07-01 | grep -m1 'of Ann')"

# A calendar from another program: its own wording, folded lines, a time in a
# named zone, a one-off event, a weekly one, one twice and one the page lacks.
other=$(new_dir other)
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Other//Calendar//EN' \
  'BEGIN:VEVENT' 'UID:a1' "SUMMARY:Ann's birthday" 'DTSTART;VALUE=DATE:19900702' \
  'RRULE:FREQ=YEARLY' 'END:VEVENT' \
  'BEGIN:VEVENT' 'UID:a2' 'SUMMARY:Birthday of Bob and a very long name that is folded at ' \
  ' the end of the line' 'DTSTART;TZID=America/New_York:20240703T090000' 'END:VEVENT' \
  'BEGIN:VEVENT' 'UID:a3' 'SUMMARY:Team meeting' 'DTSTART:20240701T100000Z' \
  'RRULE:FREQ=WEEKLY' 'END:VEVENT' \
  'BEGIN:VEVENT' 'UID:a4' 'SUMMARY:Concert' 'DTSTART;VALUE=DATE:20240705' 'END:VEVENT' \
  'BEGIN:VEVENT' 'UID:a5' "SUMMARY:Ann's Birthday" 'DTSTART;VALUE=DATE:20240702' 'END:VEVENT' \
  'BEGIN:VEVENT' 'UID:a6' $'SUMMARY:\u2603' 'DTSTART;VALUE=DATE:20240704' 'END:VEVENT' \
  'END:VCALENDAR' > "$other/phone.ics"
out=$(cd "$other" && "$ICAL_BIN" import phone.ics)
expect_eq "other: status" 0 "$?"
expect_eq "other: messages" "Skipped \"Team meeting\" on 07/01: it repeats other than once a year on its date.
Skipped \"Ann's Birthday\" on 07/02: TOLVENAR.DAT holds it already.
Skipped \"☃\" on 07/04: its summary holds no character that code page 437 has.
Added 3 events to TOLVENAR.DAT, skipped 3." "$out"
expect_eq "other: file" '184,"birthday","Ann"
185,"birthday","Bob and a very long name that is folded at the end of the line"
187,"Concert",""' "$(tr -d '\r' < "$other/TOLVENAR.DAT")"
expect_eq "other: report" "$(printf '\n\n\n%s\n%s\n\n%s\n%s\n\n%s\n%s' \
  'There are  3  days remaining before' 'Concert ' \
  'There is  1  day remaining before' \
  'the birthday of Bob and a very long name that is folded at the end of the line' \
  'There are  0  days remaining before' 'the birthday of Ann')" "$(report "$other" 2027-07-02)"

# Nothing is written when the calendar cannot be read.
cp "$other/TOLVENAR.DAT" "$other/before"
out=$(cd "$other" && "$ICAL_BIN" import TOLVENAR.DAT 2>&1)
expect_eq "not a calendar: status" 1 "$?"
expect_eq "not a calendar: message" \
  "tolvenar-ical: TOLVENAR.DAT holds no iCalendar calendar; nothing was imported." "$out"
cmp -s "$other/before" "$other/TOLVENAR.DAT" || fail "not a calendar: the file changed"

# An export past the file-size limit (ulimit -f) fails with a message, as the
# other programs' writes do, and leaves the old file as it was: the limit's
# signal does not end the run half-way.
limited=$(new_dir limited)
for ((day = 1; day <= 40; day++)); do
  printf '%s\r\n' "$day,\"birthday\",\"Person number $day\""
done > "$limited/TOLVENAR.DAT"
printf 'old calendar\r\n' > "$limited/events.ics"
err=$(cd "$limited" && bash -c 'ulimit -f 1; exec "$1" export events.ics' sh "$ICAL_BIN" 2>&1)
expect_eq "file-size limit: status" 1 "$?"
expect_eq "file-size limit: message" "tolvenar-ical: events.ics cannot be written: File too large" \
  "$err"
expect_eq "file-size limit: the old file" "old calendar" "$(tr -d '\r' < "$limited/events.ics")"
expect_eq "file-size limit: no temporary file" "TOLVENAR.DAT events.ics" \
  "$(cd "$limited" && ls -A | tr '\n' ' ' | sed 's/ $//')"

# An import while an adding run of TOLVENAR is at work in the terminal is
# refused and writes nothing; the adding run's event is all in the file at the
# end, and an import after it runs.
locked=$(new_dir locked)
cp "$other/phone.ics" "$locked/"
printf '5,"Dentist","me"\r\n' > "$locked/TOLVENAR.DAT"
cp "$locked/TOLVENAR.DAT" "$locked/before"
start_tmux "$locked" "$TOLVENAR_BIN" a
if wait_for "What is the date of this event"; then
  out=$(cd "$locked" && "$ICAL_BIN" import phone.ics 2>&1)
  expect_eq "locked: status" 1 "$?"
  expect_eq "locked: message" \
    "tolvenar-ical: TOLVENAR.DAT is being changed by another run; nothing was imported." "$out"
  cmp -s "$locked/before" "$locked/TOLVENAR.DAT" || fail "locked: the file changed"
  line "1/2"
  line "b"
  line "Cy"
  wait_for "Is this the information you want recorded" && enter
  wait_for "Do you want to enter another event" && line "n"
  expect_eq "locked: adding run's status" 0 "$(wait_exit "$locked")"
  out=$(cd "$locked" && "$ICAL_BIN" import phone.ics)
  expect_eq "unlocked: status" 0 "$?"
  expect_eq "unlocked: counts" "Added 3 events to TOLVENAR.DAT, skipped 3." "$(tail -1 <<< "$out")"
  expect_eq "unlocked: file" '2,"birthday","Cy"
5,"Dentist","me"
184,"birthday","Ann"
185,"birthday","Bob and a very long name that is folded at the end of the line"
187,"Concert",""' "$(tr -d '\r' < "$locked/TOLVENAR.DAT")"
fi

e2e_done
