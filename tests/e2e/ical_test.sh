#!/usr/bin/env bash
# tolvenar-ical as a user runs it: an export imported into an empty directory,
# a calendar written by another program, and an import while an adding run
# of TOLVENAR is at work.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
require_ical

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
  "tolvenar-ical: TOLVENAR.DAT is neither a calendar nor an address book: no line of it is BEGIN:VCALENDAR, BEGIN:VEVENT or BEGIN:VCARD; nothing was imported." \
  "$out"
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

# An address book as phones and mail programs write it (Apple without a year,
# Google's plain label, a label of the user's own, Outlook's empty parameter,
# a name to respell, a date that is text), then the birthday calendar a
# server made of it: every date once, the names as the report shows them.
contacts=$(new_dir contacts)
printf '%s\r\n' 'BEGIN:VCARD' 'VERSION:3.0' 'N:Lee;Ann;;;' 'FN:Ann Lee' \
  'BDAY;X-APPLE-OMIT-YEAR=1604:1604-07-04' 'item3.X-ABDATE:2010-06-02' \
  'item3.X-ABLabel:Anniversary' 'END:VCARD' \
  'BEGIN:VCARD' 'VERSION:3.0' 'FN:Anna Müller' 'EMAIL;TYPE=HOME;X-EVOLUTION-UI-SLOT=1:a@b' \
  'item1.X-ABDATE:2012-08-01' 'item1.X-ABLabel:Hochzeitstag' 'END:VCARD' \
  'BEGIN:VCARD' 'VERSION:2.1' 'N:Żółw;Łukasz' 'FN:Łukasz Żółw' 'ADR;HOME;PREF;:;;Main St 1;Town' \
  'BDAY:19850229' 'BDAY:19840229' 'END:VCARD' \
  'BEGIN:VCARD' 'VERSION:4.0' 'FN:Old Bob' 'BDAY;VALUE=text:circa 1800' 'END:VCARD' \
  > "$contacts/contacts.vcf"
out=$(cd "$contacts" && "$ICAL_BIN" import contacts.vcf 2>&1)
expect_eq "contacts: status" 0 "$?"
expect_eq "contacts: lines" 'Skipped the birthday of Łukasz Żółw: its date "19850229" does not exist.
Wrote "Lukasz Zólw" for "Łukasz Żółw": the data file cannot hold Ł, Ż, ł.
Skipped the birthday of Old Bob: its date "circa 1800" is no date.
Added 4 events to TOLVENAR.DAT, skipped 2.' "$out"
expect_eq "contacts: file" '60,"birthday","Lukasz Z'$'\xa2''lw"
154,"anniversary","Ann Lee"
186,"birthday","Ann Lee"
214,"Hochzeitstag","Anna M'$'\x81''ller"' "$(tr -d '\r' < "$contacts/TOLVENAR.DAT")"
expect_eq "contacts: report" "$(printf '\n\n\n%s\n%s' 'There are  0  days remaining before' \
  'Hochzeitstag Anna Müller')" "$(report "$contacts" 2026-08-01)"
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//IDN nextcloud.com//Birthday calendar//EN' \
  'BEGIN:VEVENT' 'DTSTART;VALUE=DATE:19700704' 'RRULE:FREQ=YEARLY' 'SUMMARY:🎂 Ann Lee' \
  'X-NEXTCLOUD-BC-FIELD-TYPE:BDAY' 'X-NEXTCLOUD-BC-UNKNOWN-YEAR:1' 'END:VEVENT' \
  'BEGIN:VEVENT' 'DTSTART;VALUE=DATE:19840229' 'RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1' \
  'SUMMARY:🎂 Łukasz Żółw (1984)' 'X-NEXTCLOUD-BC-FIELD-TYPE:BDAY' 'END:VEVENT' \
  'END:VCALENDAR' > "$contacts/birthdays.ics"
# The same address book in UTF-16, as some Windows exports are.
iconv -f UTF-8 -t UTF-16 "$contacts/contacts.vcf" > "$contacts/utf16.vcf"
cp "$contacts/TOLVENAR.DAT" "$contacts/before"
for file_skipped in birthdays.ics:2 utf16.vcf:6; do
  file=${file_skipped%:*}
  out=$(cd "$contacts" && "$ICAL_BIN" import "$file" 2>&1)
  expect_eq "contacts: $file adds nothing" \
    "Added 0 events to TOLVENAR.DAT, skipped ${file_skipped#*:}." "$(tail -1 <<< "$out")"
done
cmp -s "$contacts/before" "$contacts/TOLVENAR.DAT" || fail "contacts: a second import changed the file"

