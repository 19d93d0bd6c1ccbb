#!/usr/bin/env bash
# The Debian package, as a Debian user meets it: built from a clean copy of
# the tree (scripts/build-deb.sh), passed by lintian without an error or a
# warning, installed with apt-get, each installed program run once, the
# completion and the units tried where bash-completion and systemd find them,
# and purged without a file left behind.
#
# It installs into the running system, so it needs root (CI runs it from
# .ci/run), and it refuses to run where a tolvenar package is installed
# already. Runs of it on one machine wait for each other.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
# The builds' jobs: JOBS, as for make, or one a processor.
jobs=${JOBS:-$(nproc)}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
  fi
}

if [ "$(id -u)" -ne 0 ]; then
  echo "The package test installs a package: run it as root." >&2
  exit 1
fi
exec 9> /run/lock/tolvenar-package-test.lock
flock 9

installed() { dpkg-query -W -f='${Status}' tolvenar 2> /dev/null | grep -q "ok installed"; }
if dpkg-query -W -f='${Status}' tolvenar 2> /dev/null | grep -qv "not-installed"; then
  echo "A tolvenar package is installed here already; purge it first (apt-get purge tolvenar)." >&2
  exit 1
fi

work=$(mktemp -d)
purge_on_exit() {
  if installed; then "${apt[@]}" purge tolvenar > /dev/null || true; fi
  rm -rf "$work"
}
trap purge_on_exit EXIT

# ---- the build, from a clean copy, at the version of CMakeLists.txt ----
echo "Building the package..."
DEB_BUILD_OPTIONS="parallel=$jobs" "$source_dir/scripts/build-deb.sh" "$work/out" \
  > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the package does not build"; exit 1; }
version=$(sed -n 's/^project(tolvenar VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$work/out/tolvenar_${version}_$arch.deb"
[ -f "$deb" ] || { fail "no $(basename "$deb") (debian/changelog's version is not $version?)"; exit 1; }
expect_eq "the package's version" "$version" "$(dpkg-deb -f "$deb" Version)"

# ---- the same files as `make install` below /usr, and make uninstall ----
# The package adds its documentation and compresses the manual pages.
tree="$work/out/tolvenar-$version"
stage="$work/stage"
make -s -C "$tree" install PREFIX=/usr DESTDIR="$stage" JOBS="$jobs" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "make install fails"; }
staged() { (cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./|/|' | LC_ALL=C sort); }
expect_eq "the package's files are those of make install" "$(staged)" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|; s|\(/man/.*\)\.gz$|\1|' |
    grep -v '^/usr/share/doc/tolvenar/' | LC_ALL=C sort)"
make -s -C "$tree" uninstall PREFIX=/usr DESTDIR="$stage" > "$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log" >&2; fail "make uninstall fails"; }
expect_eq "files left after make uninstall" "" "$(staged)"

# ---- lintian: no error, no warning; the rest is shown ----
# lintian's status is 2 for an error or a warning (--fail-on), 1 when it
# could not check.
lintian_status=0
lintian --fail-on error,warning --pedantic --display-info "$deb" \
  "$work/out/tolvenar_${version}_$arch.changes" > "$work/lintian" 2>&1 || lintian_status=$?
grep -E '^[A-Z]: ' "$work/lintian" | sed 's/^/lintian: /' || true
if [ "$lintian_status" -eq 2 ] || grep -qE '^[EW]: ' "$work/lintian"; then
  fail "lintian reports errors or warnings"
elif [ "$lintian_status" -ne 0 ]; then
  fail "lintian could not check the package (status $lintian_status):"
  cat "$work/lintian" >&2
fi

# ---- the files the package holds that were not here before ----
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||; /^$/d' > "$work/contents"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || echo "$path"
done < "$work/contents" > "$work/new"
grep -qx /usr/bin/tolvenar-ical "$work/new" || fail "/usr/bin/tolvenar-ical is here before the installation"

# ---- installed as a user installs it ----
(cd "$work/out" && "${apt[@]}" install "./$(basename "$deb")") > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install fails"; exit 1; }
dpkg -L tolvenar | LC_ALL=C sort > "$work/listed"
expect_eq "dpkg -L lists the package's contents" "$(LC_ALL=C sort "$work/contents")" \
  "$(grep -vx '/\.' "$work/listed")"

