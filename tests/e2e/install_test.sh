#!/usr/bin/env bash
# Installation staged under DESTDIR: every file in its place and nothing else,
# manual pages that render without warnings and that man finds by name, the
# installed program run by its lowercase name, and an uninstall that removes
# everything it installed.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
: "${SOURCE_DIR:?SOURCE_DIR must name the source directory}"

export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat
prefix=/usr/local
stage=$(new_dir stage)
root="$stage$prefix"

# Installing writes the build directory's install_manifest.txt; whatever the
# user's own last installation left there is put back afterwards.
manifest="$BUILD_DIR/install_manifest.txt"
[ -e "$manifest" ] && cp -p "$manifest" "$E2E_TMP/manifest.saved"
restore_manifest() {
  if [ -e "$E2E_TMP/manifest.saved" ]; then
    cp -p "$E2E_TMP/manifest.saved" "$manifest"
  else
    rm -f "$manifest"
  fi
  e2e_cleanup
}
trap restore_manifest EXIT

# The Makefile's own recipes when they work on this build directory (the
# build itself is taken as done: ctest runs after it); else the same CMake
# steps they run.
if [ "$BUILD_DIR" -ef "$SOURCE_DIR/build" ]; then
  install_all() { make -s -C "$SOURCE_DIR" -o build install DESTDIR="$stage" PREFIX="$prefix"; }
  uninstall_all() { make -s -C "$SOURCE_DIR" uninstall DESTDIR="$stage" PREFIX="$prefix"; }
else
  echo "note: $BUILD_DIR is not $SOURCE_DIR/build; installing with cmake directly"
  install_all() { DESTDIR="$stage" cmake --install "$BUILD_DIR" --prefix "$prefix" --strip; }
  uninstall_all() {
    DESTDIR="$stage" cmake -D CMAKE_INSTALL_PREFIX="$prefix" -P "$BUILD_DIR/tolvenar_uninstall.cmake"
  }
fi

