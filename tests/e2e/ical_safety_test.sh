#!/usr/bin/env bash
# tolvenar-ical at the edges: targets that are the data file under another
# name, FIFOs, devices, the file-size limit, huge or endless input, escape
# sequences in a calendar, and the usage.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
require_ical

# records N: N records of the data file, sorted, each line about 40 bytes.
records() {
  local i
  for ((i = 1; i <= $1; i++)); do printf '%d,"birthday","Person number %05d"\r\n' $((i % 366 + 1)) "$i"; done |
    sort -t, -k1,1n
}

# An export is never written onto the data file or its lock file, whatever
# the name: each refused at once, status 1, the data file byte for byte.
dir=$(new_dir links)
records 3 > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/before"
: > "$dir/.TOLVENAR.LCK"
ln -s TOLVENAR.DAT "$dir/symlink.ics"
ln "$dir/TOLVENAR.DAT" "$dir/hardlink.ics"
ln -s .TOLVENAR.LCK "$dir/lock.ics"
mkdir "$dir/sub" && ln -s ../TOLVENAR.DAT "$dir/sub/deep.ics"
for target in symlink.ics hardlink.ics lock.ics sub/deep.ics; do
  out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export "$target" 2>&1)
  expect_eq "$target: status" 1 "$?"
  expect_eq "$target: message" \
    "tolvenar-ical: $target is TOLVENAR.DAT or its lock file under another name; the export writes neither" \
    "$out"
done
cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "links: the data file changed"
[ -s "$dir/.TOLVENAR.LCK" ] && fail "links: the lock file was written"
# Another directory's data file or lock file, in any letter case, through a
# link; and the printer led there the same way. Neither is written.
mkdir "$dir/other"
records 2 > "$dir/other/TOLVENAR.DAT"
cp "$dir/other/TOLVENAR.DAT" "$dir/other_before"
: > "$dir/other/.tolvenar.lck"
ln -s ../other/TOLVENAR.DAT "$dir/sub/cal.ics"
ln -s other/.tolvenar.lck "$dir/other_lock.ics"
for target in sub/cal.ics other_lock.ics; do
  out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export "$target" 2>&1)
  expect_eq "$target: status" 1 "$?"
  expect_eq "$target: message" \
    "tolvenar-ical: $target is TOLVENAR.DAT or its lock file under another name; the export writes neither" \
    "$out"
done
(cd "$dir" && printf '\r' | TOLVENAR_PRINTER=sub/cal.ics timeout 10 "$TOLVENAR_BIN" p > /dev/null 2>&1)
expect_eq "printer to another data file: status" 1 "$?"
# A hard link to the other directory's data file, as the printer, as the
# export's file and as its standard output appended to: refused, nothing written.
ln "$dir/other/TOLVENAR.DAT" "$dir/hard_other.ics"
(cd "$dir" && printf '\r' | TOLVENAR_PRINTER=hard_other.ics timeout 10 "$TOLVENAR_BIN" p > /dev/null 2>&1)
expect_eq "printer to a hard link of another data file: status" 1 "$?"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export hard_other.ics 2>&1)
expect_eq "export to a hard link of another data file" \
  "tolvenar-ical: hard_other.ics is a file of several names (hard links), one of which may be TOLVENAR.DAT or its lock file; the export writes neither" \
  "$out"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export - 2>&1 >> hard_other.ics)
expect_eq "export appended to a hard link of another data file" \
  "tolvenar-ical: standard output is a file of several names (hard links), one of which may be TOLVENAR.DAT or its lock file; the export writes neither" \
  "$out"
rm "$dir/hard_other.ics"
cmp -s "$dir/other_before" "$dir/other/TOLVENAR.DAT" || fail "links: the other data file changed"
[ -s "$dir/other/.tolvenar.lck" ] && fail "links: the other lock file was written"
# A link that points nowhere yet, at a name the programs take for a data
# file or a lock, and the data file's name in another letter case: refused,
# and nothing made.
dir=$(new_dir dangling)
records 3 > "$dir/tolvenar.dat"
mkdir "$dir/other"
ln -s other/TOLVENAR.DAT "$dir/data.ics"
ln -s other/.TOLVENAR.LCK "$dir/lock.ics"
for target in data.ics lock.ics TOLVENAR.DAT; do
  out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export "$target" 2>&1)
  expect_eq "dangling $target: status" 1 "$?"
