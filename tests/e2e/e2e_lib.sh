# Shared helpers for the end-to-end tests: a private tmux server with one
# 80x25 window, a fresh directory per case, and checks that report clearly.
# Sourced by the *_test.sh scripts; TOLVENAR_BIN names the built program.

set -u
: "${TOLVENAR_BIN:?TOLVENAR_BIN must name the built program}"
# FAKE_CLOCK [-f] DATE COMMAND...: runs COMMAND with its clock set to DATE.
FAKE_CLOCK="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fake_clock"
# have_fake_clock: whether FAKE_CLOCK can run here (libfaketime is installed).
have_fake_clock() { "$FAKE_CLOCK" "2000-01-01 00:00:00" true 2> /dev/null; }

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

# The calendar exchange, which is built only where libical is found.
ICAL_BIN="${BUILD_DIR:-}/tolvenar-ical"
# have_ical: whether tolvenar-ical is built; require_ical: skips the whole test
# where it is not.
have_ical() { [ -x "$ICAL_BIN" ]; }
require_ical() {
  have_ical && return 0
  echo "SKIP: tolvenar-ical is not built (Debian: libical-dev)"
  exit 77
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
# None of them waits: a test awaits the screen that the keys bring about.
keys() { tmux -L "$E2E_SOCKET" send-keys -t e2e -l -- "$1"; }
enter() { tmux -L "$E2E_SOCKET" send-keys -t e2e Enter; }
key() { tmux -L "$E2E_SOCKET" send-keys -t e2e "$1"; }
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

# private_cups_prepare DIR: the configuration of a CUPS scheduler of the
# test's own in DIR: its own spool, socket, logs and program folder (links to
# the system's filters, and backend/ for the test's backends), so nothing of
# the system's CUPS is touched. Sets CUPSD and LPADMIN, or skips through
# cups_skip (which the test defines) where CUPS is not installed.
private_cups_prepare() {
  local cups=$1 program part types
  [ "$(id -u)" -eq 0 ] || cups_skip "needs root to start cupsd with backends of its own"
  for program in cupsd lpadmin lp lpstat; do
    PATH=$PATH:/usr/sbin command -v "$program" > /dev/null ||
      cups_skip "$program is not installed (Debian packages cups and cups-client)"
  done
  CUPSD=$(PATH=$PATH:/usr/sbin command -v cupsd)
  LPADMIN=$(PATH=$PATH:/usr/sbin command -v lpadmin)
  [ -d "$CUPS_SYSTEM_BIN/filter" ] || cups_skip "no $CUPS_SYSTEM_BIN"
  mkdir -p "$cups"/{conf,spool,cache,state,log,bin/backend,home}
  chmod 755 "$cups"
  for part in cgi-bin daemon driver filter monitor notifier; do
    [ -e "$CUPS_SYSTEM_BIN/$part" ] && ln -s "$CUPS_SYSTEM_BIN/$part" "$cups/bin/$part"
  done
  cat > "$cups/conf/cups-files.conf" << CONF
ServerRoot $cups/conf
ServerBin $cups/bin
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/printcap
SystemGroup root
CONF
  cat > "$cups/conf/cupsd.conf" << CONF
Listen $cups/cups.sock
LogLevel info
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  for types in /etc/cups/raw.types /etc/cups/raw.convs; do
    [ -f "$types" ] && cp "$types" "$cups/conf/"
  done
  return 0
}
CUPS_SYSTEM_BIN=/usr/lib/cups

# private_cups_start DIR [LAUNCHER]: starts the scheduler that
# private_cups_prepare set up in DIR (through LAUNCHER, a function that execs
# the command line it is given, where one is named), stops it by its process
# id when the test ends, and points the clients (lpadmin, lpstat and the
# program's lp) at it alone: no lpoptions of the system's or the user's, no
# queue chosen unless told. Fails the test if it does not answer.
private_cups_start() {
  local cups=$1 launcher=${2:-} i
  $launcher "$CUPSD" -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" \
    > "$cups/log/stdout" 2>&1 &
  cupsd_pid=$!
  trap stop_private_cups EXIT
  unset PRINTER LPDEST TOLVENAR_PRINTER
  export CUPS_SERVER=$cups/cups.sock CUPS_SERVERROOT=$cups/conf HOME=$cups/home
  for ((i = 0; i < 200; i++)); do
    lpstat -r 2> /dev/null | grep -q "is running" && return 0
    sleep 0.05
  done
  fail "cupsd did not start"
  cat "$cups/log/stdout" "$cups/log/error_log" >&2 2> /dev/null
  e2e_done
}
stop_private_cups() {
  kill "$cupsd_pid" 2> /dev/null
  wait "$cupsd_pid" 2> /dev/null
  e2e_cleanup
}

# require_sync_peers: skips the whole test where vdirsyncer or Radicale (for
# Debian's own python3) is not installed.
require_sync_peers() {
  if ! command -v vdirsyncer > /dev/null; then
    echo "SKIP: vdirsyncer is not installed (Debian: vdirsyncer)"
    exit 77
  fi
  if ! /usr/bin/python3 -c 'import radicale' 2> /dev/null; then
    echo "SKIP: Radicale is not installed (Debian: radicale)"
    exit 77
  fi
}

# stop_radicale: stops the server that start_radicale started.
stop_radicale() {
  kill "$radicale_pid" 2> /dev/null
  wait "$radicale_pid" 2> /dev/null
}

# start_radicale WORK: a CalDAV server of the test's own on a free port of
# 127.0.0.1 (port), its storage in WORK/storage, stopped by its process id when
# the test ends; with the calendar collection /tester/tolvenar/ made on it, as
# a user makes it on first use.
start_radicale() {
  local work=$1 i
  local python=/usr/bin/python3
  mkdir -p "$work/storage"
  port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat > "$work/radicale.conf" << EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
EOF
  "$python" -m radicale --config "$work/radicale.conf" > "$work/radicale.log" 2>&1 &
  radicale_pid=$!
  trap 'stop_radicale; e2e_cleanup' EXIT
  for ((i = 0; i < 100; i++)); do
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break
    sleep 0.1
  done
  "$python" - "$port" << 'EOF' || fail "the calendar cannot be made on the server"
import base64, http.client, sys
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
headers = {"Authorization": "Basic " + base64.b64encode(b"tester:secret").decode()}
connection.request("MKCALENDAR", "/tester/tolvenar/", headers=headers)
sys.exit(0 if connection.getresponse().status == 201 else 1)
EOF
}
