#!/usr/bin/env bash
# One press is one key, in an 80x25 terminal that sends the escape sequences
# of its modifier keys: Alt with a character, Shift+Tab, Alt-[ and F5 each end
# one help page's key wait, and Ctrl+Down and Alt+Up leave the browsing editor
# where it was.
source "$(dirname "$0")/e2e_lib.sh"

# first_row: the window's top row.
first_row() { screen | head -n 1; }

dir=$(new_dir help)
start_tmux "$dir" "$TOLVENAR_BIN" h
wait_for "There are five paramenters"
key M-x
wait_for "When entering new data"
expect_eq "Alt-x on page 2 shows page 3" \
  "When entering new data, either by first starting the program, or by entering" "$(first_row)"
key BTab
wait_for "After entering the data for each event"
expect_eq "Shift+Tab on page 3 shows page 4" \
  "After entering the data for each event, you will be prompted to confirm your" "$(first_row)"
key 'M-['
wait_for "For comments, ideas and fault reports"
expect_eq "Alt-[ on page 4 shows page 5" \
  "For comments, ideas and fault reports, write to:  the TOLVENAR project" "$(first_row)"
key F5
wait_for "Any other key quits."
line "q"
expect_eq "help: status" 0 "$(wait_exit "$dir")"

instructions='Press UP or DOWN arrow keys to scroll through the data file.
When you find the item you want to edit, press ENTER.'
dir=$(new_dir browse)
printf '%s\r\n' '10,"birthday","One"' '20,"anniversary","Two"' '30,"taxes","Three"' \
  > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$TOLVENAR_BIN" e
wait_for "Person: One"
key Down
wait_for "Person: Two"
key C-Down
key M-Up
key M-x
key BTab
# Shift+Up is Up: the event before is shown, and none other moved before it.
key S-Up
expect_screen "browsing: only Shift+Up moved" "$instructions



Date:   01/10
Type:   birthday
Person: One"
key Enter
wait_for "Do you want to <E>dit, <D>elete this event, or <Q>uit?"
line "q"
expect_eq "browsing: status" 0 "$(wait_exit "$dir")"

e2e_done
