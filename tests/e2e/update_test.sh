#!/usr/bin/env bash
# The converter of old event files, run as built: in an 80x25 terminal that
# already shows text, through pipes, and on the failures a user meets.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
UPDATE_BIN="$BUILD_DIR/update"

sort_line="Please wait while I sort your data."
bracket="What do you want it to read as?                                           ]"
prompt="Your description may go to the bracket: "
prompt_row="${prompt% }"  # as the screen shows it, trailing blank trimmed

# cursor: the window's cursor as column,row (0-based, as tmux counts).
cursor() { tmux -L "$E2E_SOCKET" display-message -p -t e2e '#{cursor_x},#{cursor_y}'; }

# One record in a terminal that already shows two rows: nothing is cleared, the
# progress mark blanks row 1, column 78, and the cursor ends at column 1 of
# the row after the converter's last line, where the shell's prompt follows.
dir=$(new_dir one_record)
printf '373,"t","Tax office"\r\n' > "$dir/TOLVENAR.DAT"
printf '%080d\n' 0 | tr 0 x > "$dir/row1"
start_tmux "$dir" sh -c 'cat row1; echo "second row"; exec "$0"' "$UPDATE_BIN"
expect_eq "one record: status" 0 "$(wait_exit "$dir")"
expect_eq "one record: screen" "$(printf '%077d' 0 | tr 0 x) xx
second row
$sort_line" "$(screen)"
expect_eq "one record: cursor" "0,3" "$(cursor)"
expect_eq "one record: file" '366,"taxes","Tax office"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
[ "$(grep -c $'\r$' "$dir/TOLVENAR.DAT")" = 1 ] || fail "one record: line does not end in CR LF"

# A new user's file: ten events, two of no known type, asked in file order.
dir=$(new_dir ten_events)
printf '%s\r\n' '373,"B","Eve"' '343,"a","Ann"' '300,"Q","Dan"' '250,"t","Tax"' '200,"b","Cy"' \
  '150,"Dentist","me"' '125,"B","Odd"' '64,"A","Mo"' '33,"b","Fe"' '1,"B","Jan"' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$UPDATE_BIN"
wait_for "$prompt_row"
expect_eq "ten events: first question" "This event was listed as UNKNOWN in the old system.
It was for Dan
$bracket
$prompt_row" "$(screen)"
line "Quiz night"
wait_for "It was for me"
line "Dentist"
expect_eq "ten events: status" 0 "$(wait_exit "$dir")"
expected_file='1,"birthday","Jan"
32,"birthday","Fe"
61,"anniversary","Mo"
125,"birthday","Odd"
146,"Dentist","me"
195,"birthday","Cy"
245,"taxes","Tax"
294,"Quiz night","Dan"
336,"anniversary","Ann"
366,"birthday","Eve"'
expect_eq "ten events: file" "$expected_file" "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
# The reminder reads the converted file: October 20 is day 294.
out=$(cd "$dir" && timeout 10 "$FAKE_CLOCK" "2027-10-18 08:00:00" "$TOLVENAR_BIN" < /dev/null)
expect_eq "ten events: report" $'\n\n\nThere are  2  days remaining before\nQuiz night Dan' "$out"
# A second run finds nothing to do.
cp "$dir/TOLVENAR.DAT" "$dir/converted"
out=$(cd "$dir" && timeout 10 "$UPDATE_BIN" < /dev/null 2>&1)
expect_eq "second run: status" 0 "$?"
expect_eq "second run: text" "TOLVENAR.DAT is already in the current format; nothing was changed." "$out"
cmp -s "$dir/converted" "$dir/TOLVENAR.DAT" || fail "second run: the file changed"

# A current file whose first event has a one-letter description of the
# user's own passes the old-format test, but its converted words show that it
# is current: update names the first of them and leaves the file byte for byte.
dir=$(new_dir one_letter_description)
printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
(cd "$dir" && printf '01/01\nx\nQ\nme\ny\nn\n' | timeout 10 "$TOLVENAR_BIN" a > /dev/null)
expect_eq "one-letter description: added" '1,"Q","me"
186,"birthday","Ann"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
cp "$dir/TOLVENAR.DAT" "$dir/../one_letter.before"
out=$(cd "$dir" && timeout 10 "$UPDATE_BIN" < /dev/null 2>&1)
expect_eq "one-letter description: status" 0 "$?"
# The line is longer than a row: it is broken at a blank.
expect_eq "one-letter description: text" \
  'TOLVENAR.DAT already holds converted events ("birthday" for Ann); nothing was