done
expect_eq "dangling: nothing made" "" "$(ls -A "$dir/other")"
[ -e "$dir/TOLVENAR.DAT" ] && fail "dangling: a TOLVENAR.DAT was made beside tolvenar.dat"

# Standard output sent to the data file is refused too; an option the
# program does not know is wrong use, never a file's name.
dir=$(new_dir stdout)
records 3 > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/before"
(cd "$dir" && "$ICAL_BIN" export >> TOLVENAR.DAT 2> message)
expect_eq "export >> TOLVENAR.DAT: status" 1 "$?"
expect_eq "export >> TOLVENAR.DAT: message" \
  "tolvenar-ical: standard output is TOLVENAR.DAT or its lock file; the export writes neither" \
  "$(cat "$dir/message")"
cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "export >> TOLVENAR.DAT: the data file changed"
mkdir "$dir/other"
records 2 > "$dir/other/tolvenar.dat"
cp "$dir/other/tolvenar.dat" "$dir/other_before"
(cd "$dir" && "$ICAL_BIN" export >> other/tolvenar.dat 2> message)
expect_eq "export >> another data file: status" 1 "$?"
cmp -s "$dir/other_before" "$dir/other/tolvenar.dat" || fail "export >> another data file: it changed"
for option in --dir=v --help -x; do
  (cd "$dir" && "$ICAL_BIN" export "$option" > /dev/null 2>&1)
  expect_eq "export $option: status" 2 "$?"
  [ -e "$dir/$option" ] && fail "export $option: a file of that name was written"
done

# Through a symbolic link to another file, the export replaces the target.
printf 'old\n' > "$dir/real.ics"
ln -s real.ics "$dir/link-to-real.ics"
out=$(cd "$dir" && "$ICAL_BIN" export link-to-real.ics 2>&1)
expect_eq "link to a calendar: status" 0 "$?"
[ -L "$dir/link-to-real.ics" ] || fail "link to a calendar: the link was replaced"
grep -q '^BEGIN:VCALENDAR' "$dir/real.ics" || fail "link to a calendar: the target was not written"

# A FIFO with no reader fails at once; with a reader it gets the calendar.
mkfifo "$dir/fifo"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export fifo 2>&1)
expect_eq "FIFO without a reader: status" 1 "$?"
expect_eq "FIFO without a reader: message" \
  "tolvenar-ical: fifo cannot be written: no program reads from it" "$out"
(timeout 10 cat "$dir/fifo" > "$dir/from-fifo") &
reader=$!
for _ in $(seq 50); do
  out=$(cd "$dir" && timeout 10 "$ICAL_BIN" export fifo 2>&1) && break
  sleep 0.1 # until the reader has opened its end
done
wait "$reader"
expect_eq "FIFO with a reader: message" "Exported 3 events to fifo." "$out"
expect_eq "FIFO with a reader: calendar" 3 "$(grep -c '^BEGIN:VEVENT' "$dir/from-fifo")"
# "-" and no file are standard output alike.
expect_eq "export -: standard output" "$(cd "$dir" && "$ICAL_BIN" export | grep -v DTSTAMP)" \
  "$(cd "$dir" && "$ICAL_BIN" export - | grep -v DTSTAMP)"

# A full disk and the file-size limit: status 1 with a message, an existing
# calendar whole, no temporary file left, the data file untouched.
dir=$(new_dir limits)
records 400 > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/before"
printf 'the old calendar\n' > "$dir/cal.ics"
out=$(cd "$dir" && ulimit -f 8 && "$ICAL_BIN" export cal.ics 2>&1)
expect_eq "export past the file-size limit: status" 1 "$?"
expect_eq "export past the file-size limit: message" \
  "tolvenar-ical: cal.ics cannot be written: File too large" "$out"
