#!/usr/bin/env bash
# The reminder report run by the built program with faked dates, in an 80x25
# terminal and through a pipe, and the general error path for a damaged file.
source "$(dirname "$0")/e2e_lib.sh"

# report_case NAME DATE FILE EXPECTED: the same rows in a pipe and on the screen.
report_case() {
  local name=$1 date=$2 file=$3 expected=$4 dir out status
  dir=$(new_dir "$name")
  printf '%b' "$file" > "$dir/TOLVENAR.DAT"
  cp "$dir/TOLVENAR.DAT" "$dir/before"

  out=$(cd "$dir" && timeout 10 "$FAKE_CLOCK" "$date 08:00:00" "$TOLVENAR_BIN" < /dev/null)
  status=$?
  expect_eq "$name: pipe status" 0 "$status"
  expect_eq "$name: pipe text" "$expected" "$out"

  start_tmux "$dir" "$FAKE_CLOCK" "$date 08:00:00" "$TOLVENAR_BIN"
  expect_eq "$name: terminal status" 0 "$(wait_exit "$dir")"
  expect_screen "$name: screen" "$expected"
  cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "$name: the report changed the file"
}

nothing=$'\n\nI have nothing to report today.'
msg() {  # msg DAYS EVENT-ROW: one message as the report prints it
  if [ "$1" = 1 ]; then
    printf '\n\nThere is  1  day remaining before\n%s' "$2"
  else
    printf '\n\nThere are  %s  days remaining before\n%s' "$1" "$2"
  fi
}
# timed_run DIR COMMAND...: runs the program in DIR through a pipe;
# sets out, status and elapsed_ms.
timed_run() {
  local dir=$1 start_ns
  shift
  start_ns=$(date +%s%N)
  out=$(cd "$dir" && timeout 10 "$@" < /dev/null)
  status=$?
  elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
}

report() {  # report MESSAGE...: the two empty lines, then the messages
  local text=$'\n' m
  for m in "$@"; do text+="$m"; done
  printf '%s' "$text"
}

report_case empty 2027-06-15 '' "$nothing"
report_case year_end 2027-12-29 '2,"birthday","Ann"\r\n' \
  "$(report "$(msg 4 'the birthday of Ann')")"
report_case last_day 2027-12-31 \
  '1,"birthday","One"\r\n5,"anniversary","Five"\r\n6,"birthday","Six"\r\n' \
  "$(report "$(msg 5 'the anniversary of Five')" "$(msg 1 'the birthday of One')")"
report_case today_tomorrow 2027-07-04 '186,"taxes","me"\r\n187,"birthday","Bo"\r\n' \
  "$(report "$(msg 1 'the birthday of Bo')" "$(msg 0 'the taxes for me')")"
report_case feb24_short 2027-02-24 '60,"birthday","Leap"\r\n61,"birthday","March"\r\n' \
  "$(report "$(msg 5 'the birthday of March')")"
report_case feb28_short 2027-02-28 \
  '60,"birthday","Leap"\r\n61,"birthday","One"\r\n65,"birthday","Five"\r\n' \
  "$(report "$(msg 5 'the birthday of Five')" "$(msg 1 'the birthday of One')")"
report_case feb25_short 2027-02-25 \
  '61,"birthday","A"\r\n62,"birthday","C"\r\n61,"birthday","B"\r\n' \
  "$(report "$(msg 5 'the birthday of C')" "$(msg 4 'the birthday of A')" "$(msg 4 'the birthday of B')")"
report_case feb25_leap 2028-02-25 \
  '60,"birthday","Leap"\r\n61,"birthday","March"\r\n62,"birthday","Far"\r\n' \
  "$(report "$(msg 5 'the birthday of March')" "$(msg 4 'the birthday of Leap')")"
report_case only_feb29_short 2027-02-26 '60,"birthday","Leap"\r\n' "$nothing"
report_case other_words 2027-07-04 '186,"Birthday","Ann"\r\n186,"birthday party","Bo"\r\n' \
  "$(report "$(msg 0 'Birthday Ann')" "$(msg 0 'birthday party Bo')")"

# The local date, not the UTC date, whatever the zone: 08:00 in Kiritimati
# (UTC+14) is the day before in UTC, 20:00 in Honolulu the day after; a rule
# value of TZ and an explicit file take the same way to the same date.
dir=$(new_dir zones)
printf '186,"taxes","me"\r\n187,"birthday","Bo"\r\n' > "$dir/TOLVENAR.DAT"
zone_expected="$(report "$(msg 1 'the birthday of Bo')" "$(msg 0 'the taxes for me')")"
if [ -f /usr/share/zoneinfo/Pacific/Kiritimati ]; then
  for zone_time in 'Pacific/Kiritimati 08:00:00' 'Pacific/Honolulu 20:00:00' \
                   ':/usr/share/zoneinfo/Asia/Tokyo 23:59:59' 'JST-9 00:00:00'; do
    zone=${zone_time% *}
    out=$(cd "$dir" && TZ=$zone timeout 10 "$FAKE_CLOCK" "2027-07-04 ${zone_time#* }" "$TOLVENAR_BIN" < /dev/null)
    expect_eq "zone $zone" "$zone_expected" "$out"
  done
