#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the source tree:
#   scripts/build-deb.sh [OUTPUT_DIR]     (default build-deb; `make deb` runs it)
# The copy holds the files git knows of or would add (build directories and
# other ignored files left out), or, outside a git checkout, the tree without
# its build-* directories. dpkg-buildpackage builds it there, and the
# tolvenar_<version>_<arch>.deb, its -dbgsym package, the .buildinfo and the
# .changes end up in OUTPUT_DIR. The build needs the packages named in
# debian/control's Build-Depends (dpkg-checkbuilddeps says which are missing).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$source_dir/build-deb}" && cd "${1:-$source_dir/build-deb}" && pwd)

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree="$out/tolvenar-$version"
rm -rf "$tree"
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  # Tracked files deleted in the working tree are left out with the rest.
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] || [ -L "$file" ] && printf '%s\0' "$file"; done |
    tar -c --null -T - -f -) | tar -x -C "$tree"
else
  (cd "$source_dir" && tar -c --exclude='./build' --exclude='./build-*' -f - .) | tar -x -C "$tree"
fi

rm -f "$out"/tolvenar_"$version"_*.{deb,buildinfo,changes} "$out"/tolvenar-dbgsym_"$version"_*.deb
(cd "$tree" && dpkg-buildpackage -us -uc -b)
ls "$out"/tolvenar_"$version"_*.deb
