#!/usr/bin/env bash
# Random trials of the runs that write the data file (needs root and setpriv):
#   scripts/writer-trials.sh [BUILD_DIR, default build] [trials per case, default 100]
#
# kill: a writer is sent a signal at a random moment of its run (as long as
#   a run that is not cut short takes); the
#   file must then hold the old records or the new ones (in any order), never
#   a mixture. The rename path runs as root in a directory it may write (every
#   signal, SIGKILL too); the in-place path as an ordinary user in a directory
#   only root may write (every signal a handler can see: the manual says that
#   SIGKILL can damage the file there).
# pair: two writers start at one moment; each run that ends with status 0
#   must find its change in the file at the end (no lost update). On the
#   rename path, in place, and as root beside an ordinary user with no lock
#   file at the start.
# The writers: adding (TOLVENAR a), the editor (TOLVENAR e, deleting the first
# event), the converter (update) and tolvenar-ical import. Prints one line per
# case and a total; the status is 1 when any trial failed.
set -u
build=$(cd "${1:-build}" && pwd)
trials=${2:-100}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
chmod 0711 "$work"
ulimit -c 0
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
as_root=(setpriv --reuid=0)

# The data file: old-format lines (letter codes), so that update has work;
# the first event is the only one of its day.
# Long texts (TRIAL_TEXT_LENGTH, default 2000 characters) make the writing
# take long enough for a signal to fall into it.
pad=$(printf "%${TRIAL_TEXT_LENGTH:-2000}s" | tr ' ' p)
{
  printf '1,"B","First person"\r\n'
  for ((i = 2; i <= 300; i++)); do
    printf '%d,"B","Person number %d %s"\r\n' $((i % 28 + 2)) "$i" "$pad"
  done
} > "$work/base"
printf '%s\r\n' 'BEGIN:VCALENDAR' 'VERSION:2.0' 'PRODID:-//Trials//EN' 'BEGIN:VEVENT' 'UID:t1' \
  'SUMMARY:Imported run' 'DTSTART;VALUE=DATE:20240120' 'RRULE:FREQ=YEARLY' 'END:VEVENT' \
  'END:VCALENDAR' > "$work/imported.ics"
