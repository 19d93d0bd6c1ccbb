#!/usr/bin/env bash
# Times the reminder report on a 400-event file against cat of the same file,
# side by side in one run, and prints the ratio of the medians and the peak
# memory of both. Needs hyperfine, python3 and GNU time; run after `make`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/TOLVENAR"
[ -x "$bin" ] || { echo "build first: make" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 400 events spread over the year, some of them due in the next days.
today=$(date +%j)
for ((i = 0; i < 400; i++)); do
  day=$(( (10#$today + i * 7) % 366 + 1 ))
  case $((i % 3)) in
    0) printf '%d,"birthday","Person number %d"\r\n' "$day" "$i" ;;
    1) printf '%d,"anniversary","Couple number %d"\r\n' "$day" "$i" ;;
    2) printf '%d,"Meeting of the club for the %dth time","Club %d"\r\n' "$day" "$i" "$i" ;;
  esac
done > "$work/TOLVENAR.DAT"

cd "$work"
hyperfine --shell=none --warmup 20 --runs 300 --export-json "$work/times.json" \
  --output null \
  -n report "$bin" -n cat "cat $work/TOLVENAR.DAT" > "$work/hyperfine.txt"

python3 - "$work/times.json" <<'PY'
import json, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
report, cat = times["report"], times["cat"]
print(f"median  report {report['median'] * 1e3:.3f} ms   cat {cat['median'] * 1e3:.3f} ms")
print(f"ratio   report/cat {report['median'] / cat['median']:.2f} (target: at most 1.5)")
PY

# Peak resident memory of each, as GNU time (Debian package "time") reports it.
if [ -x /usr/bin/time ]; then
  cat_kib=$(/usr/bin/time -f %M cat "$work/TOLVENAR.DAT" 2>&1 > /dev/null)
  report_kib=$(/usr/bin/time -f %M "$bin" < /dev/null 2>&1 > /dev/null)
  echo "peak    report ${report_kib} KiB   cat ${cat_kib} KiB"
else
  echo "peak    (install the Debian package time to measure it)"
fi
