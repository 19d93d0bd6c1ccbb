#!/usr/bin/env bash
# tolvenar-ical with the calendar programs people use: an export imported
# into calcurse and into khal, their export imported back, gives back the
# data file byte for byte, both into the directory it came from and into an
# empty one. Each program runs with its own configuration and data folders
# under the test's temporary directory.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
require_ical

have_calcurse=1 have_khal=1
command -v calcurse > /dev/null || { echo "SKIP: calcurse is not installed (Debian: calcurse)"; have_calcurse=0; }
command -v khal > /dev/null || { echo "SKIP: khal is not installed (Debian: khal)"; have_khal=0; }
if [ $have_calcurse = 0 ] && [ $have_khal = 0 ]; then exit 77; fi
# Neither program looks into the user's own folders.
export HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config" XDG_DATA_HOME="$E2E_TMP/home/.local/share"
mkdir -p "$HOME"

# Every kind of record: the three preset events with and without a person,
# own words with and without a person, two records on one day, February 29,
# December 31 and code page 437 letters.
original=$(new_dir original)
printf '%s\r\n' '1,"Dentist","me"' '60,"anniversary","Bob & Eve"' '105,"taxes","me"' \
  '183,"birthday","Ann"' '183,"birthday","Carl"' '184,"taxes",""' \
  $'186,"birthday","Fr\x82d\x82ric"' '200,"Dentist","me"' '250,"anniversary",""' \
  '300,"Name day",""' '366,"Party","at Dora'"'"'s, 8pm"' > "$original/TOLVENAR.DAT"
(cd "$original" && "$ICAL_BIN" export events.ics) > /dev/null || fail "export: status"

# Another iCalendar reader takes the export: every event a yearly all-day
# event with a display alarm at 09:00 five days before and one at 09:00 on
# the day.
if /usr/bin/python3 -c 'import icalendar' 2> /dev/null; then
  checked=$(/usr/bin/python3 - "$original/events.ics" <<'PYTHON'
import datetime, sys, icalendar
calendar = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for event in calendar.walk('VEVENT'):
    start = event.decoded('DTSTART')
    assert not isinstance(start, datetime.datetime), event['SUMMARY']
    assert event['RRULE'] == {'FREQ': ['YEARLY']}, event['SUMMARY']
    alarms = sorted((alarm.decoded('TRIGGER'), str(alarm['ACTION']), str(alarm['DESCRIPTION']))
                    for alarm in event.walk('VALARM'))
    assert alarms == [(datetime.timedelta(days=-5, hours=9), 'DISPLAY', str(event['SUMMARY'])),
                      (datetime.timedelta(hours=9), 'DISPLAY', str(event['SUMMARY']))], alarms
    print(start.strftime('%m/%d'), event['SUMMARY'])
PYTHON
  )
  expect_eq "python3-icalendar: status" 0 "$?"
  expect_eq "python3-icalendar: events" "01/01 Dentist me
02/29 the anniversary of Bob & Eve
04/14 the taxes for me
07/01 the birthday of Ann
07/01 the birthday of Carl
07/02 the taxes for
07/04 the birthday of Frédéric
07/18 Dentist me
09/06 the anniversary of
10/26 Name day
12/31 Party at Dora's, 8pm" "$checked"
else
  echo "SKIP: python3-icalendar is not installed (Debian: python3-icalendar)"
fi

# round_trip NAME CALENDAR: the calendar that came back from a program,
# imported into a copy of the original directory (nothing is added and the
# file stays byte for byte) and into an empty directory (the records whose
# report words tell them apart come back exactly).
round_trip() {
  local name=$1 calendar=$2 same fresh out
  same=$(new_dir "$name-same")
  cp "$original/TOLVENAR.DAT" "$same/"
  out=$(cd "$same" && "$ICAL_BIN" import "$calendar" 2>&1)
  expect_eq "$name, same directory: status" 0 "$?"
  expect_eq "$name, same directory: counts" "Added 0 events to TOLVENAR.DAT, skipped 11." \
    "$(tail -n 1 <<< "$out")"
  cmp -s "$original/TOLVENAR.DAT" "$same/TOLVENAR.DAT" || fail "$name, same directory: the file changed"

  fresh=$(new_dir "$name-fresh")
  out=$(cd "$fresh" && "$ICAL_BIN" import "$calendar" 2>&1)
  expect_eq "$name, empty directory: counts" "Added 11 events to TOLVENAR.DAT, skipped 0." "$out"
  # Records of one day keep the order they come in, which is the program's.
  expect_eq "$name, empty directory: records" "$(sort <<< "$3")" \
    "$(tr -d '\r' < "$fresh/TOLVENAR.DAT" | cat -v | sort)"
}

# Without the record texts beside the summary, an own event with a person
# comes back as own words; everything else exactly.
from_summaries='1,"Dentist me",""
60,"anniversary","Bob & Eve"
105,"taxes","me"
183,"birthday","Ann"
183,"birthday","Carl"
184,"taxes",""
186,"birthday","FrM-^BdM-^Bric"
200,"Dentist me",""
250,"anniversary",""
300,"Name day",""
366,"Party at Dora'"'"'s, 8pm",""'

if [ $have_calcurse = 1 ]; then
  folder="$E2E_TMP/calcurse"
  mkdir -p "$folder"
  calcurse -C "$folder" -D "$folder" -i "$original/events.ics" > "$folder/import.log" 2>&1 ||
    fail "calcurse: the import failed: $(cat "$folder/import.log")"
  grep -q '11 events / 0 todos / 0 skipped' "$folder/import.log" ||
    fail "calcurse: not every event was taken: $(cat "$folder/import.log")"
  calcurse -C "$folder" -D "$folder" --export=ical > "$folder/back.ics" 2> "$folder/export.log" ||
    fail "calcurse: the export failed"
  grep -q 'X-TOLVENAR-RECORD' "$folder/back.ics" && echo "note: calcurse kept the record texts"
  round_trip calcurse "$folder/back.ics" "$from_summaries"
fi

if [ $have_khal = 1 ]; then
  folder="$E2E_TMP/khal"
  mkdir -p "$folder/calendar"
  cat > "$folder/config" <<CONFIG
[calendars]
[[events]]
path = $folder/calendar
[locale]
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
default_timezone = UTC
local_timezone = UTC
[sqlite]
path = $folder/khal.db
CONFIG
  khal -c "$folder/config" import --batch "$original/events.ics" > "$folder/import.log" 2>&1 ||
    fail "khal: the import failed: $(cat "$folder/import.log")"
  expect_eq "khal: one file per event" 11 "$(ls "$folder/calendar" | grep -c '\.ics$')"
  # Every event once a year, February 29 in leap years only.
  for year_count in 2027:10 2028:11; do
    expect_eq "khal: events in ${year_count%:*}" "${year_count#*:}" \
      "$(khal -c "$folder/config" list --format '{start-date} {title}' --day-format '' \
        "${year_count%:*}-01-01" "${year_count%:*}-12-31" 2> /dev/null | grep -c .)"
  done
  # khal keeps its calendar as one iCalendar file per event: those files,
  # one after the other, are what it gives to other programs.
  cat "$folder"/calendar/*.ics > "$folder/back.ics"
  # khal keeps the record texts, so even own words with a person come back.
  round_trip khal "$folder/back.ics" "$(tr -d '\r' < "$original/TOLVENAR.DAT" | cat -v)"
fi

e2e_done
