#!/usr/bin/env bash
# Runs that write the data file, side by side and cut short: a second writing
# run refuses while one is at work, and a run killed at any moment leaves the
# old or the new file, never a mixture, and no temporary file once a later run
# has finished.
source "$(dirname "$0")/e2e_lib.sh"

original=$'186,"birthday","Ann"\r\n300,"taxes","Tom"\r\n'
refusal="The data file is being changed by another run of TOLVENAR."

# file_of DIR: the data file's bytes, its last line end included, and an x.
file_of() { cat "$1/TOLVENAR.DAT"; printf x; }

# One run at work in the terminal (adding or the editor), a second adding run
# through a pipe: the second refuses in one line and writes nothing; the first
# run's change is all in the file at the end.
for first in a e; do
  dir=$(new_dir "busy_$first")
  printf '%s' "$original" > "$dir/TOLVENAR.DAT"
  start_tmux "$dir" "$TOLVENAR_BIN" "$first"
  if [ "$first" = a ]; then
    wait_for "What is the date of this event" || continue
  else
    wait_for "When you find the item you want to edit, press ENTER." || continue
  fi

  out=$(cd "$dir" && printf '1/3\rb\rBob\r\rn\r' | "$TOLVENAR_BIN" a 2>&1)
  status=$?
  expect_eq "busy $first: second run's status" 1 "$status"
  expect_eq "busy $first: second run's words" "$refusal" "$out"
  expect_eq "busy $first: file untouched by the second run" "${original}x" "$(file_of "$dir")"

  if [ "$first" = a ]; then
    line "1/2"
    line "b"
    line "Cy"
    wait_for "Is this the information you want recorded" && enter
    wait_for "Do you want to enter another event" && line "n"
    expected=$'2,"birthday","Cy"\r\n186,"birthday","Ann"\r\n300,"taxes","Tom"\r\n'
  else
    key Enter
    wait_for "Do you want to <E>dit, <D>elete this event, or <Q>uit" && line "d"
    wait_for "Are you sure you want to delete this event" && line "y"
    wait_for "Do you want to work on another event" && line "n"
    expected=$'300,"taxes","Tom"\r\n'
  fi
  expect_eq "busy $first: first run's status" 0 "$(wait_exit "$dir")"
  expect_eq "busy $first: first run's change" "${expected}x" "$(file_of "$dir")"
done

# Adding runs killed at random moments while they save and sort: the file is
# always the old content or a complete new one.
dir=$(new_dir killed)
new_sorted=$'2,"birthday","Cy"\r\n186,"birthday","Ann"\r\n300,"taxes","Tom"\r\n'
new_unsorted=$'186,"birthday","Ann"\r\n300,"taxes","Tom"\r\n2,"birthday","Cy"\r\n'
for ((trial = 0; trial < 100; trial++)); do
  printf '%s' "$original" > "$dir/TOLVENAR.DAT"
  (cd "$dir" && exec "$TOLVENAR_BIN" a < <(printf '1/2\rb\rCy\r\rn\r') > /dev/null 2>&1) &
  pid=$!
  sleep "0.00$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  content=$(file_of "$dir")
  case "$content" in
    "${original}x" | "${new_sorted}x" | "${new_unsorted}x") ;;
    *) fail "killed run $trial left a damaged file: $(printf '%q' "$content")" ;;
  esac
done

# A later writing run clears what the killed ones left behind.
printf '%s' "$original" > "$dir/TOLVENAR.DAT"
: > "$dir/.TOLVENAR.DAT.Ab12Cd"
(cd "$dir" && printf '1/2\rb\rCy\r\rn\r' | "$TOLVENAR_BIN" a > /dev/null 2>&1)
expect_eq "later run: file" "${new_sorted}x" "$(file_of "$dir")"
left=$(cd "$dir" && ls -A | grep -v -e '^TOLVENAR.DAT$' -e '^\.TOLVENAR\.LCK$' -e '^\.status$')
expect_eq "later run: no temporary file left" "" "$left"

# First use twice at once: a run waits at the data-file question while another
# makes the file (an adding run, or an import); the waiting run then creates
# and adds Bob. It adds to the file made meanwhile: Ann stays.
file_question="The data file was not found. Do you want to <c>reate a new file, or <r>eview"
ann_ics=$(printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Other//Calendar//EN' \
  'BEGIN:VEVENT' 'UID:a1' "SUMMARY:Ann's birthday" 'DTSTART;VALUE=DATE:19900120' \
  'RRULE:FREQ=YEARLY' 'END:VEVENT' 'END:VCALENDAR')
