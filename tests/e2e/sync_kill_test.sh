#!/usr/bin/env bash
# A sync cut short at a random moment (SIGKILL), or by a disk that fills up
# at a random point, converges with the next sync: both sides end as a sync
# that ran through leaves them, with nothing lost and nothing doubled, and
# no temporary file is left. A run that failed and said "nothing was
# changed" changed nothing. The folder holds files of other programs too: a
# yearly event beside a to-do, three yearly events in one file, and a file
# cut short; those keep all that was not deleted here. KILL_TRIALS and
# DISK_TRIALS set the counts.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
KILL_TRIALS=${KILL_TRIALS:-100}
DISK_TRIALS=${DISK_TRIALS:-40}

require_ical

work=$(new_dir kill)
# Every trial runs at one path: the record names the event file by its path.
mkdir "$work/disk"
at="$work/disk/t"
# The start of every trial: 60 events synced once, then changes on both
# sides: here 6 deleted and 6 added; there 6 files removed, 6 added by a
# phone and 6 changed, one of them an event deleted here as well.
template="$at"
mkdir -p "$template/data"
for ((i = 1; i <= 60; i++)); do
  printf '%d,"Event %d","P%d"\r\n' $((i * 6)) "$i" "$i"
done > "$template/data/TOLVENAR.DAT"
mkdir -p "$template/cal"
other_event() { # UID MMDD SUMMARY
  printf 'BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:2000%s\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:%s\r\nEND:VEVENT\r\n' "$@"
}
head_() { printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n'; }
foot() { printf 'END:VCALENDAR\r\n'; }
todo() { printf 'BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n'; }
{ head_; todo; other_event carl 0704 "Carl's birthday"; foot; } > "$template/cal/other.ics"
{ head_; other_event eve 0412 "Eve's day"; other_event fay 0505 "Fay's day"
  other_event gus 0606 "Gus's day"; foot; } > "$template/cal/three.ics"
{ head_; other_event hal 0707 "Hal's day"; foot; } > "$template/cal/cut.ics"
(cd "$template/data" && "$ICAL_BIN" sync ../cal > /dev/null) || fail "template: first sync"
# Carl and Fay deleted here; the file of Hal cut short there.
grep -av -e '"Carl"' -e "Fay's day" "$template/data/TOLVENAR.DAT" > "$template/new"
mv "$template/new" "$template/data/TOLVENAR.DAT"
head -c 100 "$template/cal/cut.ics" > "$template/new" && mv "$template/new" "$template/cal/cut.ics"
grep -av -e '"Event [1-6]"' "$template/data/TOLVENAR.DAT" > "$template/new"
for ((i = 61; i <= 66; i++)); do printf '%d,"New %d",""\r\n' $((i * 5)) "$i"; done >> "$template/new"
mv "$template/new" "$template/data/TOLVENAR.DAT"
file_of() { grep -l "SUMMARY:Event $1 P$1"$'\r' "$template/cal/"*.ics; }
for i in 11 12 13 14 15 16; do rm "$(file_of "$i")"; done
for i in 6 21 22 23 24 25; do
  f=$(file_of "$i")
  sed -i "s/^SUMMARY:Event $i P$i/SUMMARY:Changed $i/" "$f"
done
for ((i = 1; i <= 6; i++)); do
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:phone-%d\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:2000%02d15\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Phone %d\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$i" "$i" "$i" > "$template/cal/phone-$i.ics"
done

# What a side holds: the data file's lines sorted (records of one day stand
# in the order they were added), the folder's summaries sorted.
state() {
  tr -d '\r' < "$1/data/TOLVENAR.DAT" | sort
  echo --
  cat "$1/cal/"*.ics | tr -d '\r' | sed -n 's/^SUMMARY://p' | sort
  md5sum "$1/cal/other.ics" "$1/cal/three.ics" "$1/cal/cut.ics" | cut -d' ' -f1
}
mv "$at" "$work/template"
template="$work/template"
leftovers() { ls -A "$1/cal" "$1/data" | grep -e '^\.tolvenar-.*\.tmp$' -e '^\.TOLVENAR\.DAT\.'; }

reference="$at"
cp -a "$template" "$reference"
(cd "$reference/data" && "$ICAL_BIN" sync ../cal > "$work/reference.out") || fail "reference sync"
grep -q '^Kept both versions of "Event 6 P6"' "$work/reference.out" ||
  fail "reference: no line for the event changed on both sides: $(cat "$work/reference.out")"
expected=$(state "$reference")
# What a sync with nothing to do says: the line of the file cut short, and
# the summary that comes with a line.
quiet=$(cd "$reference/data" && "$ICAL_BIN" sync ../cal 2>&1)
expect_eq "reference: quiet" "Left cut.ics alone: it is cut short (it does not end with END:VCALENDAR); its event stays in TOLVENAR.DAT.
Synced with ../cal: 0 added here, 0 removed here, 0 written there, 0 removed there." "$quiet"
expect_eq "reference: the to-do stays" "$({ head_; todo; foot; })" "$(cat "$reference/cal/other.ics")"
expect_eq "reference: two of three stay" \
  "$({ head_; other_event eve 0412 "Eve's day"; other_event gus 0606 "Gus's day"; foot; })" \
  "$(cat "$reference/cal/three.ics")"
rm -rf "$at"
# 61 events of this program's on each side: 60, less 6 deleted here (one
# comes back, changed there), 6 added here, 6 deleted there, 6 added there;
# and of the other programs' files, Eve, Gus and Hal here, Eve, Gus and the
# to-do there (Hal's file is cut short), and the three files' sums.
[ "$(grep -c . <<< "$expected")" -eq $((61 + 3 + 1 + 61 + 3 + 3)) ] ||
  fail "reference: unexpected counts: $expected"

# Checks a trial's side after the sync that completes it.
check() {
  local label=$1 trial=$2 out
  out=$(cd "$trial/data" && "$ICAL_BIN" sync ../cal 2>&1) || {
    fail "$label: the next sync failed: $out"
    return 1
  }
  local got
  got=$(state "$trial")
  if [ "$got" != "$expected" ]; then
    fail "$label: did not converge"
    diff <(echo "$expected") <(echo "$got") >&2
    return 1
  fi
  out=$(cd "$trial/data" && "$ICAL_BIN" sync ../cal 2>&1)
  [ "$out" = "$quiet" ] || {
    fail "$label: a third sync still changed something: $out"
    return 1
  }
  [ -z "$(leftovers "$trial")" ] || {
    fail "$label: temporary files left: $(leftovers "$trial")"
    return 1
  }
  return 0
}

# SIGKILL after a random delay from 0 to about twice a whole run.
cp -a "$template" "$at"
start=$(date +%s%N)
(cd "$at/data" && "$ICAL_BIN" sync ../cal > /dev/null)
run_us=$((($(date +%s%N) - start) / 1000))
rm -rf "$at"
killed=0 converged=0
for ((t = 0; t < KILL_TRIALS; t++)); do
  trial="$at"
  cp -a "$template" "$trial"
  delay_us=$((RANDOM * RANDOM % (2 * run_us + 1)))
  (cd "$trial/data" && exec timeout --foreground -s KILL "$(printf '0.%06d' "$delay_us")" "$ICAL_BIN" sync ../cal > /dev/null 2>&1)
  [ $? -eq 137 ] && killed=$((killed + 1))
  check "kill trial $t (after ${delay_us} us)" "$trial" && converged=$((converged + 1))
  rm -rf "$trial"
done
echo "kill trials: $KILL_TRIALS, killed before the end: $killed, converged: $converged"

# A full disk at a random point: the trial's copy on a small tmpfs of its
# own, filled up to a random number of bytes free.
if [ "$DISK_TRIALS" -eq 0 ]; then
  :
elif [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2> /dev/null; then
  result=$(unshare --mount --propagation private bash -c '
    work=$1 ical=$2 trials=$3
    mount -t tmpfs -o size=2m tmpfs "$work/disk" || exit 9
    for ((t = 0; t < trials; t++)); do
      trial="$work/disk/t"
      cp -a "$work/template" "$trial"
      cat /dev/zero > "$work/disk/filler" 2> /dev/null
      truncate -s "-$((RANDOM % 120 * 1024))" "$work/disk/filler"
      before=$(cd "$trial" && ls -A cal && cat cal/* data/TOLVENAR.DAT | md5sum)
      out=$(cd "$trial/data" && "$ical" sync ../cal 2>&1); status=$?
      after=$(cd "$trial" && ls -A cal && cat cal/* data/TOLVENAR.DAT | md5sum)
      rm "$work/disk/filler"
      nothing_changed=0
      case $out in *"nothing was changed.") nothing_changed=1 ;; esac
      echo "$t $status $nothing_changed $([ "$before" = "$after" ] && echo same || echo changed)"
      mv "$trial" "$work/d$t"
    done' bash "$work" "$ICAL_BIN" "$DISK_TRIALS")
  failed=0 wrong=0 converged=0
  while read -r t status nothing_changed same; do
    if [ "$status" -ne 0 ]; then
      failed=$((failed + 1))
      if [ "$nothing_changed" -eq 1 ] && [ "$same" != same ]; then
        wrong=$((wrong + 1))
        fail "disk trial $t: said nothing was changed, but it was"
      fi
    fi
    mv "$work/d$t" "$at"
    check "disk trial $t" "$at" && converged=$((converged + 1))
    rm -rf "$at"
  done <<< "$result"
  echo "full-disk trials: $DISK_TRIALS, failed: $failed, converged: $converged, wrongly said unchanged: $wrong"
  [ "$failed" -gt 0 ] || fail "no disk trial ran out of room"
else
  echo "SKIP: the full-disk trials (need root and a mount namespace)"
fi
e2e_done
