#!/usr/bin/env bash
# fuzz/run.sh counts an input that hangs a target or takes too much memory as
# a finding, as it counts a crash: three small targets of the test's own, one
# that loops for ever on "hang", one that asks for far more memory than the
# limit on "oom", and one that does neither.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cat > "$work/target.cc" << 'CC'
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool hang = size >= 4 && std::memcmp(data, "hang", 4) == 0;
  const bool oom = size >= 3 && std::memcmp(data, "oom", 3) == 0;
  if (BEHAVIOUR == 1 && hang) {
    for (volatile int i = 0;; i = i + 1) {
    }
  }
  if (BEHAVIOUR == 2 && oom) {
    char* volatile block = static_cast<char*>(std::malloc(size_t{512} << 20));
    if (block != nullptr) std::memset(block, 1, size_t{512} << 20);
    std::free(block);
  }
  return 0;
}
CC
behaviour=0
for target in quiet hang oom; do
  if ! clang++ -std=c++20 -O1 -DBEHAVIOUR=$behaviour -fsanitize=fuzzer "$work/target.cc" \
      -o "$work/${target}_fuzz" 2> "$work/clang.log"; then
    echo "SKIP: no clang++ with libFuzzer: $(tail -n 1 "$work/clang.log")"
    exit 77
  fi
  behaviour=$((behaviour + 1))
  # Every target starts from both inputs.
  mkdir -p "$work/corpus/$target"
  printf 'hang' > "$work/corpus/$target/hang"
  printf 'oom' > "$work/corpus/$target/oom"
done

for target in quiet hang oom; do
  # The quiet target runs its few seconds; the others must end long before
  # their 30 s.
  seconds=$([ "$target" = quiet ] && echo 3 || echo 30)
  start=$SECONDS
  out=$(FUZZ_BUILD_DIR=$work FUZZ_TIMEOUT=2 FUZZ_RSS_LIMIT_MB=256 \
    timeout 120 "$root/fuzz/run.sh" "$seconds" "$target" 2>&1)
  status=$?
  took=$((SECONDS - start))
  if [ "$target" = quiet ]; then
    [ "$status" = 0 ] || fail "quiet: status $status: $out"
    continue
  fi
  [ "$status" = 1 ] || fail "$target: status $status, not a finding: $out"
  [ "$took" -lt 25 ] || fail "$target: took $took s, not cut short"
  kind=$([ "$target" = hang ] && echo timeout || echo oom)
  ls "$work/artifacts/$target-$kind-"* > /dev/null 2>&1 ||
    fail "$target: no $kind input saved: $(ls "$work/artifacts")"
done

[ "$failures" = 0 ] || exit 1
echo "fuzz/run.sh: a hang and a run-away allocation are findings"
