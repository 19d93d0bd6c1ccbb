#!/usr/bin/env bash
# Times tolvenar-ical over hostile calendars and address books of the sizes
# that once cost minutes or gigabytes, and prints each run's seconds and peak
# memory (GNU time's %e and %M) beside the bound it must keep:
#   bench/hostile_inputs.sh [--build DIR]
# (needs /usr/bin/time; run after the build). Each case is imported into a
# new empty directory; the calendar of 200,000 lines is also synced with a
# folder that holds it. A case past its bound is marked "MISSED", one that
# fails "FAILED", and the script ends with status 1 then.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [ "${1:-}" = "--build" ]; then build=$2; fi
ical=$build/tolvenar-ical
[ -x "$ical" ] || { echo "no $ical: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lines COUNT TEXT [CHAR TIMES AFTER]: COUNT lines of TEXT, each followed by
# CHAR written TIMES times and then AFTER.
lines() {
  awk -v n="$1" -v text="$2" -v char="${3:-}" -v times="${4:-0}" -v after="${5:-}" 'BEGIN {
    run = ""
    for (i = 0; i < times; i++) run = run char
    for (i = 0; i < n; i++) print text run after
  }'
}

# calendar FILE LINES: one event with LINES empty "X-A:" lines (LF ends).
calendar() {
  {
    printf 'BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//bench//EN\nBEGIN:VEVENT\nUID:a\n'
    printf 'DTSTART;VALUE=DATE:20000704\nSUMMARY:Ann\n'
    lines "$2" 'X-A:'
    printf 'END:VEVENT\nEND:VCALENDAR\n'
  } > "$1"
}

# contact FILE: one contact with a birthday, then the lines on standard input.
contact() {
  { printf 'BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nBDAY:1985-07-04\n'; cat; printf 'END:VCARD\n'; } > "$1"
}


calendar "$work/x50k.ics" 50000
calendar "$work/x100k.ics" 100000
calendar "$work/x200k.ics" 200000
# events FILE COUNT: a calendar of COUNT yearly events, each with an alarm.
events() {
  awk -v n="$2" 'BEGIN {
    print "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//bench//EN"
    for (i = 0; i < n; i++) {
      printf "BEGIN:VEVENT\nUID:%d@bench\nDTSTAMP:20240101T000000Z\n", i
      printf "DTSTART;VALUE=DATE:2000%02d%02d\nRRULE:FREQ=YEARLY\n", i % 12 + 1, i % 28 + 1
      printf "SUMMARY:Person %d'"'"'s birthday\nDESCRIPTION:a few words about it\n", i
      print "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-P1D\nDESCRIPTION:soon\nEND:VALARM\nEND:VEVENT"
    }
    print "END:VCALENDAR"
  }' > "$1"
}

events "$work/e1k.ics" 1000
events "$work/e200k.ics" 200000
lines 20000000 'X:' | contact "$work/x20m.vcf"
lines 60 X ';' 524288 : | contact "$work/params.vcf"
lines 60 BDAY ';' 524288 :1985-07-04 | contact "$work/read_params.vcf"
lines 60 'BDAY;TYPE=' , 524288 :1985-07-04 | contact "$work/values.vcf"

missed=0
# run NAME SECONDS KIB COMMAND...: runs the command in a new directory and
# prints its time and peak memory against the bound.
run() {
  local name=$1 max_seconds=$2 max_kib=$3
  shift 3
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  (cd "$dir" && /usr/bin/time -o "$dir/time" -f '%e %M %x' "$@" > /dev/null 2>&1) || true
  local seconds kib status
  read -r seconds kib status < "$dir/time"
  local verdict=met
  if [ "$status" != 0 ]; then
    verdict="FAILED (status $status)"
    missed=1
  elif awk -v s="$seconds" -v m="$max_seconds" -v k="$kib" -v n="$max_kib" \
      'BEGIN { exit !(s > m || k > n) }'; then
    verdict=MISSED
    missed=1
  fi
  printf '%-44s %8s s %10s KiB   bound %s s, %s KiB: %s\n' "$name" "$seconds" "$kib" \
    "$max_seconds" "$max_kib" "$verdict"
  rm -rf "$dir"
}

printf '%-44s %10s %14s\n' case time "peak memory"
for size in 50k 100k 200k; do
  run "import: one event, $size empty X-A lines" 1 65536 "$ical" import "$work/x$size.ics"
done
# The sync: a data file of one record, a folder of the calendar.
mkdir -p "$work/folder"
cp "$work/x200k.ics" "$work/folder/a.ics"
printf '186,"birthday","Bob"\r\n' > "$work/TOLVENAR.DAT"
run "sync: a folder of that event" 1 65536 sh -c "cd '$work' && '$ical' sync folder"
run "import: 1,000 events" 1 65536 "$ical" import "$work/e1k.ics"
run "import: 200,000 events" 10 262144 "$ical" import "$work/e200k.ics"
run "import: 20 million X: lines (60 MB)" 10 204800 "$ical" import "$work/x20m.vcf"
run "import: 60 lines of 512k empty parameters" 2 102400 "$ical" import "$work/params.vcf"
run "import: the same, of a property read" 2 102400 "$ical" import "$work/read_params.vcf"
run "import: 60 lines of 512k empty values" 2 102400 "$ical" import "$work/values.vcf"
ls -l "$work"/*.ics "$work"/*.vcf | awk '{ n = split($NF, p, "/"); printf "  %-16s %10d bytes\n", p[n], $5 }'
exit "$missed"