for maker in adding import; do
  if [ "$maker" = import ] && ! have_ical; then
    echo "SKIP: first use twice, with an import: tolvenar-ical is not built"
    continue
  fi
  dir=$(new_dir "first_use_twice_$maker")
  start_tmux "$dir" "$TOLVENAR_BIN"
  for ((page = 0; page < 5; page++)); do
    wait_for "Press any key to continue." || break
    key Space
  done
  wait_for "$file_question" || continue
  if [ "$maker" = adding ]; then
    (cd "$dir" && printf '     \r1/20\rb\rAnn\r\rn\r' | "$TOLVENAR_BIN" a > /dev/null 2>&1)
    ann=$'20,"birthday","Ann"\r\n'
  else
    printf '%s' "$ann_ics" > "$dir/ann.ics"
    (cd "$dir" && "$ICAL_BIN" import ann.ics > /dev/null 2>&1)
    ann=$'20,"birthday","Ann"\r\n'
  fi
  expect_eq "first use twice, $maker: the other run's file" "${ann}x" "$(file_of "$dir")"
  enter
  wait_for "What is the date of this event" || continue
  line "1/3"
  line "b"
  line "Bob"
  wait_for "Is this the information you want recorded" && enter
  wait_for "Do you want to enter another event" && line "n"
  expect_eq "first use twice, $maker: status" 0 "$(wait_exit "$dir")"
  expect_eq "first use twice, $maker: both events kept" $'3,"birthday","Bob"\r\n'"${ann}x" \
    "$(file_of "$dir")"
done

# Two names of one file: B/TOLVENAR.DAT is a link to A/TOLVENAR.DAT. While an
# adding run in A is at work, an adding run in B refuses; and a run in B
# clears the temporary files left beside the file in A.
dir=$(new_dir two_names)
mkdir "$dir/A" "$dir/B"
printf '%s' "$original" > "$dir/A/TOLVENAR.DAT"
ln -s ../A/TOLVENAR.DAT "$dir/B/TOLVENAR.DAT"
start_tmux "$dir/A" "$TOLVENAR_BIN" a
if wait_for "What is the date of this event"; then
  out=$(cd "$dir/B" && printf '1/3\rb\rBob\r\rn\r' | "$TOLVENAR_BIN" a 2>&1)
  expect_eq "two names: second run's status" 1 "$?"
  expect_eq "two names: second run's words" "$refusal" "$out"
  line "1/2"
  line "b"
  line "Cy"
  wait_for "Is this the information you want recorded" && enter
  wait_for "Do you want to enter another event" && line "n"
  expect_eq "two names: first run's status" 0 "$(wait_exit "$dir/A")"
  expect_eq "two names: the first run's event saved" \
    $'2,"birthday","Cy"\r\n186,"birthday","Ann"\r\n300,"taxes","Tom"\r\nx' "$(file_of "$dir/A")"
fi
: > "$dir/A/.TOLVENAR.DAT.Ab12Cd"
(cd "$dir/B" && printf '1/3\rb\rBob\r\rn\r' | "$TOLVENAR_BIN" a > /dev/null 2>&1)
expect_eq "two names: the run in B added" \
  $'2,"birthday","Cy"\r\n3,"birthday","Bob"\r\n186,"birthday","Ann"\r\n300,"taxes","Tom"\r\nx' \
  "$(file_of "$dir/A")"
[ -L "$dir/B/TOLVENAR.DAT" ] || fail "two names: the link was replaced by a file"
left=$(cd "$dir/A" && ls -A | grep -v -e '^TOLVENAR.DAT$' -e '^\.TOLVENAR\.LCK$' -e '^\.status$')
expect_eq "two names: no temporary file left beside the file" "" "$left"

