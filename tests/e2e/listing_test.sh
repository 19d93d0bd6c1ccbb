#!/usr/bin/env bash
# The printed listing by the built program: raw bytes to the file that
# TOLVENAR_PRINTER names, printers that cannot be written, and a job through a
# real CUPS queue of the test's own (skipped where CUPS cannot run).
source "$(dirname "$0")/e2e_lib.sh"

question='The datafile will be printed on LPT1:, if your printer is connected
to this port and is ready to print, enter a <p>, any other key
will quit the program. (Default is <p>)'
error_lines='Unknown error! Check the integrity of your datafile!
Either there is a problem with the file TOLVENAR.DAT,
or I really don'"'"'t understand what you just tried to do!'

# repeat CHAR N: CHAR printed N times.
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%b' "$1"; done; }

# heading PAGE: the bytes of a page heading.
heading() {
  printf '  Page: %d \r\n' "$1"
  printf 'Date  \xb3 Type of Celebration                 \xb3 Person\r\n'
  repeat '\xcd' 6; printf '\xd8'; repeat '\xcd' 37; printf '\xd8'; repeat '\xcd' 32; printf '\r\n'
}

# events_dir NAME COUNT: a directory whose data file holds COUNT events.
events_dir() {
  local dir i
  dir=$(new_dir "$1")
  for ((i = 1; i <= $2; i++)); do printf '%d,"Event %d","Person %d"\r\n' $((i % 366 + 1)) "$i" "$i"; done \
    > "$dir/TOLVENAR.DAT"
  cp "$dir/TOLVENAR.DAT" "$dir/before"
  echo "$dir"
}

# expected_job COUNT: the listing of an events_dir file of COUNT events.
expected_job() {
  local count=$1 page=1 i
  heading 1
  for ((i = 1; i <= count; i++)); do
    printf '%s \xb3 %-35s \xb3 Person %d\r\n' "$(date -u -d "2028-01-01 +$((i % 366)) days" +%m/%d)" \
      "Event $i" "$i"
    if ((i % 50 == 0)); then
      printf '\x0c\r\n'
      page=$((page + 1))
      heading "$page"
    fi
  done
  printf '\x0c\r\n'
}

# file_unchanged NAME DIR
file_unchanged() { cmp -s "$2/before" "$2/TOLVENAR.DAT" || fail "$1: the data file changed"; }

# A file printer: Enter at the question; two pages (50 and 1 records), raw bytes.
dir=$(events_dir to_file 51)
out=$(cd "$dir" && printf '\n' | TOLVENAR_PRINTER=listing.prn timeout 10 "$TOLVENAR_BIN" p)
expect_eq "file: status" 0 "$?"
expect_eq "file: nothing on the screen while printing" "$question" "$out"
expected_job 51 > "$dir/expected.prn"
cmp "$dir/expected.prn" "$dir/listing.prn" >&2 || fail "file: the printed bytes differ"
expect_eq "file: form feeds" 2 "$(tr -cd '\f' < "$dir/listing.prn" | wc -c)"
file_unchanged file "$dir"

# cause_rows CAUSE: the cause line as the screen shows it, 80 columns a row.
cause_rows() { printf '%s' "The printer cannot be used: $1" | fold -w 80; }

# printer_error NAME CAUSE ENV...: Enter at the question with the environment
# given; the general error path names the cause and the file stays as it was.
printer_error() {
  local name=$1 cause=$2 dir
  shift 2
  dir=$(events_dir "$name" 3)
  local status
  out=$(cd "$dir" && printf '\n' | timeout 10 env "$@" "$TOLVENAR_BIN" p 2>&1)
  status=$?
  expect_eq "$name: status" 1 "$status"
  expect_eq "$name: general error path" "$question
$error_lines
$(cause_rows "$cause")" "$out"
  file_unchanged "$name" "$dir"
}