changed.' "$out"
cmp -s "$dir/../one_letter.before" "$dir/TOLVENAR.DAT" || fail "one-letter description: the file changed"

# Through pipes the text comes as plain lines; the progress mark is a line of a blank.
dir=$(new_dir pipe)
printf '45,"X","Bob"\r\n5,"B","Ann"\r\n' > "$dir/TOLVENAR.DAT"
out=$(cd "$dir" && printf 'Tea\n' | timeout 10 "$UPDATE_BIN" 2> "$dir/err")
expect_eq "pipe: status" 0 "$?"
expect_eq "pipe: text" "This event was listed as UNKNOWN in the old system.
It was for Bob
$bracket
${prompt}Tea
$sort_line
 " "$out"
expect_eq "pipe: stderr" "" "$(cat "$dir/err")"
expect_eq "pipe: file" '5,"birthday","Ann"
44,"Tea","Bob"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"

# A file whose name is spelt in lower case is converted under that name.
dir=$(new_dir lower_case)
printf '45,"a","Bob"\r\n' > "$dir/tolvenar.dat"
(cd "$dir" && timeout 10 "$UPDATE_BIN" < /dev/null > /dev/null)
expect_eq "lower case: status" 0 "$?"
expect_eq "lower case: files" $'.TOLVENAR.LCK\ntolvenar.dat' "$(LC_ALL=C ls -A "$dir")"
expect_eq "lower case: file" '44,"anniversary","Bob"' "$(tr -d '\r' < "$dir/tolvenar.dat")"

# No data file: the cause on stderr, a failed status, nothing created.
dir=$(new_dir missing)
out=$(cd "$dir" && timeout 10 "$UPDATE_BIN" < /dev/null 2> "$dir/../missing.err")
status=$?
[ "$status" -ne 0 ] || fail "missing: status 0"
expect_eq "missing: stdout" "" "$out"
expect_eq "missing: stderr" "update: File not found: TOLVENAR.DAT" "$(cat "$dir/../missing.err")"
expect_eq "missing: nothing created" "" "$(LC_ALL=C ls -A "$dir")"

# The same in a terminal: the message comes after the terminal is restored.
start_tmux "$dir" sh -c 'exec "$0" 2> ../missing.tty.err' "$UPDATE_BIN"
status=$(wait_exit "$dir")
[ "$status" != 0 ] || fail "missing in a terminal: status 0"
expect_eq "missing in a terminal: stderr" "update: File not found: TOLVENAR.DAT" \
  "$(cat "$dir/../missing.tty.err")"

# Killed while it asks: the file is as it was and no temporary file is left.
dir=$(new_dir killed)
printf '45,"X","Bob"\r\n' > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/../killed.before"
start_tmux "$dir" "$UPDATE_BIN"
wait_for "$prompt_row"
keys "Half typed"
pid=$(ps -o pid= --ppid "$(pane_pid)" | tr -d ' ')
[ -n "$pid" ] && kill -TERM "$pid"
status=$(wait_exit "$dir")
[ "$status" != 0 ] || fail "killed: status 0"
cmp -s "$dir/../killed.before" "$dir/TOLVENAR.DAT" || fail "killed: the file changed"
expect_eq "killed: files" $'.TOLVENAR.LCK\n.status\nTOLVENAR.DAT' "$(LC_ALL=C ls -A "$dir")"

# While another run holds the writing lock, the converter is refused in one
# line and changes nothing.
dir=$(new_dir locked)
printf '45,"X","Bob"\r\n' > "$dir/TOLVENAR.DAT"
cp "$dir/TOLVENAR.DAT" "$dir/../locked.before"
out=$(cd "$dir" && flock .TOLVENAR.LCK timeout 10 "$UPDATE_BIN" < /dev/null 2> "$dir/../locked.err")
status=$?
[ "$status" -ne 0 ] || fail "locked: status 0"
expect_eq "locked: stdout" "" "$out"
expect_eq "locked: stderr" "update: TOLVENAR.DAT is being changed by another run; nothing was changed." \
  "$(cat "$dir/../locked.err")"
cmp -s "$dir/../locked.before" "$dir/TOLVENAR.DAT" || fail "locked: the file changed"

e2e_done
