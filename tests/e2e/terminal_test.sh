#!/usr/bin/env bash
# The program on a real terminal (tmux) and on pipes: an idle wait uses no
# CPU, Ctrl-C leaves the terminal in its normal modes, and a run whose input
# ends reports it and stops; an end through the menu or a SIGTERM restores the
# terminal too. Prints nothing when all is well.
source "$(dirname "$0")/e2e_lib.sh"

# wait_for_file FILE SECONDS: waits for FILE to exist and be non-empty.
wait_for_file() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    [[ -s "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# --- (a) help in a terminal: a page that waits for a key, without using the CPU
# --- (b) Ctrl-C ends the program and the terminal is back in its normal modes
dir=$(new_dir help)
# The window's sh runs the program, then records what it left behind. It keeps
# its own Ctrl-C from ending it (the program gets the default action back), and
# it is not interactive, so it does not reset the terminal's modes itself the
# way an interactive shell would.
start_pane "$dir" sh -c 'trap : INT; "$0" h; echo $? > status; stty -a > modes; exec sleep 600' \
  "$TOLVENAR_BIN"
if wait_for "Press any key to continue."; then
  sleep 0.5  # let the drawing settle
  expect_idle "(a) waiting for a key"

  key C-c
  if ! wait_for_file "$dir/modes" 5; then
    fail "(b) the program did not end after Ctrl-C; the window shows:"
    screen >&2
  else
    status=$(cat "$dir/status")
    [[ "$status" == 130 ]] || fail "(b) exit status after Ctrl-C is $status, not 130 (killed by SIGINT)"
    for mode in icanon echo; do
      if ! grep -qE "(^| )$mode( |$)" "$dir/modes"; then
        fail "(b) after Ctrl-C the terminal lacks '$mode':"
        sed 's/^/    | /' "$dir/modes" >&2
      fi
    done
  fi
fi

# --- (c) a pipe run whose input ends: status 1, a message, no hang
dir=$(new_dir pipe)
(cd "$dir" && printf '' | timeout 10 "$TOLVENAR_BIN" h >out 2>err)
status=$?
if ((status == 124)); then
  fail "(c) the pipe run did not end within 10 seconds"
elif ((status != 1)); then
  fail "(c) the pipe run ended with status $status, not 1"
fi
if [[ ! -s "$dir/err" ]]; then
  fail "(c) the pipe run wrote no message on stderr"
elif ! grep -q "input ended" "$dir/err"; then
  fail "(c) the message on stderr does not tell that the input ended:"
  sed 's/^/    | /' "$dir/err" >&2
fi
if grep -q $'\e' "$dir/out" || [[ "$(tail -n 1 "$dir/out")" != "Press any key to continue." ]]; then
  fail "(c) the pipe output is not plain text ending in the waiting page's last line:"
  tail -n 5 "$dir/out" | cat -A | sed 's/^/    | /' >&2
fi

# check_modes CASE DIR: the terminal modes the program left are the normal ones.
check_modes() {
  local mode
  for mode in icanon echo; do
    if ! grep -qE "(^| )$mode( |$)" "$2/modes"; then
      fail "$1 the terminal lacks '$mode' after the program:"
      sed 's/^/    | /' "$2/modes" >&2
    fi
  done
}

# run_recorded DIR ARGS...: runs the program in a window in DIR; when it ends,
# its status and the terminal's modes are written to DIR/status and DIR/modes.
run_recorded() {
  local dir=$1
  shift
  start_pane "$dir" sh -c '"$@"; echo $? > status; stty -a > modes; exec sleep 600' sh \
    "$TOLVENAR_BIN" "$@"
}

# --- (d) an interactive run that ends through the start menu's quit, and one
# --- ended by SIGTERM from outside: the terminal is back in its normal modes
dir=$(new_dir menu_quit)
run_recorded "$dir" h
for page in 1 2 3 4; do
  wait_for "Press any key to continue." && key Space
done
if wait_for "Any other key quits."; then
  line "q"
  if wait_for_file "$dir/modes" 5; then
    [[ "$(cat "$dir/status")" == 0 ]] || fail "(d) the menu's quit ended with status $(cat "$dir/status")"
    check_modes "(d) menu quit:" "$dir"
  else
    fail "(d) the program did not end after the menu's quit"
  fi
fi

dir=$(new_dir sigterm)
run_recorded "$dir" h
if wait_for "Press any key to continue."; then
  pid=$(program_pid)
  [[ -n "$pid" ]] && kill -TERM "$pid"
  if wait_for_file "$dir/modes" 5; then
    [[ "$(cat "$dir/status")" == 143 ]] ||
      fail "(d) exit status after SIGTERM is $(cat "$dir/status"), not 143 (killed by SIGTERM)"
    check_modes "(d) SIGTERM:" "$dir"
  else
    fail "(d) the program did not end after SIGTERM"
  fi
fi

# --- (e) the screen fails while the keyboard is a raw terminal (standard
# --- output is /dev/full): the messages come on stderr after the terminal is
# --- restored, each from column 1, not as a staircase across the screen
dir=$(new_dir full)
printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
start_pane "$dir" sh -c '"$0" h > /dev/full; echo $? > status; exec sleep 600' "$TOLVENAR_BIN"
if wait_for_file "$dir/status" 10; then
  [[ "$(cat "$dir/status")" == 1 ]] || fail "(e) a run whose screen failed ended with status $(cat "$dir/status")"
  expect_screen "(e) the messages after the end" \
"TOLVENAR: the screen cannot be written: No space left on device
TOLVENAR: while reporting it: the screen cannot be written: No space left on dev
ice"
else
  fail "(e) the run whose screen failed did not end"
fi

# --- (f) Ctrl-C while a report waits for a key (option B, an event due) and
# --- while the report of a missing data file shows the first-use pages (the
# --- terminal set up only then): the terminal is back in its normal modes
for case in beep first_use; do
  dir=$(new_dir "ctrl_c_$case")
  if [ "$case" = beep ]; then
    printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
    start_pane "$dir" sh -c 'trap : INT; "$0" "2027-07-04 08:00:00" "$1" b; echo $? > status
      stty -a > modes; exec sleep 600' "$FAKE_CLOCK" "$TOLVENAR_BIN"
    shown="Press any key to continue."
  else
    start_pane "$dir" sh -c 'trap : INT; "$0"; echo $? > status; stty -a > modes; exec sleep 600' \
      "$TOLVENAR_BIN"
    shown='Welcome to "Tolvenar!"'
  fi
  if wait_for "$shown"; then
    key C-c
    if wait_for_file "$dir/modes" 5; then
      [[ "$(cat "$dir/status")" == 130 ]] ||
        fail "(f) $case: exit status after Ctrl-C is $(cat "$dir/status"), not 130"
      check_modes "(f) $case Ctrl-C:" "$dir"
    else
      fail "(f) $case: the program did not end after Ctrl-C"
    fi
  fi
done

e2e_done