expect_eq "export past the file-size limit: the old calendar" "the old calendar" "$(cat "$dir/cal.ics")"
out=$(cd "$dir" && "$ICAL_BIN" export /dev/full 2>&1)
expect_eq "export to /dev/full: status" 1 "$?"
expect_eq "export to /dev/full: message" \
  "tolvenar-ical: /dev/full cannot be written: No space left on device" "$out"
out=$(cd "$dir" && "$ICAL_BIN" export > /dev/full 2>&1)
expect_eq "export to a full standard output: status" 1 "$?"
(cd "$dir" && "$ICAL_BIN" export all.ics > /dev/null)
fresh=$(new_dir limits-import)
cp "$dir/all.ics" "$fresh/"
out=$(cd "$fresh" && ulimit -f 8 && "$ICAL_BIN" import all.ics 2>&1)
expect_eq "import past the file-size limit: status" 1 "$?"
expect_eq "import past the file-size limit: message" \
  "tolvenar-ical: TOLVENAR.DAT cannot be written: File too large; nothing was imported." \
  "$(tail -n 1 <<< "$out")"
[ -e "$fresh/TOLVENAR.DAT" ] && fail "import past the file-size limit: a data file was left"
expect_eq "file-size limit: no temporary file left" "" \
  "$(cd "$dir" && ls -A | grep -v -x -e TOLVENAR.DAT -e .TOLVENAR.LCK -e before -e cal.ics -e all.ics)$(ls -A "$fresh" | grep -v -x -e all.ics -e .TOLVENAR.LCK)"
cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "limits: the data file changed"

