#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not laid out as .clang-format says,
# naming each such file. Mend one with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "These files are not laid out as .clang-format says; run clang-format -i on them." >&2
  exit 1
fi
echo "All ${#files[@]} C and C++ files are laid out as .clang-format says."
