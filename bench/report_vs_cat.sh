#!/usr/bin/env bash
# Times the reminder report against cat of its own data file and /bin/true, in
# one interleaved run pinned to one core, and prints the medians, their ratios
# and the peak memory of each command.
#
#   bench/report_vs_cat.sh [--runs N] [--warmup N] [--cpu N] [--program PATH]
#                          [--growth | --terminal [--term TYPE]]
#                          [-- command [arg...]]...
#
# The data file holds 400 events, seven of them due in the next days (the same
# seven whatever the size). Each command after a -- (there may be several, each
# after its own --) is timed in the same run, in the directory of the data file;
# `bench/report_vs_cat.sh -- birthday -W 5` sets a peer beside the report.
#
# --program times another build of the program than build/TOLVENAR.
# --growth times the report and cat on 1, 10, 100 and 400 events in one run
# instead and prints what each further line costs.
#
# --terminal gives every run of every command a fresh 80x25 pseudo-terminal as
# its standard input, output and error (TERM=xterm-256color unless --term says
# otherwise), as a login runs the report, in place of /dev/null; the peak
# memory is taken on such a terminal too. The goal there: the report's median
# at most 1.20 times true's, its peak memory at most cat's.
#
# The runs are timed by bench/interleave.c (see there why a small C program
# and not hyperfine or an interpreter). The goal: the report's median at most
# 0.85 times cat's, its peak memory at most cat's plus 10%. Needs a C compiler,
# python3 and GNU time (Debian package "time"); run after `make`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/TOLVENAR"
runs=300
warmup=20
cpu=
growth=0
terminal=0
term=xterm-256color
extra=()   # the extra commands, each ended by a lone "--"

while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --program) bin=$2; shift 2 ;;
    --growth) growth=1; shift ;;
    --terminal) terminal=1; shift ;;
    --term) term=$2; shift 2 ;;
    --) shift
        while [ $# -gt 0 ] && [ "$1" != -- ]; do extra+=("$1"); shift; done
        extra+=(--) ;;
    *) echo "usage: $0 [--runs N] [--warmup N] [--cpu N] [--program PATH]" \
            "[--growth | --terminal [--term TYPE]] [-- command [arg...]]..." >&2
       exit 2 ;;
  esac