# More writers' shapes, as the programs print them: KDE's address book (its
# anniversary, names without capitals in their script or with a capital
# spelled in two letters), a file of VEVENTs without a calendar around them,
# and birthdays with a year in brackets in a calendar of any kind; a respelling
# is named only for what is stored.
shapes=$(new_dir shapes)
printf '%s\r\n' 'BEGIN:VCARD' 'VERSION:3.0' 'N:Zhang;Wei;;;' 'FN:张伟' 'BDAY:1985-07-04' \
  'X-KADDRESSBOOK-X-Anniversary:2010-06-02' 'X-KADDRESSBOOK-X-SpousesName:Li Na' 'END:VCARD' \
  'BEGIN:VCARD' 'VERSION:3.0' 'FN:Guðrún Þráinsson' 'BDAY:19800102' 'END:VCARD' > "$shapes/kde.vcf"
out=$(cd "$shapes" && "$ICAL_BIN" import kde.vcf 2>&1)
expect_eq "shapes: KDE status" 0 "$?"
expect_eq "shapes: KDE lines" 'Wrote "Zhang Wei" for "张伟": the data file cannot hold 张, 伟.
Wrote "Gudrún Thráinsson" for "Guðrún Þráinsson": the data file cannot hold ð, Þ.
Added 3 events to TOLVENAR.DAT, skipped 0.' "$out"
printf '%s\n' 'BEGIN:VEVENT' 'SUMMARY:Dummy'"'"'s Birthday (1965)' 'DTSTART;VALUE=DATE:19650303' \
  'RRULE:FREQ=YEARLY' 'UID:a1' 'END:VEVENT' 'BEGIN:VEVENT' 'SUMMARY:Ann Lee’s Birthday' \
  'no property here' 'DTSTART;TZID=Europe/Berlin:20140409T093000' 'DTSTAMP:20140401T234817Z' \
  'UID:a2' 'END:VEVENT' > "$shapes/bare.ics"
out=$(cd "$shapes" && "$ICAL_BIN" import bare.ics 2>&1)
expect_eq "shapes: bare events status" 0 "$?"
expect_eq "shapes: bare events lines" 'bare.ics: 1 line that could not be read was passed over (line 9).
Added 2 events to TOLVENAR.DAT, skipped 0.' "$out"
expect_eq "shapes: file" '2,"birthday","Gudr'$'\xa3''n Thr'$'\xa0''insson"
63,"birthday","Dummy"
100,"birthday","Ann Lee"
154,"anniversary","Zhang Wei"
186,"birthday","Zhang Wei"' "$(tr -d '\r' < "$shapes/TOLVENAR.DAT")"

# Texts past the bound of 500 characters are skipped, whatever their size
# (a name of 5 MB, a summary of 8 MB folded as writers fold): the data file
# stays small. A line longer than 1 MiB is refused before it is read, at once.
bounds=$(new_dir bounds)
{
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:'
  head -c 5000000 /dev/zero | tr '\0' 'a'
  printf '\r\nBDAY:19850704\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nBDAY:19850704\r\nEND:VCARD\r\n'
} > "$bounds/big.vcf"
out=$(cd "$bounds" && "$ICAL_BIN" import big.vcf 2>&1)
expect_eq "bounds: vCard status" 0 "$?"
expect_eq "bounds: vCard lines" "Skipped the birthday of $(printf 'a%.0s' {1..60})... on 07/04: its name is longer than 500 characters.
Added 1 event to TOLVENAR.DAT, skipped 1." "$out"
{
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20240101\r\nSUMMARY:'
  { head -c 8000000 /dev/zero | tr '\0' 'b'; echo; } | fold -w 74 | sed -e '2,$s/^/ /' -e 's/$/\r/'
  printf 'END:VEVENT\r\nEND:VCALENDAR\r\n'
} > "$bounds/folded.ics"
out=$(cd "$bounds" && "$ICAL_BIN" import folded.ics 2>&1)
expect_eq "bounds: folded summary status" 0 "$?"
expect_eq "bounds: folded summary lines" "Skipped \"$(printf 'b%.0s' {1..60})...\": its summary is longer than 500 characters.
Added 0 events to TOLVENAR.DAT, skipped 1." "$out"
expect_eq "bounds: the data file" '186,"birthday","Ann"' "$(tr -d '\r' < "$bounds/TOLVENAR.DAT")"
{
  printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20240101\r\nSUMMARY:'
  head -c 8000000 /dev/zero | tr '\0' 'c'
  printf '\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'
} > "$bounds/long.ics"
started=$SECONDS
out=$(cd "$bounds" && "$ICAL_BIN" import long.ics 2>&1)
expect_eq "bounds: long line status" 1 "$?"
expect_eq "bounds: long line message" \
  "tolvenar-ical: long.ics cannot be read: it has a line longer than 1 MiB; nothing was imported." \
  "$out"
[ $((SECONDS - started)) -le 2 ] || fail "bounds: the long line took $((SECONDS - started)) s"
rm -f "$bounds"/*.vcf "$bounds"/*.ics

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
