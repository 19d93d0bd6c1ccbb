#!/usr/bin/env bash
# A new user in an empty directory, help at a form prompt, and the start menu,
# driven through the built program in an 80x25 terminal.
source "$(dirname "$0")/e2e_lib.sh"

file_question='The data file was not found. Do you want to <c>reate a new file, or <r>eview
the help screens? (Default is <c> - any other key ends the program)'

# page_through N: answers N help pages with a key each.
page_through() {
  local i
  for ((i = 0; i < $1; i++)); do
    wait_for "Press any key to continue." || return 1
    key Space
  done
}

# First use: five pages, the data-file question, Enter, two events.
dir=$(new_dir first_use)
start_tmux "$dir" "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN"
wait_for 'Welcome to "Tolvenar!"'
page_through 5
expect_screen "first use: question" "$file_question"
enter
wait_for "What is the date of this event"
line "12/24"
line "b"
line "Eve"
expect_screen "first use: confirmation" 'Date:   12/24
Type:   birthday
Person: Eve
Is this the information you want recorded (default is <y>es)?'
enter
wait_for "Do you want to enter another event"
[ -f "$dir/TOLVENAR.DAT" ] || fail "first use: the first confirmation did not create the file"
enter
wait_for "What is the date of this event"
line "1/5"
line "x"
wait_for "What do you want this event to be?"
line "Dentist"
line "me"
wait_for "Is this the information you want recorded"
line "y"
wait_for "Do you want to enter another event"
line "n"
expect_eq "first use: status" 0 "$(wait_exit "$dir")"
expect_eq "first use: file" '5,"Dentist","me"
359,"birthday","Eve"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
[ "$(grep -c $'\r$' "$dir/TOLVENAR.DAT")" = 2 ] || fail "first use: lines do not end in CR LF"
expect_screen "first use: screen cleared at the end" ""

# Help at the date prompt, a wrong answer, then c: the form starts again at the
# date prompt of the same event.
dir=$(new_dir form_help)
printf '9,"birthday","Nine"\r\n' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$TOLVENAR_BIN" a
wait_for "What is the date of this event"
line "help"
wait_for "Do you want to view the full <h>elp screens or <c>ontinue the program?"
line "x"
line "c"
expect_screen "form help: resumed at the date prompt" \
  "What is the date of this event (use form mm/dd)?"
line "3/1"
line "h"
wait_for "Do you want to view the full <h>elp screens or <c>ontinue the program?"
line "h"
page_through 3
wait_for "ANY KEY PRESSED WILL RETURN YOU TO THE PLACE YOU WERE IN THE PROGRAM."
key Space
expect_screen "form help: resumed at the event type" \
  "What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )?"
line "a"
line "Al"
wait_for "Is this the information you want recorded"
enter
wait_for "Do you want to enter another event"
line "n"
expect_eq "form help: status" 0 "$(wait_exit "$dir")"
expect_eq "form help: file" '9,"birthday","Nine"
61,"anniversary","Al"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"

# The start menu's c prints the report below the menu.
dir=$(new_dir menu_check)
printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$FAKE_CLOCK" '2027-07-04 08:00:00' "$TOLVENAR_BIN" h
page_through 4
wait_for "Any other key quits."
line "c"
expect_eq "menu: status" 0 "$(wait_exit "$dir")"
expect_screen "menu: report below the menu" 'Do you want to <A>dd data, <C>heck for messages, <E>dit the data file,
<P>rint the datafile, or review the <H>elp messages. Any other key quits. c


There are  0  days remaining before
the birthday of Ann'

# Answers through a pipe whose last answer has no line end: it still counts,
# so the event is saved and the file sorted.
dir=$(new_dir piped_last_line)
printf '9,"birthday","Nine"\r\n' > "$dir/TOLVENAR.DAT"
(cd "$dir" && printf '1/1\rb\rP\ry\rn' | timeout 10 "$TOLVENAR_BIN" a > out 2> err)
expect_eq "piped last line: status" 0 "$?"
expect_eq "piped last line: stderr" "" "$(cat "$dir/err")"
expect_eq "piped last line: file" '1,"birthday","P"
9,"birthday","Nine"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"

# Characters that code page 437 lacks, typed in a UTF-8 terminal: each text is
# refused with a line that names the character and asked for again; the page's
# own letters are stored as code page 437.
cannot_store=" cannot be stored in the data file. Please type it again."
person_bracket='Whose event is this?                                                      ]'
dir=$(new_dir foreign_characters)
: > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$TOLVENAR_BIN" a
wait_for "What is the date of this event"
line "1/2"
line "x"
wait_for "What do you want this event to be?"
line "€"
wait_for "The character U+20AC$cannot_store"
line "Zoë's day"
wait_for "Whose event is this?"
line "李雷"
wait_for "The character U+674E$cannot_store"
line "Łukasz"
wait_for "The character U+0141$cannot_store"
expect_screen "foreign characters: person refused twice" "What is the date of this event (use form mm/dd)? 1/2
What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )? x
What you entered is not part of the preset answers.
What do you want this event to be?                                        ]
Your answer may go to the bracket: ?
The character U+20AC$cannot_store
What do you want this event to be?                                        ]
Your answer may go to the bracket: Zoë's day
$person_bracket
Your answer may go to the bracket: ??
The character U+674E$cannot_store
$person_bracket
Your answer may go to the bracket: ?ukasz
The character U+0141$cannot_store
$person_bracket
Your answer may go to the bracket:"
line "José Ñúñez"
wait_for "Is this the information you want recorded"
line "y"
wait_for "Do you want to enter another event"
line "n"
expect_eq "foreign characters: status" 0 "$(wait_exit "$dir")"
printf '2,"Zo\x89'"'"'s day","Jos\x82 \xa5\xa3\xa4ez"\r\n' > "$dir/../foreign.expected"
cmp -s "$dir/../foreign.expected" "$dir/TOLVENAR.DAT" ||
  fail "foreign characters: file is $(od -c "$dir/TOLVENAR.DAT")"

# Option letters are counted as characters, not bytes: five umlauts and an a
# are six characters, so the a starts adding.
dir=$(new_dir umlauts)
: > "$dir/TOLVENAR.DAT"
out=$(cd "$dir" && timeout 10 "$TOLVENAR_BIN" äääääa < /dev/null 2> /dev/null)
expect_eq "umlauts: the adding form" "What is the date of this event (use form mm/dd)? " "$out"

e2e_done