printer_error directory "$E2E_TMP: Is a directory" TOLVENAR_PRINTER="$E2E_TMP"
printer_error full_device "/dev/full: No space left on device" TOLVENAR_PRINTER=/dev/full
printer_error no_lp "lp cannot be started: No such file or directory" -u TOLVENAR_PRINTER \
  PATH=/nonexistent

# A read-only file: root may write it, so the program runs as nobody then.
read_only=$(new_dir read_only_printer)/listing.prn
printf 'kept' > "$read_only"
chmod 444 "$read_only"
if [ "$(id -u)" -ne 0 ]; then
  printer_error read_only "$read_only: Permission denied" TOLVENAR_PRINTER="$read_only"
elif command -v setpriv > /dev/null; then
  chmod 755 "$E2E_TMP" "$(dirname "$read_only")"
  dir=$(events_dir read_only 3)
  chmod 755 "$dir"
  out=$(cd "$dir" && printf '\n' | TOLVENAR_PRINTER="$read_only" timeout 10 \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$TOLVENAR_BIN" p 2>&1)
  expect_eq "read_only: general error path" "$question
$error_lines
$(cause_rows "$read_only: Permission denied")" "$out"
  file_unchanged read_only "$dir"
else
  echo "SKIP: read-only printer file (running as root without setpriv)"
fi
expect_eq "read_only: file kept" kept "$(cat "$read_only")"

# ---- a real print queue ----

cups_skip() {
  echo "SKIP: the CUPS queue test ($1)"
  e2e_done
}
# A scheduler of the test's own (e2e_lib.sh), with the test's backend.
cups=$E2E_TMP/cups
private_cups_prepare "$cups"
# The backend appends the job (its sixth argument, or standard input) to the
# path in its device URI. Mode 700 makes cupsd run it as root.
cat > "$cups/bin/backend/tvtest" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct tvtest "Unknown" "TOLVENAR test backend"'; exit 0; fi
path=${DEVICE_URI#*:}
if [ $# -ge 6 ]; then cat "$6" >> "$path"; else cat >> "$path"; fi
EOF
chmod 700 "$cups/bin/backend/tvtest"
private_cups_start "$cups"
out_file=$cups/queue.out
"$LPADMIN" -p tolvenar_test -E -v "tvtest:$out_file" || fail "lpadmin could not create the queue"

# Enter at the question in a terminal: one job of two pages reaches the queue
# as UTF-8, with no line end after a form feed (the queue starts each page at
# the form feed); the screen shows only the question.
dir=$(events_dir queue 51)
expected_job 51 | iconv -f CP437 -t UTF-8 | perl -0777 -pe 's/\f\r\n/\f/g' > "$dir/expected.txt"
start_tmux "$dir" env CUPS_SERVER="$CUPS_SERVER" CUPS_SERVERROOT="$CUPS_SERVERROOT" \
  HOME="$HOME" LPDEST=tolvenar_test "$TOLVENAR_BIN" p
wait_for "(Default is <p>)"
enter
expect_eq "queue: status" 0 "$(wait_exit "$dir")"
expect_screen "queue: nothing on the screen while printing" "$question"
expected_size=$(stat -c %s "$dir/expected.txt")
for ((i = 0; i < 600; i++)); do
  [ -f "$out_file" ] && [ "$(stat -c %s "$out_file")" -ge "$expected_size" ] && break
  sleep 0.05
done
if [ -f "$out_file" ]; then
  cmp "$dir/expected.txt" "$out_file" >&2 || fail "queue: the job's bytes differ"
else
  fail "queue: no job arrived"
  tail -20 "$cups/log/error_log" >&2
fi
grep -q '═╪═' "$out_file" 2>/dev/null || fail "queue: the rules did not arrive as box-drawing lines"
file_unchanged queue "$dir"

# No destination at all, and a queue that does not exist: lp's own message.
printer_error no_destination "lp: Error - No default destination." -u LPDEST
printer_error no_such_queue \
  "lp: Error - LPDEST environment variable names default destination that does not exist." \
  LPDEST=no_such_queue

e2e_done