done
[ -x "$bin" ] || { echo "build first: make" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "install GNU time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8
pty=()
if [ "$terminal" = 1 ]; then
  [ "$growth" = 0 ] || { echo "$0: --growth and --terminal do not go together" >&2; exit 2; }
  export TERM=$term
  pty=(--pty)
fi
"${CC:-cc}" -O2 -Wall -Wextra -pthread -o "$work/interleave" "$top/bench/interleave.c"

# The least busy core over a short while, unless one is given.
if [ -z "$cpu" ]; then
  cpu=$(python3 - <<'PY'
import os, time
def idle():
    out = {}
    for line in open("/proc/stat"):
        f = line.split()
        if f[0].startswith("cpu") and f[0] != "cpu":
            out[int(f[0][3:])] = int(f[4]) + int(f[5])
    return out
allowed = os.sched_getaffinity(0)
a = idle(); time.sleep(0.5); b = idle()
print(max((c for c in a if c in allowed), key=lambda c: b[c] - a[c]))
PY
)
fi

# A data file of $1 events in directory $2: min($1, 7) of them due within the
# next five days, the rest at least eight days away, sorted by day as the
# program saves them.
make_events() {
  mkdir -p "$2"
  python3 - "$1" "$2/TOLVENAR.DAT" <<'PY'
import datetime, sys
count, path = int(sys.argv[1]), sys.argv[2]
now = datetime.date.today()
leap = now.year % 4 == 0
today = datetime.date(2000, now.month, now.day).timetuple().tm_yday  # 366-day year
def day(offset):
    return (today + offset - 1) % 366 + 1
# February 29 is skipped in other years; keep the seven due days off it.
due = [o for o in (0, 1, 1, 2, 3, 4, 5, 2, 3) if leap or day(o) != 60][:7]
offsets = due[:count] + [8 + (i * 7919) % 350 for i in range(max(0, count - len(due)))]
lines = []
for i, offset in enumerate(offsets):
    kind = i % 3
    if kind == 0:
        text = f'"birthday","Person number {i}"'
    elif kind == 1:
        text = f'"anniversary","Couple number {i}"'
    else:
        text = f'"Meeting of the club for the {i}th time","Club {i}"'
    lines.append((day(offset), text))
lines.sort(key=lambda line: line[0])
with open(path, "w", newline="") as f:
    for number, text in lines:
        f.write(f"{number},{text}\r\n")
PY
}

# The commands for the runner, a line each: name, directory, arguments.
: > "$work/commands"
add_command() {  # name cwd argv...
  local IFS=$'\t'
  echo "$*" >> "$work/commands"
}
# Every program is timed as installed and read back from disk, as a login after
# a reboot finds it: from copies of its file, flushed and dropped from the page
# cache so that the warm-up runs read them back. How a file happens to lie in
# the page cache moves its start time by a per cent or two from one file to the
# next, so each command takes four copies in turn; and every command, cat and
# true as much as the report, is treated alike, since four copies in turn keep
# less of each in the processor's caches than one file would.
programs=0
copied=()
add_timed() {  # name cwd program args...: four copies of the program in turn
  local name=$1 cwd=$2 program=$3 copy path
  shift 3
  programs=$((programs + 1))
  for copy in 1 2 3 4; do
    path="$work/programs/$programs.$copy/$(basename "$program")"
    mkdir -p "$(dirname "$path")"
    install -m 755 "$program" "$path"
    copied+=("$path")
    add_command "$name" "$cwd" "$path" "$@"
  done
}
drop_copies() {
  python3 - "${copied[@]}" <<'PY'
import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
}
interleave() {
  drop_copies
  taskset -c "$cpu" "$work/interleave" "${pty[@]}" "$runs" "$warmup" "$work/commands" "$work/times"
}

cat_bin=$(command -v cat)
true_bin=/bin/true

if [ "$growth" = 1 ]; then
  sizes=(1 10 100 400)
  for n in "${sizes[@]}"; do
    make_events "$n" "$work/$n"
    add_timed "report@$n" "$work/$n" "$bin"
    add_timed "cat@$n" "$work/$n" "$cat_bin" "$work/$n/TOLVENAR.DAT"
  done
  add_timed true "$work" "$true_bin"
  echo "core $cpu of $(nproc), LANG=$LANG, $runs interleaved runs each after $warmup warm-up rounds"
  interleave > "$work/medians"
  python3 - "$work/medians" "${sizes[@]}" <<'PY'
import sys
medians = {}
for line in open(sys.argv[1]):
    name, median, _, _, _ = line.split("\t")
    medians[name] = float(median)
sizes = [int(s) for s in sys.argv[2:]]
print(f"{'events':>6} {'report ms':>10} {'cat ms':>8} {'report/cat':>10}   us per further line")
for i, n in enumerate(sizes):
    report, cat = medians[f"report@{n}"], medians[f"cat@{n}"]
    step = ""
    if i > 0:
        previous = sizes[i - 1]
        per_line = (report - medians[f"report@{previous}"]) * 1e3 / (n - previous)
        step = f"{per_line:.3f} ({previous} to {n})"
    print(f"{n:>6} {report:>10.3f} {cat:>8.3f} {report / cat:>10.2f}   {step}".rstrip())
print(f"true   {medians['true']:.3f} ms")
last = sizes[-1]
ratio = medians[f"report@{last}"] / medians[f"cat@{last}"]
total = (medians[f"report@{last}"] - medians[f"report@{sizes[1]}"]) * 1e3 / (last - sizes[1])
print(f"lines   {total:.3f} us per line from {sizes[1]} to {last} events")
print(f"goal    {last} events report/cat {ratio:.2f} (at most 0.85): "
      + ("met" if ratio <= 0.85 else "missed"))
PY
  exit 0
fi

make_events 400 "$work"
add_timed report "$work" "$bin"
add_timed cat "$work" "$cat_bin" "$work/TOLVENAR.DAT"
add_timed true "$work" "$true_bin"
words=()
for word in "${extra[@]}"; do
  if [ "$word" = -- ]; then
    resolved=$(command -v "${words[0]}") || { echo "not found: ${words[0]}" >&2; exit 1; }
    add_timed "${words[*]}" "$work" "$resolved" "${words[@]:1}"
    words=()
  else
    words+=("$word")
  fi
done

where="into /dev/null"
[ "$terminal" = 1 ] && where="on a fresh 80x25 terminal each, TERM=$TERM"
echo "core $cpu of $(nproc), LANG=$LANG, 400 events (7 due), $runs interleaved runs" \
     "each after $warmup warm-up rounds, $where"
interleave > "$work/medians"

# The peak resident memory as GNU time reports it: the median of 31 runs, with
# the output where the timed runs had theirs.
python3 - "$work/medians" "$work/commands" "$terminal" <<'PY'
import fcntl, os, statistics, struct, subprocess, sys, tempfile, termios
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
terminal = sys.argv[3] == "1"

def run(argv, cwd):
    if not terminal:
        subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True)
        return
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    # A session of its own with the terminal as its controlling terminal.
    take = lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    child = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True, preexec_fn=take)
    os.close(slave)
    while True:  # drained as it comes, since cat writes more than a terminal holds
        try:
            if not os.read(master, 65536):
                break
        except OSError:  # EIO: the last holder of the slave side has closed it
            break
    os.close(master)
    if child.wait() != 0:
        raise SystemExit(f"failed: {argv}")