# A disk that is really full: a small file system of the test's own (a tmpfs
# in a mount namespace), filled up beside an existing calendar and beside the
# data file. The export and the import fail with the disk's own error, the
# old calendar and the old data file stay whole, no temporary file is left.
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2> /dev/null; then
  dir=$(new_dir full-disk)
  records 3 > "$dir/TOLVENAR.DAT"
  other=$(new_dir full-disk-calendar)
  printf '200,"birthday","Zed"\r\n' > "$other/TOLVENAR.DAT"
  (cd "$other" && "$ICAL_BIN" export "$dir/new.ics" > /dev/null)
  out=$(cd "$dir" && unshare --mount --propagation private sh -c '
    mkdir disk && mount -t tmpfs -o size=64k tmpfs disk || exit 9
    printf "the old calendar\n" > disk/cal.ics
    cp TOLVENAR.DAT disk/
    cat /dev/zero > disk/filler 2> /dev/null
    "$0" export disk/cal.ics 2>&1; echo "export status $?"
    (cd disk && "$0" import ../new.ics 2>&1; echo "import status $?")
    cat disk/cal.ics; cmp -s TOLVENAR.DAT disk/TOLVENAR.DAT && echo "data file whole"
    ls -A disk' "$ICAL_BIN")
  expect_eq "full disk" "tolvenar-ical: disk/cal.ics cannot be written: No space left on device
export status 1
tolvenar-ical: TOLVENAR.DAT cannot be written: No space left on device; nothing was imported.
import status 1
the old calendar
data file whole
.TOLVENAR.LCK
TOLVENAR.DAT
cal.ics
filler" "$out"
else
  echo "SKIP: a full disk of its own (needs root and a mount namespace)"
fi

# Input: only regular files of at most 64 MiB, or standard input with "-";
# what is not a regular file is refused at once.
dir=$(new_dir input)
mkfifo "$dir/fifo"
for source in /dev/zero /dev/urandom fifo; do
  out=$(cd "$dir" && timeout 10 "$ICAL_BIN" import "$source" 2>&1)
  expect_eq "import $source: status" 1 "$?"
  expect_eq "import $source: message" \
    "tolvenar-ical: $source cannot be read: it is not a regular file (\"-\" reads standard input)" "$out"
done
truncate -s 65M "$dir/huge.ics"
out=$(cd "$dir" && timeout 20 "$ICAL_BIN" import huge.ics 2>&1)
expect_eq "import of a huge file: message" \
  "tolvenar-ical: huge.ics cannot be read: it is larger than 64 MiB" "$out"
out=$(cd "$dir" && head -c 65M /dev/zero | timeout 20 "$ICAL_BIN" import - 2>&1)
expect_eq "import of a huge standard input: status" 1 "$?"
expect_eq "import of a huge standard input: message" \
  "tolvenar-ical: standard input cannot be read: it is larger than 64 MiB" "$out"
[ -e "$dir/TOLVENAR.DAT" ] && fail "input: a refused import wrote a data file"
out=$(cd "$dir" && "$ICAL_BIN" import - < "$E2E_TMP/limits/all.ics" 2>&1)
expect_eq "import -: counts" "Added 400 events to TOLVENAR.DAT, skipped 0." "$out"
cmp -s "$E2E_TMP/limits/before" "$dir/TOLVENAR.DAT" || fail "import -: the records differ"
# A contact with 60 million blank lines in it (60 MB) is read in memory of
# the order of the file's size: within 1 GiB of address space.
dir=$(new_dir blank_lines)
{
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nBDAY:19700101\r\n'
  head -c 60000000 /dev/zero | tr '\0' '\n'
  printf 'END:VCARD\r\n'
} > "$dir/blank.vcf"
out=$(cd "$dir" && ulimit -v 1048576 && timeout 60 "$ICAL_BIN" import blank.vcf 2>&1)
expect_eq "blank lines: status" 0 "$?"
expect_eq "blank lines: counts" "Added 1 event to TOLVENAR.DAT, skipped 0." "$out"
rm -f "$dir/blank.vcf"
# Memory that runs out while a large contact is read ends the run with a
# message and status 1, the data file untouched; never an abort. The
# contacts are read in little more memory than the file's size, so the
# memory given (40 MB of address space) is less than the 60 MB file and more
# than what a run of a small one needs (which the same limit admits).
dir=$(new_dir out_of_memory)
: > "$dir/TOLVENAR.DAT"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nBDAY:19700101\r\nEND:VCARD\r\n' > "$dir/small.vcf"
(cd "$dir" && ulimit -v 40000 && timeout 60 "$ICAL_BIN" import small.vcf > /dev/null 2> err)
expect_eq "out of memory: a small file within the limit" 0 "$?"
: > "$dir/TOLVENAR.DAT"
{
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nBDAY:19700101\r\n'
  yes 'X:a' | head -n 15000000
  printf 'END:VCARD\r\n'
} > "$dir/big.vcf"
(cd "$dir" && ulimit -v 40000 && timeout 60 "$ICAL_BIN" import big.vcf > /dev/null 2> err)
expect_eq "out of memory: status" 1 "$?"
[[ "$(cat "$dir/err")" == "tolvenar-ical: "* ]] || fail "out of memory: no message: $(cat "$dir/err")"
[ -s "$dir/TOLVENAR.DAT" ] && fail "out of memory: the data file was written"
rm -f "$dir/big.vcf"

# Escape sequences and C1 controls of a calendar never reach the terminal,
# and libical's own reports stay off standard error.
dir=$(new_dir hostile)
printf '%s\r\n' 'END:VEVENT' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'this is no property' \
  'BEGIN:VEVENT' $'SUMMARY:\e]0;owned\a\e[2J\u009b31m' 'DTSTART;VALUE=DATE:20240101' \
  'RRULE:FREQ=WEEKLY' 'END:VEVENT' \
  'BEGIN:VEVENT' 'SUMMARY:Cancelled birthday of Nobody' 'STATUS:CANCELLED' \
  'DTSTART;VALUE=DATE:20240102' 'END:VEVENT' 'END:VCALENDAR' > "$dir/hostile.ics"
(cd "$dir" && "$ICAL_BIN" import hostile.ics > out 2> err)
expect_eq "hostile: status" 0 "$?"
expect_eq "hostile: messages" 'hostile.ics: 1 line that could not be read was passed over (line 4).
Skipped "?]0;owned??[2J?31m" on 01/01: it repeats other than once a year on its date.
Skipped "Cancelled birthday of Nobody" on 01/02: it is cancelled.
Added 0 events to TOLVENAR.DAT, skipped 2.' "$(cat "$dir/out")"
expect_eq "hostile: nothing on standard error" "" "$(cat "$dir/err")"

# An export to a file whose name is as long as the system takes: the new
# file beside it gets a name that fits too.
dir=$(new_dir long_name)
records 3 > "$dir/TOLVENAR.DAT"
long=$(printf 'c%.0s' {1..246}).ics
(cd "$dir" && "$ICAL_BIN" export "$long" > /dev/null 2> err)
expect_eq "long name: status" 0 "$?"
expect_eq "long name: no message" "" "$(cat "$dir/err")"
grep -q 'BEGIN:VCALENDAR' "$dir/$long" || fail "long name: no calendar written"
expect_eq "long name: nothing else left" "$(printf '%s\n' TOLVENAR.DAT err "$long" | sort)" \
  "$(ls -A "$dir" | sort)"

# TZ naming a FIFO (or anything else that is not a regular file) is never
# opened for reading, which would wait for a writer for ever: the run's zone
# is UTC, as for a zone file that does not exist.
dir=$(new_dir zone_fifo)
mkfifo "$dir/zone"
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Other//Calendar//EN' 'BEGIN:VEVENT' \
  'UID:late' 'SUMMARY:Late party' 'DTSTART:20240101T233000Z' 'RRULE:FREQ=YEARLY' 'END:VEVENT' \
  'END:VCALENDAR' > "$dir/late.ics"
(cd "$dir" && TZ="$dir/zone" timeout 10 "$ICAL_BIN" import late.ics > /dev/null 2>&1)
expect_eq "zone FIFO: import's status" 0 "$?"
expect_eq "zone FIFO: the UTC date" '1,"Late party",""' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
(cd "$dir" && TZ=":$dir/zone" timeout 10 "$TOLVENAR_BIN" < /dev/null > /dev/null 2>&1)
expect_eq "zone FIFO: report's status" 0 "$?"

# Broken UTF-16 (a byte order mark and one byte; an odd byte after UTF-16
# without a mark): refused in words with status 1, never a crash; UTF-16
# without a mark is read.
dir=$(new_dir utf16)
printf '\xff\xfeA' > "$dir/broken.ics"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" import broken.ics 2>&1)
expect_eq "broken UTF-16: status" 1 "$?"
expect_eq "broken UTF-16: message" \
  "tolvenar-ical: broken.ics is UTF-16 that cannot be read; nothing was imported." "$out"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nBDAY:1985-07-04\r\nEND:VCARD\r\n' |
  iconv -f UTF-8 -t UTF-16BE > "$dir/contacts.vcf"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" import contacts.vcf 2>&1)
expect_eq "UTF-16 without a mark: counts" "Added 1 event to TOLVENAR.DAT, skipped 0." "$out"
{ cat "$dir/contacts.vcf"; printf 'x'; } > "$dir/odd.vcf"
out=$(cd "$dir" && timeout 10 "$ICAL_BIN" import odd.vcf 2>&1)
expect_eq "UTF-16 without a mark, an odd byte: status" 1 "$?"

# The usage: asked for, on standard output with status 0; after a wrong
# command, on standard error with status 2.
out=$("$ICAL_BIN" --help 2> /dev/null)
expect_eq "--help: status" 0 "$?"
[[ "$out" == "usage: tolvenar-ical export [FILE]"* ]] || fail "--help: no usage on standard output"
err=$("$ICAL_BIN" frobnicate 2>&1 > /dev/null)
expect_eq "wrong command: status" 2 "$?"
expect_eq "wrong command: usage on standard error" "$out" "$err"

e2e_done
