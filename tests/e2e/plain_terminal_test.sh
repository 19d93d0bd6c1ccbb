#!/usr/bin/env bash
# Terminals that cannot move their cursor (TERM=dumb, a type the terminal
# database does not know, or one it knows without cursor addressing): the
# help pages, adding an event, the editor, the converter and the report come
# out as plain lines in reading order, the answers are typed as lines, and no
# escape byte is ever written. Every byte the program writes is recorded from the window.
source "$(dirname "$0")/e2e_lib.sh"

# start_plain DIR TERM ARGS...: runs the program with TERM in a window in DIR,
# and records every byte written to the window in DIR/bytes.
start_plain() {
  local dir=$1 term=$2
  shift 2
  start_tmux "$dir" sh -c 'while [ ! -e go ]; do sleep 0.02; done; exec env "$@"' sh \
    "TERM=$term" "${E2E_ENV[@]}" "$TOLVENAR_BIN" "$@"
  tmux -L "$E2E_SOCKET" pipe-pane -t e2e -o "cat > '$dir/bytes'"
  touch "$dir/go"
}
E2E_ENV=(LANG=C.UTF-8)

# transcript DIR: the recorded bytes with the terminal's carriage returns dropped.
transcript() { tr -d '\r' < "$1/bytes"; }

# wait_last DIR COUNT LINE: waits until LINE stands COUNT times in the
# transcript and is its last line, so that the program waits for an answer
# and what the terminal echoes of it comes after.
wait_last() {
  local dir=$1 count=$2 text=$3 i
  for ((i = 0; i < 200; i++)); do
    if [ "$(transcript "$dir" | tail -n 1)" = "$text" ] &&
      [ "$(transcript "$dir" | grep -cxF -- "$text")" -ge "$count" ]; then
      return 0
    fi
    sleep 0.05
  done
  fail "timed out waiting for line $count to be: $text"
  transcript "$dir" | tail -n 5 | sed 's/^/    | /' >&2
  return 1
}

# no_escape CASE DIR: not one escape byte was written.
no_escape() {
  if grep -q $'\e' "$2/bytes"; then
    fail "$1: an escape byte was written:"
    grep -a $'\e' "$2/bytes" | head -n 3 | cat -A | sed 's/^/    | /' >&2
  fi
}

# in_order CASE DIR LINE...: each LINE stands in the transcript as a whole
# line, below the one before it.
in_order() {
  local what=$1 dir=$2 line at=0 found
  shift 2
  for line in "$@"; do
    found=$(transcript "$dir" | awk -v want="$line" -v after="$at" \
      'NR > after && $0 == want { print NR; exit }')
    if [ -z "$found" ]; then
      fail "$what: not found below line $at: $line"
      transcript "$dir" | sed 's/^/    | /' >&2
      return 1
    fi
    at=$found
  done
}

# help_run DIR TERM: the help pages with TERM, Enter for each, then the start
# menu's quit.
help_run() {
  local dir=$1 page
  start_plain "$dir" "$2" h
  for page in 1 2 3 4; do
    wait_last "$dir" "$page" "Press any key to continue." && enter
  done
  wait_for "Any other key quits." && line "q"
  expect_eq "help with $2: status" 0 "$(wait_exit "$dir")"
}

dir=$(new_dir help)
help_run "$dir" dumb
no_escape "help" "$dir"
in_order "help: the pages" "$dir" \
  "There are five paramenters that can be set at the start of the program:" \
  '     example: TOLVENAR a B h' \
  "Press any key to continue." \
  "When entering new data, either by first starting the program, or by entering" \
  "    a new line." \
  "Press any key to continue." \
  "After entering the data for each event, you will be prompted to confirm your" \
  "build on it, mend it, or make it do more." \
  "Press any key to continue." \
  "For comments, ideas and fault reports, write to:  the TOLVENAR project" \
  "please share it, so that others can enjoy it too." \
  "Press any key to continue." \
  "Do you want to <A>dd data, <C>heck for messages, <E>dit the data file," \
  "<P>rint the datafile, or review the <H>elp messages. Any other key quits. q"
# Each page once: nothing was written twice.
expect_eq "help: pages shown" 4 "$(transcript "$dir" | grep -c '^Press any key to continue\.$')"

# --- Adding one event from typed lines; the file is as after the same answers
# --- on a terminal that draws full screen.
add_answers=("1/5" "x" "Dentist" "me" "y" "n")
add_prompts=("What is the date of this event" "What type of event is this"
  "What do you want this event to be?" "Whose event is this?"
  "Is this the information you want recorded" "Do you want to enter another event")
# add_event DIR: gives the answers, each when its prompt shows.
add_event() {
  local i
  for i in "${!add_answers[@]}"; do
    wait_for "${add_prompts[$i]}" || return 1
    line "${add_answers[$i]}"
  done
}
seed='9,"birthday","Nine"\r\n'

full=$(new_dir add_full_screen)
printf "$seed" > "$full/TOLVENAR.DAT"
start_tmux "$full" "$TOLVENAR_BIN" a
add_event "$full"
expect_eq "add, full screen: status" 0 "$(wait_exit "$full")"

dir=$(new_dir add)
printf "$seed" > "$dir/TOLVENAR.DAT"
start_plain "$dir" dumb a
add_event "$dir"
expect_eq "add: status" 0 "$(wait_exit "$dir")"
no_escape "add" "$dir"
expect_eq "add: transcript" '
What is the date of this event (use form mm/dd)? 1/5
What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )? x
What you entered is not part of the preset answers.
What do you want this event to be?                                        ]
Your answer may go to the bracket: Dentist
Whose event is this?                                                      ]
Your answer may go to the bracket: me

