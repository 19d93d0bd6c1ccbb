#!/usr/bin/env bash
# The program on a real terminal (tmux) and on pipes: an idle wait uses no
# CPU, Ctrl-C leaves the terminal in its normal modes, and a run whose input
# ends reports it and stops. Prints nothing when all is well.
set -u

: "${TOLVENAR_BIN:?TOLVENAR_BIN must name the built program}"
# Each case runs in its own directory: a relative path must still find the program.
[[ -e "$TOLVENAR_BIN" ]] && TOLVENAR_BIN=$(readlink -f "$TOLVENAR_BIN")
command -v tmux >/dev/null || { echo "terminal_test: tmux is not installed"; exit 1; }

SOCKET="tolvenar-term-$$"
SCRATCH=$(mktemp -d)
failures=0

cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A fresh directory for one case.
new_case_dir() {
  local dir="$SCRATCH/$1"
  mkdir -p "$dir"
  echo "$dir"
}

# Starts a command in an 80x25 pane, in the given directory.
start_pane() {
  local dir=$1
  shift
  tmux -L "$SOCKET" kill-server 2>/dev/null
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "$@"
}

pane_text() { tmux -L "$SOCKET" capture-pane -p; }

# The pane's rows for a failure message, without the empty rows at the end.
show_pane() {
  pane_text | awk '{ rows[NR] = $0 } END { n = NR; while (n > 0 && rows[n] == "") n--;
                                           for (i = 1; i <= n; i++) print "    | " rows[i] }'
}

# Waits up to $2 seconds for the pane to show the text $1.
wait_for_text() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    pane_text | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for the file $1 to exist and be non-empty.
wait_for_file() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    [[ -s "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# The process id of the program started by the pane's command.
program_pid() {
  local shell_pid
  shell_pid=$(tmux -L "$SOCKET" display-message -p '#{pane_pid}')
  ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -n 1
}

# utime + stime of a process, in clock ticks.
cpu_ticks() {
  # The command name in field 2 may hold blanks; the fields after ")" are fixed.
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat") || return 1
  awk '{ print $12 + $13 }' <<<"$rest"
}

# --- (a) help in a terminal: a page that waits for a key, without using the CPU
# --- (b) Ctrl-C ends the program and the terminal is back in its normal modes
dir=$(new_case_dir help)
# The pane's sh runs the program, then records what it left behind. It keeps
# its own Ctrl-C from ending it (the program gets the default action back), and
# it is not interactive, so it does not reset the terminal's modes itself the
# way an interactive shell would.
start_pane "$dir" sh -c 'trap : INT; "$0" h; echo $? > status; stty -a > modes; exec sleep 600' \
  "$TOLVENAR_BIN"
if ! wait_for_text "Press any key to continue." 10; then
  fail "(a) no help page waiting for a key appeared; the pane shows:"
  show_pane
else
  pid=$(program_pid)
  if [[ -z "$pid" ]]; then
    fail "(a) the program's process was not found"
  else
    sleep 0.5  # let the drawing settle
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid")
    start_ns=$(date +%s%N)
    sleep 2
    after=$(cpu_ticks "$pid")
    elapsed_ns=$(($(date +%s%N) - start_ns))
    if [[ -z "$before" || -z "$after" ]]; then
      fail "(a) the program ended while it should wait for a key"
    else
      used=$((after - before))
      # Less than 1% of one CPU: used/hz < elapsed/100.
      if ((used * 100 * 1000000000 >= elapsed_ns * hz)); then
        fail "(a) waiting for a key used $used clock ticks (of $hz a second) in $((elapsed_ns / 1000000)) ms"
      fi
    fi
  fi

  tmux -L "$SOCKET" send-keys C-c
  if ! wait_for_file "$dir/modes" 5; then
    fail "(b) the program did not end after Ctrl-C; the pane shows:"
    show_pane
  else
    status=$(cat "$dir/status")
    [[ "$status" == 130 ]] || fail "(b) exit status after Ctrl-C is $status, not 130 (killed by SIGINT)"
    for mode in icanon echo; do
      if ! grep -qE "(^| )$mode( |$)" "$dir/modes"; then
        fail "(b) after Ctrl-C the terminal lacks '$mode':"
        sed 's/^/    | /' "$dir/modes"
      fi
    done
  fi
fi

# --- (c) a pipe run whose input ends: status 1, a message, no hang
dir=$(new_case_dir pipe)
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
  sed 's/^/    | /' "$dir/err"
fi
if grep -q $'\e' "$dir/out" || [[ "$(tail -n 1 "$dir/out")" != "Press any key to continue." ]]; then
  fail "(c) the pipe output is not plain text ending in the waiting page's last line:"
  tail -n 5 "$dir/out" | cat -A | sed 's/^/    | /'
fi

((failures == 0))