# A save whose file would pass the 4 MiB that every run reads is refused
# before anything is written, with a line and status 1: adding, the
# converter (whose words grow each line) and an import, on a file just inside
# the bound. A file of old-format lines, which the adding run and the import
# take as they are.
dir=$(new_dir size_bound)
/usr/bin/python3 - "$dir/TOLVENAR.DAT" << 'PY'
import sys
bound, lines = 4 * 1024 * 1024, 399
head = [f'{day},"B","' for day in range(1, lines + 1)]
room = bound - 10 - sum(len(h) + 3 for h in head)
texts = [room // lines] * lines
texts[0] += room - sum(texts)
with open(sys.argv[1], 'wb') as out:
    for h, n in zip(head, texts):
        out.write((h + 'p' * n + '"\r\n').encode())
PY
cp "$dir/TOLVENAR.DAT" "$dir/before"
printf '%s' "$ann_ics" > "$dir/ann.ics"
for writer in adding update import; do
  case $writer in
    adding) out=$(cd "$dir" && printf '1/2\rb\rCy\r\rn\r' | "$TOLVENAR_BIN" a 2>&1) ;;
    update)
      [ -x "${BUILD_DIR:-}/update" ] || { echo "SKIP: size bound, update: not built"; continue; }
      out=$(cd "$dir" && "$BUILD_DIR/update" < /dev/null 2>&1) ;;
    import)
      have_ical || { echo "SKIP: size bound, import: tolvenar-ical is not built"; continue; }
      out=$(cd "$dir" && "$ICAL_BIN" import ann.ics 2>&1) ;;
  esac
  expect_eq "size bound, $writer: status" 1 "$?"
  case "$out" in
    *"TOLVENAR.DAT cannot be written: it would be larger than 4 MiB"*) ;;
    *) fail "size bound, $writer: no line says why: $(printf '%q' "${out: -300}")" ;;
  esac
  cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "size bound, $writer: the file changed"
done