# Each program once, by the name a user types, from the system's path, run
# by a user who is not root (nobody, in a home of its own).
user_path=/usr/bin:/bin
home="$work/home"
mkdir -p "$home" "$work/bin"
chmod 755 "$work"
chown nobody "$home"
cp "$source_dir/tests/e2e/fake_clock" "$work/bin/"
run() {
  (cd "$home" && runuser -u nobody -- env -i PATH="$user_path" HOME="$home" LC_ALL=C.UTF-8 TERM=dumb "$@")
}
as_nobody() { runuser -u nobody -- "$@"; }
expect_eq "tolvenar is found in /usr/bin" /usr/bin/tolvenar "$(run sh -c 'command -v tolvenar')"

as_nobody sh -c 'printf "186,\"birthday\",\"Ann\"\r\n" > "$1"' sh "$home/TOLVENAR.DAT"
if report=$(run "$work/bin/fake_clock" '2027-07-04 12:00:00' tolvenar < /dev/null); then
  expect_eq "the report" $'\n\n\nThere are  0  days remaining before\nthe birthday of Ann' "$report"
else
  fail "tolvenar (the report) fails"
fi
expect_eq "TOLVENAR --version" "TOLVENAR $version" "$(run TOLVENAR --version)"
expect_eq "tolvenar-ical --version" "tolvenar-ical (TOLVENAR) $version" "$(run tolvenar-ical --version)"
# An export writes iCalendar: what tolvenar-ical loads of libical is installed
# where it looks.
if exported=$(run tolvenar-ical export 2>&1); then
  grep -q '^SUMMARY:the birthday of Ann' <<< "$exported" ||
    fail "tolvenar-ical export: no event in its output: $exported"
else
  fail "tolvenar-ical export fails: $exported"
fi

# An old-format file, converted in place.
as_nobody sh -c 'printf "373,\"t\",\"Tax office\"\r\n" > "$1"' sh "$home/TOLVENAR.DAT"
run tolvenar-update < /dev/null > "$work/update.out" 2>&1 ||
  { fail "tolvenar-update fails"; cat "$work/update.out" >&2; }
expect_eq "tolvenar-update: the file" '366,"taxes","Tax office"' "$(tr -d '\r' < "$home/TOLVENAR.DAT")"

# man-db resolves TOLVENAR's page, a link, to tolvenar's.
for page in tolvenar TOLVENAR tolvenar-update tolvenar-ical; do
  expect_eq "man -w $page" "/usr/share/man/man1/${page,,}.1.gz" "$(run man -w "$page" 2>&1)"
done

# The timer's script, as the service runs it (its own path to tolvenar-ical),
# with a vdirsyncer that does nothing.
mkdir -p "$work/fake-bin"
printf '#!/bin/sh\nexit 0\n' > "$work/fake-bin/vdirsyncer"
chmod 755 "$work/fake-bin" "$work/fake-bin/vdirsyncer"
user_path="$work/fake-bin:/usr/bin:/bin" run env TOLVENAR_SYNC_FOLDER=cal \
  /usr/libexec/tolvenar/tolvenar-sync > "$work/sync.out" 2>&1 ||
  { fail "the installed tolvenar-sync fails"; cat "$work/sync.out" >&2; }
expect_eq "the installed tolvenar-sync" \
  "Synced with cal: 0 added here, 0 removed here, 1 written there, 0 removed there." \
  "$(cat "$work/sync.out")"

# ---- the completion, loaded by bash-completion from where it looks ----
# complete LINE: the words offered at the end of LINE, one a line.
complete_line() {
  run bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<< "$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    __load_completion "${COMP_WORDS[0]}" || exit 1
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' bash "$1"
}
expect_eq "completion of tolvenar-ical im" import "$(complete_line 'tolvenar-ical im')"
expect_eq "completion of TOLVENAR --v" --version "$(complete_line 'TOLVENAR --v')"

# ---- the units, as systemd's user manager reads them ----
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify \
  /usr/share/systemd/user/tolvenar-sync.timer /usr/share/systemd/user/tolvenar-sync.service \
  > "$work/verify" 2>&1 || { fail "systemd-analyze verify fails on the units:"; cat "$work/verify" >&2; }

# ---- purged, nothing left behind ----
"${apt[@]}" purge tolvenar > "$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge fails"; }
left=$(while read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done < "$work/new" || true)
expect_eq "files left after the purge" "" "$left"
installed && fail "the package is still installed after the purge"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "The package: built, lintian clean, installed, run and purged."