first = {}  # the first copy of each command
for line in open(sys.argv[2]):
    name, cwd, *argv = line.rstrip("\n").split("\t")
    first.setdefault(name, (cwd, argv))
peaks = []
for name, *_ in rows:
    cwd, argv = first[name]
    kib = []
    with tempfile.NamedTemporaryFile() as out:
        for _ in range(31):
            run(["/usr/bin/time", "-f", "%M", "-o", out.name] + argv, cwd)
            kib.append(int(open(out.name).read().split()[-1]))
    peaks.append(statistics.median(kib))
median = {name: float(m) for name, m, _, _, _ in rows}
width = max(24, max(len(name) for name, *_ in rows))
print(f"{'command':<{width}} {'median ms':>9} {'/cat':>6} {'/true':>6} {'peak KiB':>9} {'cpu ms':>7}")
for (name, m, _, _, cpu), peak in zip(rows, peaks):
    m = float(m)
    print(f"{name:<{width}} {m:>9.3f} {m / median['cat']:>6.2f} {m / median['true']:>6.2f} "
          f"{peak:>9.0f} {float(cpu):>7.3f}")
peak_ratio = peaks[0] / peaks[1]
for name, *_ in rows[3:]:
    print(f"peer    report/{name} median {median['report'] / median[name]:.2f}")
if terminal:
    time_ratio = median["report"] / median["true"]
    print(f"goal    report/true median {time_ratio:.2f} (at most 1.20), "
          f"peak report/cat {peak_ratio:.2f} (at most 1.00): "
          + ("met" if time_ratio <= 1.20 and peak_ratio <= 1.00 else "missed"))
else:
    time_ratio = median["report"] / median["cat"]
    print(f"goal    report/cat median {time_ratio:.2f} (at most 0.85), "
          f"peak {peak_ratio:.2f} (at most 1.10): "
          + ("met" if time_ratio <= 0.85 and peak_ratio <= 1.10 else "missed"))
PY