# Files and links below the stage, one path a line relative to it, sorted.
staged() { (cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./|/|' | LC_ALL=C sort); }

install_all > "$E2E_TMP/install.log" 2>&1 || { fail "install failed"; cat "$E2E_TMP/install.log" >&2; }

# ---- every file in its place, nothing else ----
expected="$prefix/bin/TOLVENAR
$prefix/bin/tolvenar
$prefix/share/man/man1/tolvenar.1
$prefix/share/man/man1/TOLVENAR.1
$prefix/share/bash-completion/completions/tolvenar
$prefix/share/bash-completion/completions/TOLVENAR
$prefix/share/zsh/site-functions/_tolvenar"
has_update=0
if [ -x "$BUILD_DIR/update" ]; then
  has_update=1
  expected+="
$prefix/bin/tolvenar-update
$prefix/share/man/man1/tolvenar-update.1"
fi
has_ical=0
if have_ical; then
  has_ical=1
  expected+="
$prefix/bin/tolvenar-ical
$prefix/share/man/man1/tolvenar-ical.1
$prefix/share/bash-completion/completions/tolvenar-ical
$prefix/share/zsh/site-functions/_tolvenar-ical
$prefix/libexec/tolvenar/tolvenar-sync
$prefix/share/systemd/user/tolvenar-sync.service
$prefix/share/systemd/user/tolvenar-sync.timer"
fi
# The modules the calendar exchange loads on first use (none when libical
# and ICU are linked into it).
modules=()
for module in tolvenar-ical-libical.so tolvenar-ical-respell.so; do
  [ -f "$BUILD_DIR/$module" ] && modules+=("$module") && expected+="
$prefix/lib/tolvenar/$module"
done
expect_eq "installed files" "$(LC_ALL=C sort <<< "$expected")" "$(staged)"

# same_program NAME BUILT INSTALLED: the installed program is the built one,
# stripped: no debug information and no symbol table.
same_program() {
  strip -o "$E2E_TMP/stripped" "$2" || fail "$1: the built program cannot be stripped"
  cmp -s "$E2E_TMP/stripped" "$3" || fail "$1 is not the built program, stripped"
  if readelf -S -W "$3" | grep -q -e '\.debug_' -e '\.symtab'; then
    fail "$1 is installed with debug information or symbols"
  fi
}

[ -f "$root/bin/TOLVENAR" ] && [ ! -L "$root/bin/TOLVENAR" ] && [ -x "$root/bin/TOLVENAR" ] ||
  fail "bin/TOLVENAR is not an executable file"
same_program bin/TOLVENAR "$TOLVENAR_BIN" "$root/bin/TOLVENAR"
# A relative link, so that the staged tree works wherever it is unpacked.
expect_eq "bin/tolvenar link" "TOLVENAR" "$(readlink "$root/bin/tolvenar")"
cmp -s "$SOURCE_DIR/man/tolvenar.1" "$root/share/man/man1/tolvenar.1" ||
  fail "share/man/man1/tolvenar.1 is not man/tolvenar.1"
expect_eq "man1/TOLVENAR.1 link" "tolvenar.1" "$(readlink "$root/share/man/man1/TOLVENAR.1")"
expect_eq "completion TOLVENAR link" "tolvenar" \
  "$(readlink "$root/share/bash-completion/completions/TOLVENAR")"
if [ "$has_update" = 1 ]; then
  [ -x "$root/bin/tolvenar-update" ] || fail "bin/tolvenar-update is not executable"
  same_program bin/tolvenar-update "$BUILD_DIR/update" "$root/bin/tolvenar-update"
  cmp -s "$SOURCE_DIR/man/tolvenar-update.1" "$root/share/man/man1/tolvenar-update.1" ||
    fail "share/man/man1/tolvenar-update.1 is not man/tolvenar-update.1"
else
  echo "note: no converter built; tolvenar-update and its page are not installed"
fi
if [ "$has_ical" = 1 ]; then
  same_program bin/tolvenar-ical "$BUILD_DIR/tolvenar-ical" "$root/bin/tolvenar-ical"
  for module in "${modules[@]}"; do
    strip --strip-unneeded -o "$E2E_TMP/stripped" "$BUILD_DIR/$module" ||
      fail "$module cannot be stripped"
    cmp -s "$E2E_TMP/stripped" "$root/lib/tolvenar/$module" ||
      fail "lib/tolvenar/$module is not the built module, stripped"
  done
  cmp -s "$SOURCE_DIR/man/tolvenar-ical.1" "$root/share/man/man1/tolvenar-ical.1" ||
    fail "share/man/man1/tolvenar-ical.1 is not man/tolvenar-ical.1"
  # The units name the sync script by its installed path; staged, they are
  # checked with that path moved below the stage.
  units=$(new_dir units)
  sed "s|^ExecStart=|ExecStart=$stage|" "$root/share/systemd/user/tolvenar-sync.service" \
    > "$units/tolvenar-sync.service"
  cp "$root/share/systemd/user/tolvenar-sync.timer" "$units/"
  expect_eq "the service's script" "ExecStart=$prefix/libexec/tolvenar/tolvenar-sync" \
    "$(grep '^ExecStart=' "$root/share/systemd/user/tolvenar-sync.service")"
  grep -qx "ical=\"$prefix/bin/tolvenar-ical\"" "$root/libexec/tolvenar/tolvenar-sync" ||
    fail "the sync script does not run $prefix/bin/tolvenar-ical"
  if command -v systemd-analyze > /dev/null; then
    mkdir -m 700 "$E2E_TMP/runtime"
    XDG_RUNTIME_DIR="$E2E_TMP/runtime" systemd-analyze --user verify --man=no \
      "$units/tolvenar-sync.timer" "$units/tolvenar-sync.service" > "$E2E_TMP/verify" 2>&1 ||
      { fail "systemd-analyze verify fails on the units:"; cat "$E2E_TMP/verify" >&2; }
  else
    echo "SKIP: systemd-analyze is not installed; the units were not verified"
  fi
else
  echo "note: no calendar exchange built; tolvenar-ical and its page are not installed"
fi

# ---- the manual pages ----
if command -v man > /dev/null; then
  for page in tolvenar tolvenar-update tolvenar-ical; do
    file="$SOURCE_DIR/man/$page.1"
    rendered=$(MANWIDTH=80 man --warnings -l "$file" 2> "$E2E_TMP/$page.warnings")
    [ -s "$E2E_TMP/$page.warnings" ] && { fail "$page.1 renders with warnings:"; cat "$E2E_TMP/$page.warnings" >&2; }
    for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES; do
      grep -qx "$heading" <<< "$rendered" || fail "$page.1 has no $heading section"
    done
  done
  # man finds the installed pages by name, in either case.
  for name in tolvenar TOLVENAR; do
    expect_eq "man -w $name" "$root/share/man/man1/tolvenar.1" \
      "$(MANPATH="$root/share/man" man -w "$name" 2>&1)"
  done
  if [ "$has_ical" = 1 ]; then
    expect_eq "man -w tolvenar-ical" "$root/share/man/man1/tolvenar-ical.1" \
      "$(MANPATH="$root/share/man" man -w tolvenar-ical 2>&1)"
  fi
  if [ "$has_update" = 1 ]; then
    expect_eq "man -w tolvenar-update" "$root/share/man/man1/tolvenar-update.1" \
      "$(MANPATH="$root/share/man" man -w tolvenar-update 2>&1)"
  fi
else
  echo "SKIP: man is not installed (Debian's man-db); the manual pages were not rendered"
fi
if command -v lexgrog > /dev/null; then
  expect_eq "lexgrog tolvenar.1" \
    "$SOURCE_DIR/man/tolvenar.1: \"TOLVENAR - remind of birthdays, anniversaries and other yearly events\"
$SOURCE_DIR/man/tolvenar.1: \"tolvenar - remind of birthdays, anniversaries and other yearly events\"" \
    "$(lexgrog "$SOURCE_DIR/man/tolvenar.1" 2>&1)"
  lexgrog "$SOURCE_DIR/man/tolvenar-update.1" 2>&1 | grep -q ': "tolvenar-update - ' ||
    fail "lexgrog finds no name line in tolvenar-update.1"
  lexgrog "$SOURCE_DIR/man/tolvenar-ical.1" 2>&1 | grep -q ': "tolvenar-ical - ' ||
    fail "lexgrog finds no name line in tolvenar-ical.1"
else
  echo "SKIP: lexgrog is not installed (Debian's man-db); the NAME sections were not parsed"
fi

# ---- the installed program, by the name a shell user types ----
if have_fake_clock; then
  dir=$(new_dir report)
  printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
  out=$(cd "$dir" && PATH="$root/bin:$PATH" timeout 10 "$FAKE_CLOCK" '2027-07-04 12:00:00' tolvenar < /dev/null)
  status=$?
  expect_eq "installed tolvenar: status" 0 "$status"
  expect_eq "installed tolvenar: report" $'\n\n\nThere are  0  days remaining before\nthe birthday of Ann' "$out"
else
  echo "SKIP: faketime is not installed; the installed program's report was not run"
fi

# The installed calendar exchange finds its modules where they were
# installed: an export and an import of a name that needs respelling.
if [ "$has_ical" = 1 ]; then
  dir=$(new_dir ical)
  printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
  (cd "$dir" && "$root/bin/tolvenar-ical" export "$dir/out.ics") > "$E2E_TMP/export.out" 2>&1
  expect_eq "installed tolvenar-ical export: status" 0 "$?"
  grep -q "SUMMARY:the birthday of Ann" "$dir/out.ics" || fail "installed tolvenar-ical export wrote no event"
  mkdir "$dir/vcard"
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0\r\nBDAY:1990-02-03\r\nEND:VCARD\r\n' > "$dir/vcard/a.vcf"
  out=$(cd "$dir/vcard" && "$root/bin/tolvenar-ical" import a.vcf 2>&1)
  expect_eq "installed tolvenar-ical vCard import: status" 0 "$?"
  grep -q '"Anna"' "$dir/vcard/TOLVENAR.DAT" || fail "installed tolvenar-ical did not respell: $out"
fi

# ---- uninstall leaves no file behind ----
uninstall_all > "$E2E_TMP/uninstall.log" 2>&1 || { fail "uninstall failed"; cat "$E2E_TMP/uninstall.log" >&2; }
expect_eq "files left after uninstall" "" "$(staged)"

# ---- another prefix, given only at install time ----
# The zsh completions go where zsh looks below it, and the timer's service
# and script name the paths below it.
if [ "$has_ical" = 1 ]; then
  prefix=/opt/tolvenar
  install_all > "$E2E_TMP/install2.log" 2>&1 || { fail "install to $prefix failed"; cat "$E2E_TMP/install2.log" >&2; }
  root="$stage$prefix"
  expect_eq "$prefix: the zsh completions" "$prefix/share/zsh/site-functions/_tolvenar
$prefix/share/zsh/site-functions/_tolvenar-ical" "$(staged | grep /zsh/)"
  expect_eq "$prefix: the service's script" "ExecStart=$prefix/libexec/tolvenar/tolvenar-sync" \
    "$(grep '^ExecStart=' "$root/share/systemd/user/tolvenar-sync.service")"
  grep -qx "ical=\"$prefix/bin/tolvenar-ical\"" "$root/libexec/tolvenar/tolvenar-sync" ||
    fail "$prefix: the sync script does not run $prefix/bin/tolvenar-ical"
  uninstall_all > "$E2E_TMP/uninstall2.log" 2>&1 ||
    { fail "uninstall from $prefix failed"; cat "$E2E_TMP/uninstall2.log" >&2; }
  expect_eq "$prefix: files left after uninstall" "" "$(staged)"
fi

e2e_done
