#!/usr/bin/env bash
# The editor in an 80x25 terminal with real arrow-key escape sequences: the
# first event at once, one arrow key redrawing only the shown event in a small
# burst of bytes, no CPU while browsing, and a change saved with the file sorted.
source "$(dirname "$0")/e2e_lib.sh"

# file_size FILE: its size in bytes (0 while it does not exist).
file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# settled_size FILE TEXT: waits until FILE holds TEXT and has not grown for a
# quarter of a second, then prints its size; fails, printing the size so far,
# when that has not happened within 10 s.
settled_size() {
  local file=$1 text=$2 size last=-1 quiet=0 i
  for ((i = 0; i < 200; i++)); do
    size=$(file_size "$file")
    if ((size == last)) && grep -qaF -- "$text" "$file" 2>/dev/null; then
      if ((++quiet >= 5)); then
        echo "$size"
        return 0
      fi
    else
      quiet=0
    fi
    last=$size
    sleep 0.05
  done
  echo "$size"
  return 1
}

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

# The bytes the program writes to the terminal for one Down: all that the pane
# puts out from the key on, counted once the redraw is complete.
out="$dir/.terminal-out"
tmux -L "$E2E_SOCKET" pipe-pane -O -t e2e "cat > '$out'"
key Down
wait_for "Person: Ann"
down_bytes=$(settled_size "$out" "Ann") ||
  fail "browsing: the redraw for one Down did not reach the terminal in 10 s ($down_bytes bytes)"
tmux -L "$E2E_SOCKET" pipe-pane -t e2e
for value in "02/14" "birthday" "Ann"; do
  grep -qaF -- "$value" "$out" || fail "browsing: one Down did not write the new value $value"
done
# One Down writes 52 bytes today: the cursor hidden and shown again (2 x 6),
# a move to each of the three fields and then to row 9 (4 x 6), and the new
# values "02/14", "birthday" and "Ann" (16). Rewriting the three rows from
# their first column takes 76 bytes and the whole screen over 200; 60 leaves
# room for a longer move or an erase at a row's end, not for a broader redraw.
if ((down_bytes > 60)); then
  fail "browsing: one Down wrote $down_bytes bytes to the terminal, more than the 60 a redraw of the shown event needs"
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