# The rewrite in place, in a directory that an ordinary user may not write:
# a save beyond the file-size limit (ulimit -f) leaves the old file byte for
# byte and says so.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  dir=$(new_dir in_place)
  chmod 0711 "$E2E_TMP"
  old=""
  for ((day = 1; day <= 30; day++)); do old+="$day,\"birthday\",\"Person number $day\""$'\r\n'; done
  printf '%s' "$old" > "$dir/TOLVENAR.DAT"
  chown 65534:65534 "$dir/TOLVENAR.DAT"
  chmod 0555 "$dir"
  new_person=$(printf 'N%.0s' {1..900})
  out=$(cd "$dir" && printf '1/31\rb\r%s\r\rn\r' "$new_person" |
    setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'ulimit -f 1; exec "$1" a' sh \
      "$TOLVENAR_BIN" 2>&1)
  expect_eq "in place: status" 1 "$?"
  case "$out" in
    *"TOLVENAR.DAT cannot be rewritten in place: File too large; nothing was changed"*) ;;
    *) fail "in place: the message does not say that nothing was changed: $out" ;;
  esac
  expect_eq "in place: the old file byte for byte" "${old}x" "$(file_of "$dir")"
  chmod 0755 "$dir"

  # The same for an import, with a file larger than the limit itself: only
  # the part the refused write reached is put back, so the old file is whole
  # and the line says what happened.
  if have_ical; then
    dir=$(new_dir in_place_import)
    for ((day = 1; day <= 300; day++)); do
      printf '%d,"birthday","Person number %d"\r\n' "$((day % 366 + 1))" "$day"
    done > "$dir/TOLVENAR.DAT"
    chmod 0666 "$dir/TOLVENAR.DAT"
    cp "$dir/TOLVENAR.DAT" "$E2E_TMP/in_place_import.before"
    printf '%s' "$ann_ics" > "$E2E_TMP/ann.ics"
    chmod 0644 "$E2E_TMP/ann.ics"
    chmod 0555 "$dir"
    out=$(cd "$dir" && setpriv --reuid=65534 --regid=65534 --clear-groups bash -c \
      'ulimit -f 8; exec "$1" import "$2"' sh "$ICAL_BIN" "$E2E_TMP/ann.ics" 2>&1)
    expect_eq "in place, import: status" 1 "$?"
    expect_eq "in place, import: message" "tolvenar-ical: TOLVENAR.DAT cannot be rewritten in \
place: File too large; nothing was changed; nothing was imported." "$out"
    cmp -s "$E2E_TMP/in_place_import.before" "$dir/TOLVENAR.DAT" ||
      fail "in place, import: the file changed"
    chmod 0755 "$dir"
  fi

  # Two users at once in a directory that only root may write, holding a data
  # file that both may, and no lock file: root may make the lock file, the
  # other user may not. Both take one lock, whoever starts first: in every
  # trial each run either adds its event or is refused, and no added event
  # is lost.
  dir=$(new_dir two_users)
  for ((day = 1; day <= 200; day++)); do
    printf '%d,"birthday","Person number %d"\r\n' "$day" "$day"
  done > "$dir/base"
  lost=0
  both=0
  # writer STATUS_FILE SETPRIV_ARGS... -- ANSWERS: waits at the barrier, then
  # adds one event as the given user.
  writer() {
    local status_file=$1 answers=$2
    shift 2
    (cd "$dir" && setpriv "$@" bash -c 'read -r _ < "$1"; printf "$2" | "$3" a > /dev/null 2>&1
      echo $? > "$4"' sh "$E2E_TMP/go" "$answers" "$TOLVENAR_BIN" "$status_file") &
  }
  chmod 0777 "$E2E_TMP/status" 2> /dev/null || mkdir -m 0777 "$E2E_TMP/status"
  for ((trial = 0; trial < 60; trial++)); do
    chmod 0755 "$dir"
    rm -f "$dir/.TOLVENAR.LCK" "$E2E_TMP/go" "$E2E_TMP"/status/*
    cp "$dir/base" "$dir/TOLVENAR.DAT"
    chmod 0666 "$dir/TOLVENAR.DAT"
    chmod 0555 "$dir"
    mkfifo -m 0644 "$E2E_TMP/go"
    writer "$E2E_TMP/status/root" '12/30\rb\rRoot run\r\rn\r' --reuid=0
    writer "$E2E_TMP/status/other" '12/31\rb\rOther run\r\rn\r' \
      --reuid=65534 --regid=65534 --clear-groups
    # Both wait at the barrier until it opens for them at once.
    sleep 0.05
    echo go > "$E2E_TMP/go"
    wait
    root_status=$(cat "$E2E_TMP/status/root")
    other_status=$(cat "$E2E_TMP/status/other")
    [ "$root_status" = 0 ] && [ "$other_status" = 0 ] && both=$((both + 1))
    if [ "$root_status" = 0 ] && ! grep -q '"Root run"' "$dir/TOLVENAR.DAT"; then
      lost=$((lost + 1))
    fi
    if [ "$other_status" = 0 ] && ! grep -q '"Other run"' "$dir/TOLVENAR.DAT"; then
      lost=$((lost + 1))
    fi
  done
  chmod 0755 "$dir"
  expect_eq "two users: updates lost in 60 trials" 0 "$lost"
  [ "$both" -lt 60 ] || echo "NOTE: two users: the runs never overlapped in 60 trials"

  # The same save on a disk that is really full: a small tmpfs of the test's
  # own in a mount namespace, filled up after the file was put there.
  if unshare --mount --propagation private true 2> /dev/null; then
    dir=$(new_dir in_place_full)
    # Past 4 KiB with the new event, so that the rewrite needs a page more.
    for ((day = 1; day <= 110; day++)); do
      printf '%d,"birthday","Person number %d"\r\n' "$day" "$day"
    done > "$dir/TOLVENAR.DAT"
    printf '1/31\rb\r%s\r\rn\r' "$new_person" > "$dir/answers"
    out=$(cd "$dir" && unshare --mount --propagation private bash -c '
      mkdir disk && mount -t tmpfs -o size=64k tmpfs disk || exit 9
      cp TOLVENAR.DAT disk/ && chown 65534:65534 disk/TOLVENAR.DAT
      cat /dev/zero > disk/filler 2> /dev/null
      chmod 0555 disk
      (cd disk && setpriv --reuid=65534 --regid=65534 --clear-groups "$1" a < ../answers 2>&1)
      echo "status $?"
      cmp -s TOLVENAR.DAT disk/TOLVENAR.DAT && echo "the old file byte for byte"' sh \
      "$TOLVENAR_BIN")
    case "$out" in
      *"cannot be rewritten in place: No space left on device; nothing was"*"status 1"*"the old file byte for byte") ;;
      *) fail "in place on a full disk: $out" ;;
    esac
  else
    echo "SKIP: the rewrite in place on a full disk: no mount namespace"
  fi
else
  echo "SKIP: the rewrite in place: needs root and setpriv to run as an ordinary user"
fi

e2e_done
