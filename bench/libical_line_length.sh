#!/usr/bin/env bash
# How libical's time to read a calendar grows with the length of its longest
# line, the measure behind the import's bound on line length: one SUMMARY of
# 64 KiB to 4 MiB, as one line and folded at 75 bytes, each time as a ratio
# to the folded 64 KiB one of the same run (needs cc and libical-dev).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -O2 -o "$work/libical_line" "$root/bench/libical_line.c" $(pkg-config --cflags --libs libical)
base=$("$work/libical_line" 65536 folded)
printf '%10s %12s %9s %12s %9s\n' length "one line s" ratio "folded s" ratio
for kib in 64 256 1024 2048 4096; do
  plain=$("$work/libical_line" $((kib * 1024)))
  folded=$("$work/libical_line" $((kib * 1024)) folded)
  awk -v k="$kib" -v p="$plain" -v f="$folded" -v b="$base" \
    'BEGIN { printf "%7d KiB %12.4f %9.1f %12.4f %9.1f\n", k, p, p / b, f, f / b }'
done
