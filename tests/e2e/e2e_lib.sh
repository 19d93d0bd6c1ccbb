# Shared helpers for the end-to-end tests: a private tmux server with one
# 80x25 window, a fresh directory per case, and checks that report clearly.
# Sourced by the *_test.sh scripts; TOLVENAR_BIN names the built program.

set -u
: "${TOLVENAR_BIN:?TOLVENAR_BIN must name the built program}"

E2E_TMP=$(mktemp -d)
E2E_SOCKET_BASE="tolvenar-e2e-$$"
E2E_SOCKET="$E2E_SOCKET_BASE-0"
E2E_RUNS=0
E2E_FAILURES=0
printf 'set -g status off\nset -g history-limit 0\n' > "$E2E_TMP/tmux.conf"

e2e_cleanup() {
  local i
  for ((i = 0; i <= E2E_RUNS; i++)); do tmux -L "$E2E_SOCKET_BASE-$i" kill-server 2>/dev/null; done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

# new_dir NAME: a fresh empty directory for one case.
new_dir() {
  local dir="$E2E_TMP/$1"
  mkdir -p "$dir"
  echo "$dir"
}

# start_pane DIR COMMAND...: runs the command, as given, in a new 80x25 window
# in DIR. Each run gets a tmux server of its own.
start_pane() {
  local dir=$1
  shift
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_RUNS"
  tmux -L "$E2E_SOCKET" -f "$E2E_TMP/tmux.conf" new-session -d -s e2e -x 80 -y 25 -c "$dir" "$@"
}

# start_tmux DIR COMMAND [ARG...]: runs the command with its arguments, each
# passed as it is (no shell reads them), in a new window in DIR with
# LANG=C.UTF-8; its exit status is written to DIR/.status when it ends, and
# the window stays.
start_tmux() {
  local dir=$1
  shift
  start_pane "$dir" env LANG=C.UTF-8 sh -c '
    status_file=$1
    shift
    "$@"
    echo $? > "$status_file"
    exec sleep 600' sh "$dir/.status" "$@"
}

# pane_pid: the process id of the window's command.
pane_pid() { tmux -L "$E2E_SOCKET" display-message -p -t e2e '#{pane_pid}'; }

# screen: the window's 25 rows, trailing blanks removed, trailing empty rows dropped.
screen() {
  tmux -L "$E2E_SOCKET" capture-pane -p -t e2e |
    awk '{ sub(/[ \t]+$/, ""); rows[NR] = $0 }
         END { n = NR; while (n > 0 && rows[n] == "") n--; for (i = 1; i <= n; i++) print rows[i] }'
}

# wait_for TEXT [SECONDS]: waits until the window shows TEXT.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "timed out waiting for: $text"
  echo "--- screen ---" >&2
  screen >&2
  return 1
}

# expect_screen WHAT EXPECTED [SECONDS]: waits until the window shows exactly
# EXPECTED (as screen prints it); fails with the difference when it does not.
expect_screen() {
  local what=$1 expected=$2 limit=${3:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    [ "$(screen)" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "$what"
  diff <(printf '%s\n' "$expected") <(screen) >&2 || true
  return 1
}

# keys TEXT: types TEXT literally; enter: presses Enter; key NAME: one named key.
keys() { tmux -L "$E2E_SOCKET" send-keys -t e2e -l -- "$1"; sleep 0.05; }
enter() { tmux -L "$E2E_SOCKET" send-keys -t e2e Enter; sleep 0.05; }
key() { tmux -L "$E2E_SOCKET" send-keys -t e2e "$1"; sleep 0.05; }
# line TEXT: types TEXT and presses Enter.
line() { keys "$1"; enter; }

# wait_exit DIR [SECONDS]: waits for the program started in DIR to end; prints its status.
wait_exit() {
  local dir=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -s "$dir/.status" ]; then
      cat "$dir/.status"
      return 0
    fi
    sleep 0.05
  done
  fail "the program in $dir did not end"
  echo "timeout"
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
  fi
}

# program_pid: the program started by the window's shell.
program_pid() { ps -o pid= --ppid "$(pane_pid)" | tr -d ' ' | head -n 1; }

# cpu_ticks PID: utime + stime of a process, in clock ticks.
cpu_ticks() {
  # The command name in field 2 may hold blanks; the fields after ")" are fixed.
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat") || return 1
  awk '{ print $12 + $13 }' <<<"$rest"
}

# expect_idle WHAT: the window's program, waiting for a key, uses less than 1%
# of one CPU over two seconds.
expect_idle() {
  local what=$1 pid hz before after start_ns elapsed_ns used
  pid=$(program_pid)
  if [[ -z "$pid" ]]; then
    fail "$what: the program's process was not found"
    return
  fi
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks "$pid")
  start_ns=$(date +%s%N)
  sleep 2
  after=$(cpu_ticks "$pid")
  elapsed_ns=$(($(date +%s%N) - start_ns))
  if [[ -z "$before" || -z "$after" ]]; then
    fail "$what: the program ended while it should wait for a key"
    return
  fi
  used=$((after - before))
  # Less than 1% of one CPU: used/hz < elapsed/100.
  if ((used * 100 * 1000000000 >= elapsed_ns * hz)); then
    fail "$what: waiting used $used clock ticks (of $hz a second) in $((elapsed_ns / 1000000)) ms"
  fi
}

# e2e_done: the script's exit status.
e2e_done() {
  if [ "$E2E_FAILURES" -ne 0 ]; then
    echo "$E2E_FAILURES check(s) failed" >&2
    exit 1
  fi
  exit 0
}
