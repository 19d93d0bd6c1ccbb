#!/usr/bin/env bash
# Builds the fuzz targets (make fuzz) and runs each for a fixed time:
#   fuzz/run.sh [seconds per target, default 20] [target ...]
# New inputs go to build-fuzz/corpus/<target>; the seeds in fuzz/corpus stay as
# they are. An input that breaks a target is saved as
# build-fuzz/artifacts/<target>-crash-...; the run then ends with status 1.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(event_line loader answer key_decoder tune cp437 zone ical_import vcard sync_record)
fi

make -C "$root" fuzz >/dev/null
build=$root/build-fuzz
mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  if [ ! -x "$build/${target}_fuzz" ]; then
    # The calendar import's and the vCard reader's targets need libical-dev.
    echo "== $target: not built"
    continue
  fi
  mkdir -p "$build/corpus/$target"
  echo "== $target: $seconds s"
  if ! LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
      "$build/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" \
      "$build/corpus/$target" "$root/fuzz/corpus/$target" 2>"$build/$target.log"; then
    failed+=("$target")
    tail -n 40 "$build/$target.log"
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "broken: ${failed[*]} (inputs in $build/artifacts)"
  exit 1
fi
echo "all ${#targets[@]} targets ran $seconds s each without a finding"