Date:   01/05
Type:   Dentist
Person: me
Is this the information you want recorded (default is <y>es)? y
Do you want to enter another event (default is <y>es)? n
Please wait while I sort your data.' "$(transcript "$dir")"
cmp -s "$full/TOLVENAR.DAT" "$dir/TOLVENAR.DAT" ||
  fail "add: the file differs from the one written on a full-screen terminal"

# --- The editor: U and D lines browse, and deleting works as with the arrows.
dir=$(new_dir editor)
printf '10,"birthday","One"\r\n20,"anniversary","Two"\r\n30,"taxes","Three"\r\n' > "$dir/TOLVENAR.DAT"
start_plain "$dir" dumb e
wait_last "$dir" 1 "Person: One" && line d
wait_last "$dir" 1 "Person: Two" && line d
wait_last "$dir" 1 "Person: Three" && line u
wait_last "$dir" 2 "Person: Two" && enter
wait_for "Do you want to <E>dit, <D>elete this event, or <Q>uit?" && line "d"
wait_for "Are you sure you want to delete this event?" && line "y"
wait_for "Do you want to work on another event" && line "n"
expect_eq "editor: status" 0 "$(wait_exit "$dir")"
no_escape "editor" "$dir"
in_order "editor: the events shown" "$dir" "Person: One" "d" "Person: Two" "d" "Person: Three" \
  "u" "Person: Two" "Do you want to <E>dit, <D>elete this event, or <Q>uit? d"
expect_eq "editor: file" '10,"birthday","One"
30,"taxes","Three"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"

# --- Ctrl-C at a prompt ends the run, the terminal keeps its modes and the
# --- file is untouched.
dir=$(new_dir interrupt)
printf "$seed" > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/before"
start_pane "$dir" sh -c 'trap : INT; env TERM=dumb "$0" a; echo $? > status; stty -a > modes
  exec sleep 600' "$TOLVENAR_BIN"
wait_for "What is the date of this event" && keys "1/5"
key C-c
for ((i = 0; i < 100; i++)); do [ -s "$dir/modes" ] && break; sleep 0.05; done
expect_eq "interrupt: status" 130 "$(cat "$dir/status" 2> /dev/null)"
for mode in icanon echo; do
  grep -qE "(^| )$mode( |$)" "$dir/modes" 2> /dev/null || fail "interrupt: the terminal lacks '$mode'"
done
cmp -s "$dir/before" "$dir/TOLVENAR.DAT" || fail "interrupt: the file changed"

# --- The converter: its question, and its progress mark on the top row, which
# --- brings nothing out again.
if [ -x "${BUILD_DIR:-}/update" ]; then
  dir=$(new_dir update)
  printf '%s\r\n' '373,"B","Eve"' '300,"Q","Dan"' > "$dir/TOLVENAR.DAT"
  start_tmux "$dir" sh -c 'while [ ! -e go ]; do sleep 0.02; done; exec env TERM=dumb "$0"' \
    "$BUILD_DIR/update"
  tmux -L "$E2E_SOCKET" pipe-pane -t e2e -o "cat > '$dir/bytes'"
  touch "$dir/go"
  wait_for "Your description may go to the bracket:" && line "Quiz night"
  expect_eq "update: status" 0 "$(wait_exit "$dir")"
  no_escape "update" "$dir"
  expect_eq "update: transcript" 'This event was listed as UNKNOWN in the old system.
It was for Dan
What do you want it to read as?                                           ]
Your description may go to the bracket: Quiz night
Please wait while I sort your data.' "$(transcript "$dir")"
  expect_eq "update: file" '294,"Quiz night","Dan"
366,"birthday","Eve"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
fi

# --- The report, through script(1)'s terminal: the same lines as in a pipe.
dir=$(new_dir report)
printf '186,"birthday","Ann"\r\n187,"taxes","Uncle Sam"\r\n' > "$dir/TOLVENAR.DAT"
piped=$(cd "$dir" && "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" < /dev/null)
(cd "$dir" && TERM=dumb timeout 10 script -qfec "'$FAKE_CLOCK' '2027-07-04 08:00:00' '$TOLVENAR_BIN'" \
  /dev/null < /dev/null > bytes)
no_escape "report" "$dir"
expect_eq "report: lines" "$piped" "$(transcript "$dir")"

# --- Other types without cursor addressing: one the database does not know,
# --- and one it knows as a printing terminal. Asking the database needs the
# --- terminfo header at build time.
if [ "${TOLVENAR_HAVE_TERMINFO:-1}" = 1 ] && command -v tic > /dev/null; then
  printf 'tolvenar-teletype|a printing terminal,\n\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n' \
    > "$E2E_TMP/teletype.src"
  tic -o "$E2E_TMP/terminfo" "$E2E_TMP/teletype.src" || fail "tic cannot compile the test's entry"
  for term in no-such-terminal-type tolvenar-teletype; do
    dir=$(new_dir "help_$term")
    E2E_ENV=(LANG=C.UTF-8 "TERMINFO=$E2E_TMP/terminfo")
    help_run "$dir" "$term"
    no_escape "$term" "$dir"
    in_order "$term: the first page" "$dir" \
      "There are five paramenters that can be set at the start of the program:" \
      "Press any key to continue." \
      "When entering new data, either by first starting the program, or by entering"
  done
  E2E_ENV=(LANG=C.UTF-8)
fi

e2e_done
