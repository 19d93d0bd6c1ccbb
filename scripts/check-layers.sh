#!/usr/bin/env bash
# Fails when a file includes a header it may not, as the compiler finds the
# headers: every C++ source and header of the tree is run through the
# preprocessor's dependency output (-MM), so every spelling counts ("..." and
# <...>, a path with "..", an include through another header).
#
# The layers of common/, from the bottom; a folder may include its own headers
# and those of lower layers (common/CMakeLists.txt links the libraries in this
# order, and each library's include path holds only what it links):
#
#   0 base
#   1 screen time
#   2 storage terminal
#   3 sound
#   4 printer
#   5 console           (common/console.h, common/console.cc)
#   6 devices           (common/devices.h, common/devices.cc)
#
# Above common/ stand the programs reminder/, updater/ and ical/, and the test
# doubles in testing/: each includes its own folder and common/, and never
# another of them. A test (*_test.cc, and a program's test_harness.h) may also
# include the test doubles and any folder of common/; fuzz/ holds harnesses
# that may include everything. Only a test includes a test's file, and
# nothing includes fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer=([base]=0 [screen]=1 [time]=1 [storage]=2 [sound]=3 [terminal]=2
                  [printer]=4 [console]=5 [devices]=6)
declare -A program=([reminder]=1 [updater]=1 [ical]=1 [testing]=1)

# folder_of PATH: the folder a file belongs to: a folder of common/ (a file at
# the top of common/ by its stem), or the top-level folder.
folder_of() {
  case "$1" in
    common/*/*) local rest=${1#common/}; echo "${rest%%/*}" ;;
    common/*) local stem=${1#common/}; stem=${stem%%.*}; echo "${stem%_test}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

is_test() {
  case "$1" in *_test.cc | */test_harness.h) return 0 ;; *) return 1 ;; esac
}

# why_not FROM_FILE TO_FILE: prints why the one may not include the other
# (nothing when it may).
why_not() {
  local file=$1 header=$2 from to
  from=$(folder_of "$file")
  to=$(folder_of "$header")
  if is_test "$header" && ! is_test "$file"; then
    echo "a test's file is included"
    return
  fi
  [[ "$from" == fuzz ]] && return
  if [[ "$to" == fuzz ]]; then
    echo "fuzz/ is included"
    return
  fi
  if [[ -n "${layer[$to]+set}" ]]; then
    # A header of common/: from a program, a test or a lower folder only.
    if [[ -n "${layer[$from]+set}" ]] && ! is_test "$file" && [[ "$to" != "$from" ]] &&
      ((layer[$to] >= layer[$from])); then
      echo "$to is not below $from"
    fi
    return
  fi
  [[ "$to" == "$from" ]] && return
  if [[ "$to" == testing ]] && is_test "$file"; then return; fi
  if [[ -n "${program[$to]+set}" ]]; then
    echo "$from may not include $to/"
  else
    echo "$to/ is of no layer (add it to scripts/check-layers.sh)"
  fi
}

CXX=${CXX:-c++}
# The headers every configuration may include: the optional libraries' code
# is preprocessed as where they are found. A header the compiler cannot find
# (a library's not installed, the build's generated version) is listed as
# written (-MG) and belongs to no folder of the tree.
FLAGS=(-std=c++20 -x c++ -MM -MG -I. -DTOLVENAR_HAVE_ALSA=1 -DTOLVENAR_HAVE_TERMINFO=1)

# deps FILE: FILE and each file of the tree it reads, one "FILE DEP" a line.
deps() {
  local file=$1 dep
  local -a found
  # The rule is "target: FILE DEP DEP ...", continued with backslashes.
  read -r -a found < <("$CXX" "${FLAGS[@]}" -MT x "$file" | tr -d '\\\n' | tr -s ' ')
  for dep in "${found[@]:2}"; do
    [[ -e "$dep" ]] || continue  # not found: outside the tree
    echo "$file $dep"
  done
}
export -f deps
export CXX
export FLAGS_TEXT="${FLAGS[*]}"

mapfile -t files < <(git ls-files '*.cc' '*.h' | grep -v '^bench/')
status=0
unknown=()
for file in "${files[@]}"; do
  from=$(folder_of "$file")
  if [[ -z "${layer[$from]+set}" && -z "${program[$from]+set}" && "$from" != fuzz ]]; then
    unknown+=("$file")
  fi
done
if ((${#unknown[@]})); then
  for file in "${unknown[@]}"; do
    echo "$file: its folder is of no layer (add it to scripts/check-layers.sh)" >&2
  done
  status=1
fi

# The dependencies, six files at a time; each path made relative to the top.
pairs=$(printf '%s\n' "${files[@]}" |
  xargs -P 6 -I{} bash -c 'read -r -a FLAGS <<<"$FLAGS_TEXT"; deps "$1"' _ {})
declare -A checked
while read -r file dep; do
  [[ -n "$file" ]] || continue
  header=$(realpath -m --relative-to=. "$dep")
  case "$header" in ../* | /*) continue ;; esac
  [[ "$header" == "$file" ]] && continue
  key="$file $header"
  [[ -n "${checked[$key]+set}" ]] && continue
  checked[$key]=1
  reason=$(why_not "$file" "$header")
  if [[ -n "$reason" ]]; then
    echo "$file: reads $header: $reason" >&2
    status=1
  fi
done <<<"$pairs"

if ((status == 0)); then
  echo "All ${#files[@]} C++ files read only the headers of their own folder and of those below it."
fi
exit $status
