#!/usr/bin/env bash
# Fails when a source of common/ includes a header of a folder above its own
# (or beside it on the same layer), or of a program's folder. The layers, from
# the bottom; a folder may include its own headers and those of lower layers:
#
#   0 base
#   1 screen time
#   2 storage
#   3 sound terminal
#   4 printer
#   5 console           (common/console.h, common/console.cc)
#   6 devices           (common/devices.h, common/devices.cc)
#
# Tests (*_test.cc) are left out: they link the test support, which stands
# above everything. common/CMakeLists.txt links the libraries in this order.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=([base]=0 [screen]=1 [time]=1 [storage]=2 [sound]=3 [terminal]=3
                  [printer]=4 [console]=5 [devices]=6)

# folder_of PATH: the layer name of a file of common/ (a top-level file is
# named by its stem), or "" for a file outside common/.
folder_of() {
  case "$1" in
    common/*/*) local rest=${1#common/}; echo "${rest%%/*}" ;;
    common/*) local stem=${1#common/}; echo "${stem%%.*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  case "$file" in *_test.cc) continue ;; esac
  from=$(folder_of "$file")
  if [[ -z "${layer[$from]+set}" ]]; then
    echo "$file: common/ has no layer named \"$from\" (add it to scripts/check-layers.sh)" >&2
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    header=${header#*\"}
    header=${header%\"*}
    case "$header" in
      common/*) ;;
      */*) echo "$file:$line: includes \"$header\", outside common/" >&2; status=1; continue ;;
      *) continue ;;  # the build's own generated headers
    esac
    to=$(folder_of "$header")
    if [[ -z "${layer[$to]+set}" ]]; then
      echo "$file:$line: includes \"$header\", of no layer" >&2
      status=1
    elif [[ "$to" != "$from" ]] && ((layer[$to] >= layer[$from])); then
      echo "$file:$line: includes \"$header\": $to is not below $from" >&2
      status=1
    fi
  done < <(grep -n '^#include "' "$file" || true)
done < <(git ls-files 'common/*.h' 'common/*.cc')

if ((status == 0)); then
  echo "Every include of common/ points to its own folder or one below it."
fi
exit $status