printf '12/30\rb\rAdded run\r\rn\r' > "$work/add.answers"
printf '12/31\rb\rSecond adding run\r\rn\r' > "$work/add2.answers"
printf '\rd\ry\rn\r' > "$work/edit.answers"
chmod 0644 "$work"/*

# command WRITER: the command line of a writer (run in the data file's directory).
command_of() {
  case $1 in
    add) echo "$build/TOLVENAR a" ;;
    add2) echo "$build/TOLVENAR a" ;;
    edit) echo "$build/TOLVENAR e" ;;
    update) echo "$build/update" ;;
    import) echo "$build/tolvenar-ical import $work/imported.ics" ;;
  esac
}
answers_of() { [ -f "$work/$1.answers" ] && echo "$work/$1.answers" || echo /dev/null; }
# has_change WRITER FILE OUTPUT: whether the writer's change is in the file.
has_change() {
  case $1 in
    add) grep -q '"Added run"' "$2" ;;
    add2) grep -q '"Second adding run"' "$2" ;;
    edit) ! grep -q '"First person"' "$2" ;;
    # The converter may have found nothing to convert (the other run added
    # a line first; its message may be wrapped); when it converted, no letter
    # code is left.
    update) [[ "$(tr -s '\n ' '  ' <<< "$3")" == *"nothing was changed"* ]] ||
      ! grep -q '^[0-9]*,"B",' "$2" ;;
    import) grep -q '"Imported run"' "$2" ;;
  esac
}
# fresh DIR PATH: the directory for one trial, with the base file.
fresh() {
  local dir=$1 path=$2
  chmod 0755 "$dir" 2> /dev/null || mkdir -p "$dir"
  rm -rf "${dir:?}"/* "$dir"/.[!.]* 2> /dev/null
  cp "$work/base" "$dir/TOLVENAR.DAT"
  chmod 0666 "$dir/TOLVENAR.DAT"
  [ "$path" = in-place ] && chmod 0555 "$dir"
}
sorted() { sort "$1" | tr -d '\r'; }

total_failed=0
report() {
  local what=$1 failed=$2 extra=${3:-}
  printf '%-40s %5d trials, %d failed%s\n' "$what" "$trials" "$failed" "$extra"
  total_failed=$((total_failed + failed))
}

# ---- kill trials ----------------------------------------------------------
parts=${TRIAL_PARTS:-kill pair}
for path in rename in-place; do
  [[ "$parts" == *kill* ]] || break
  if [ "$path" = rename ]; then
    signals=(KILL TERM INT HUP QUIT USR1 USR2 ALRM PIPE XCPU VTALRM PROF)
    user=("${as_root[@]}")
  else
    signals=(TERM INT HUP QUIT USR1 USR2 ALRM PIPE XCPU XFSZ VTALRM PROF)
    user=("${nobody[@]}")
  fi
  [ -n "${TRIAL_SIGNALS:-}" ] && read -r -a signals <<< "$TRIAL_SIGNALS"
  for writer in ${TRIAL_WRITERS:-add edit update import}; do
    dir=$work/kill
    # The new file, from a run that is not cut short.
    fresh "$dir" "$path"
    start=$(date +%s%N)
    (cd "$dir" && "${user[@]}" $(command_of $writer) < "$(answers_of $writer)" > /dev/null 2>&1)
    took_ms=$((($(date +%s%N) - start) / 1000000 + 1))
    sorted "$dir/TOLVENAR.DAT" > "$work/new"
    sorted "$work/base" > "$work/old"
    cmp -s "$work/new" "$work/old" && echo "note: $writer changed nothing on the $path path"
    failed=0
    for ((trial = 0; trial < trials; trial++)); do
      fresh "$dir" "$path"
      signal=${signals[RANDOM % ${#signals[@]}]}
      (cd "$dir" && exec "${user[@]}" $(command_of $writer) < "$(answers_of $writer)" \
        > /dev/null 2>&1) &
      pid=$!
      delay=$(((RANDOM * 32768 + RANDOM) % took_ms))
      sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
      kill -s "$signal" "$pid" 2> /dev/null
      wait "$pid" 2> /dev/null
      sorted "$dir/TOLVENAR.DAT" > "$work/now"
      if ! cmp -s "$work/now" "$work/old" && ! cmp -s "$work/now" "$work/new"; then
        failed=$((failed + 1))
        echo "  $path $writer SIG$signal: a mixed file" >&2
      fi
    done
    report "kill, $path, $writer" "$failed" " (a run takes $took_ms ms)"
  done
done

# ---- two writers at once --------------------------------------------------
# pair PATH FIRST SECOND FIRST_USER SECOND_USER
pair() {
  local path=$1 first=$2 second=$3 lost=0 trial first_done=0 second_done=0
  local label=${LABEL:-$path, $first + $second}
  local -a first_user second_user
  read -r -a first_user <<< "$4"
  read -r -a second_user <<< "$5"
  local dir=$work/pair
  for ((trial = 0; trial < trials; trial++)); do
    fresh "$dir" "$path"
    rm -f "$work/go"
    mkfifo -m 0644 "$work/go"
    for side in first second; do
      local writer=${!side}
      local -n user=${side}_user
      # One side or the other starts up to 25 ms late, so that each finds the
      # other at every step of its run.
      local delay=0
      [ $((RANDOM % 2)) = 0 ] && delay=0.0$((RANDOM % 25 + 10))
      (cd "$dir" && "${user[@]}" bash -c 'read -r _ < "$1"; out=$2 answers=$3 delay=$4
        shift 4; sleep "$delay"; "$@" > "$out" 2>&1 < "$answers"; echo $? >> "$out"' sh \
        "$work/go" "$work/$side.out" "$(answers_of "$writer")" "$delay" \
        $(command_of "$writer")) &
    done 2> /dev/null
    sleep 0.05
    echo go > "$work/go"
    wait
    local ok=0
    for side in first second; do
      local writer=${!side}
      local status
      status=$(tail -n 1 "$work/$side.out")
      [ "$status" = 0 ] || continue
      ok=$((ok + 1))
      [ "$side" = first ] && first_done=$((first_done + 1)) || second_done=$((second_done + 1))
      has_change "$writer" "$dir/TOLVENAR.DAT" "$(cat "$work/$side.out")" || lost=$((lost + 1))
    done
    [ -n "${SHOW:-}" ] && tail -n 2 "$work/first.out" "$work/second.out" >&2
  done
  report "pair, $label" "$lost" " (saved: $first $first_done, $second $second_done)"
}
[[ "$parts" == *pair* ]] || { echo "total: $total_failed failed"; [ "$total_failed" = 0 ]; exit; }
touch "$work/first.out" "$work/second.out"
chmod 0666 "$work/first.out" "$work/second.out"
for path in rename in-place; do
  user=$([ "$path" = rename ] && echo "${as_root[*]}" || echo "${nobody[*]}")
  for other in add2 edit update import; do
    pair "$path" add "$other" "$user" "$user"
  done
done
# Root and an ordinary user in a directory only root may write, with no lock
# file at the start.
LABEL="root's add + another user's add2" pair in-place add add2 "${as_root[*]}" "${nobody[*]}"

echo "total: $total_failed failed"
[ "$total_failed" = 0 ]
