#!/usr/bin/env bash
# The editor in an 80x25 terminal with real arrow-key escape sequences: the
# first event at once, one arrow key redrawing only the shown event in a small
# burst of bytes, no CPU while browsing, and a change saved with the file sorted.
source "$(dirname "$0")/e2e_lib.sh"

# file_size FILE: its size in bytes (0 while it does not exist).
file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

instructions='Press UP or DOWN arrow keys to scroll through the data file.
When you find the item you want to edit, press ENTER.'

dir=$(new_dir edit)
printf '%s\r\n' '300,"taxes","Tom"' '45,"birthday","Ann"' '200,"anniversary","Bo and Cy"' \
  '10,"birthday","Di"' '120,"birthday","Ed"' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" "$TOLVENAR_BIN" e
expect_screen "browsing: the first event at once" "$instructions



Date:   10/26
Type:   taxes
Person: Tom"

# No CPU while the program waits for a key.
expect_idle browsing

# The bytes the program writes to the terminal for one Down.
out="$dir/.terminal-out"
tmux -L "$E2E_SOCKET" pipe-pane -O -t e2e "cat > '$out'"
sleep 0.3
size_before=$(file_size "$out")
key Down
wait_for "Person: Ann"
sleep 0.3
size_after=$(file_size "$out")
tmux -L "$E2E_SOCKET" pipe-pane -t e2e
down_bytes=$((size_after - size_before))
if ((down_bytes <= 0 || down_bytes >= 400)); then
  fail "browsing: one Down wrote $down_bytes bytes to the terminal, not 1 to 399"
fi
expect_screen "browsing: one Down changes rows 6 to 8 only" "$instructions



Date:   02/14
Type:   birthday
Person: Ann"

key Down
wait_for "Person: Bo and Cy"
key Up
wait_for "Person: Ann"
key Enter
wait_for "Do you want to <E>dit, <D>elete this event, or <Q>uit?"
line "e"
expect_screen "edit: the chosen event above the form" "This is the event you have asked to edit:
Date:   02/14
Type:   birthday
Person: Ann
What is the date of this event (use form mm/dd)?"
line "2/14"
line "b"
line "Annie"
wait_for "Is this the information you want recorded"
line "y"
wait_for "Do you want to work on another event"
line "n"
expect_eq "edit: status" 0 "$(wait_exit "$dir")"
expect_eq "edit: the change saved, the file sorted" '10,"birthday","Di"
45,"birthday","Annie"
120,"birthday","Ed"
200,"anniversary","Bo and Cy"
300,"taxes","Tom"' "$(tr -d '\r' < "$dir/TOLVENAR.DAT")"
[ "$(grep -c $'\r$' "$dir/TOLVENAR.DAT")" = 5 ] || fail "edit: lines do not end in CR LF"
expect_screen "edit: screen cleared at the end" ""

e2e_done
