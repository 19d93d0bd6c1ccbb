#!/usr/bin/env bash
# Builds the fuzz targets (make fuzz) and runs each for a fixed time:
#   fuzz/run.sh [seconds per target, default 20] [target ...]
# New inputs go to build-fuzz/corpus/<target>; the seeds in fuzz/corpus stay as
# they are. An input that breaks a target (a crash, a leak, one that takes
# longer than FUZZ_TIMEOUT seconds, default 5, or more memory than
# FUZZ_RSS_LIMIT_MB, default 2048) is saved as
# build-fuzz/artifacts/<target>-crash-... (-timeout-..., -oom-...); the run
# then ends with status 1. FUZZ_BUILD_DIR runs the targets of another build
# directory, as they are, instead of making build-fuzz.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every target there is: one source fuzz/NAME_fuzz.cc each.
  for source in "$root"/fuzz/*_fuzz.cc; do
    name=${source##*/}
    targets+=("${name%_fuzz.cc}")
  done
fi

timeout=${FUZZ_TIMEOUT:-5}
rss_limit_mb=${FUZZ_RSS_LIMIT_MB:-2048}
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build=$FUZZ_BUILD_DIR
else
  make -C "$root" fuzz >/dev/null
  build=$root/build-fuzz
fi
mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  if [ ! -x "$build/${target}_fuzz" ]; then
    # The targets of the calendar import, the vCard reader and its content
    # lines, and of what an imported file is taken for need libical-dev.
    echo "== $target: not built"
    continue
  fi
  mkdir -p "$build/corpus/$target"
  corpora=("$build/corpus/$target")
  [ -d "$root/fuzz/corpus/$target" ] && corpora+=("$root/fuzz/corpus/$target")
  echo "== $target: $seconds s"
  # A hang or a run-away allocation ends the target with a status of its own
  # (and its input saved), which counts as a finding like a crash.
  if ! LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
      "$build/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -timeout="$timeout" -rss_limit_mb="$rss_limit_mb" \
      -artifact_prefix="$build/artifacts/$target-" \
      "${corpora[@]}" 2>"$build/$target.log"; then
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