else
  echo "SKIP: no zone files (Debian package tzdata); the local-zone cases were not run"
fi

# B with events due: the messages, then a key wait while the tune plays; the
# key ends the program and the report stays on the screen.
dir=$(new_dir beep_due)
printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" b
if wait_for "Press any key to continue."; then
  expected="$(report "$(msg 0 'the birthday of Ann')")"$'\n\nPress any key to continue.'
  expect_screen "beep: screen while waiting" "$expected"
  key Down
  expect_eq "beep: status" 0 "$(wait_exit "$dir")"
  expect_screen "beep: screen after the key" "$expected"
fi

# B with nothing due: the short tune in the foreground, about 2.06 s, then the end.
dir=$(new_dir beep_nothing)
: > "$dir/TOLVENAR.DAT"
timed_run "$dir" "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" B
expect_eq "beep nothing: status" 0 "$status"
expect_eq "beep nothing: text" "$nothing" "$out"
{ [ "$elapsed_ms" -ge 2000 ] && [ "$elapsed_ms" -lt 3500 ]; } ||
  fail "beep nothing: the tune took ${elapsed_ms} ms, not about 2062 ms"

# A damaged file: the error lines, the line that names the bad line, about two
# seconds of tune, status 1, and the file unchanged byte for byte.
damaged=$'\n\n\nUnknown error! Check the integrity of your datafile!\nEither there is a problem with the file TOLVENAR.DAT,\nor I really don'"'"$'t understand what you just tried to do!\nTOLVENAR.DAT line 2: no "," separates the event from the person.'
dir=$(new_dir damaged)
printf '186,"birthday","Ann"\r\n187,"no separator here"\r\n' > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/before"
timed_run "$dir" "$TOLVENAR_BIN"
expect_eq "damaged pipe: status" 1 "$status"
expect_eq "damaged pipe: text" "$damaged" "$out"
{ [ "$elapsed_ms" -ge 1900 ] && [ "$elapsed_ms" -lt 3500 ]; } ||
  fail "damaged pipe: the tune took ${elapsed_ms} ms, not about 2000 ms"
start_tmux "$dir" "$TOLVENAR_BIN"
expect_eq "damaged terminal: status" 1 "$(wait_exit "$dir")"
expect_screen "damaged terminal: screen" "$damaged"
cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "damaged: the file was changed"

# The bytes of a report on a terminal, whatever the terminal's output modes:
# each row ends in CR LF, as a display in raw mode writes it, and nothing else
# is changed (no capitals from olcuc, no CR lost or turned into LF).
dir=$(new_dir raw_bytes)
printf '186,"taxes","me"\r\n187,"birthday","Bo"\r\n' > "$dir/TOLVENAR.DAT"
expected=$'\r\n\r\n\r\nThere is  1  day remaining before\r\nthe birthday of Bo\r\n\r\nThere are  0  days remaining before\r\nthe taxes for me\r\n'
if ! command -v script > /dev/null; then
  echo "SKIP: no script (Debian package bsdutils); the raw bytes on a terminal were not checked"
else
  for modes in sane -onlcr -opost olcuc '-onlcr ocrnl' '-onlcr onocr'; do
    # script (bsdutils) runs the command on a fresh pseudo-terminal and keeps
    # what it writes there between a line of its own before and after.
    (cd "$dir" && TERM=xterm-256color timeout 10 script -q -e -c \
      "stty $modes && exec '$FAKE_CLOCK' '2027-07-04 08:00:00' '$TOLVENAR_BIN'" typescript \
      < /dev/null > /dev/null)
    status=$?
    raw=$(cat "$dir/typescript")
    raw=${raw#*$'\n'}
    raw=${raw%$'\n'Script done*}
    expect_eq "raw bytes ($modes): status" 0 "$status"
    [ "$raw" = "$expected" ] ||
      fail "raw bytes ($modes): the terminal got $(printf '%q' "$raw"), not $(printf '%q' "$expected")"
  done
fi

# Output that cannot be written fails the report: one line on stderr,
# status 1. A pipe whose reader has gone ends it by SIGPIPE, as it ends cat
# (or, where SIGPIPE is ignored, with the line and status 1).
dir=$(new_dir full)
printf '186,"taxes","me"\r\n' > "$dir/TOLVENAR.DAT"
(cd "$dir" && timeout 10 "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" > /dev/full 2> err)
expect_eq "full disk: status" 1 "$?"
expect_eq "full disk: stderr" "TOLVENAR: the screen cannot be written: No space left on device" \
  "$(cat "$dir/err")"
mkfifo "$dir/fifo"
true < "$dir/fifo" &  # opens the reading end once a writer has, then closes it
reader=$!
(cd "$dir" && exec > fifo && tries=0 &&
  while kill -0 "$reader" 2> /dev/null && [ $((tries += 1)) -lt 200 ]; do sleep 0.05; done &&
  exec timeout 10 "$TOLVENAR_BIN" 2> err)
status=$?
wait "$reader"
if [ "$status" = 1 ]; then
  expect_eq "closed pipe: stderr" "TOLVENAR: the screen cannot be written: Broken pipe" \
    "$(cat "$dir/err")"
else
  expect_eq "closed pipe: status (killed by SIGPIPE)" 141 "$status"
fi

e2e_done
