#!/usr/bin/env bash
# tolvenar-ical loads its libical and ICU modules only when a command needs
# them: a copy of the program without its modules still answers --version and
# --help, imports a vCard with nothing to respell and syncs a folder with
# nothing changed; every command that must parse or write iCalendar, or
# respell a name, ends with status 1 and a message naming the missing module.
source "$(dirname "$0")/e2e_lib.sh"
require_ical
if [ ! -f "$BUILD_DIR/tolvenar-ical-libical.so" ]; then
  echo "SKIP: libical and ICU are linked into tolvenar-ical (TOLVENAR_ICAL_STATIC)"
  exit 77
fi

export LC_ALL=C.UTF-8
lone=$(new_dir lone)
cp "$ICAL_BIN" "$lone/tolvenar-ical"
data=$(new_dir data)
printf '186,"birthday","Ann"\r\n' > "$data/TOLVENAR.DAT"
# The folder synced once by the built program, with its modules.
(cd "$data" && "$ICAL_BIN" sync "$data/folder" > /dev/null) || fail "the first sync failed"

# run NAME COMMAND...: runs the lone copy in $data; sets out and status.
run() {
  local what=$1
  shift
  out=$(cd "$data" && "$lone/tolvenar-ical" "$@" 2>&1)
  status=$?
}

# ---- commands that need neither module ----
run version --version
expect_eq "--version: status" 0 "$status"
run help --help
expect_eq "--help: status" 0 "$status"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Lee\r\nBDAY:1990-02-03\r\nEND:VCARD\r\n' > "$data/plain.vcf"
run vcard import plain.vcf
expect_eq "vCard import with nothing to respell: status" 0 "$status"
grep -q '^34,"birthday","Bob Lee"' "$data/TOLVENAR.DAT" || fail "the vCard import added nothing: $out"
# The record knows the folder as it is, but the event file has a new event:
# back to the event file as the first sync left it for a sync with nothing to do.
printf '186,"birthday","Ann"\r\n' > "$data/TOLVENAR.DAT"
run sync sync "$data/folder"
expect_eq "sync with nothing changed: status, output" "0 " "$status $(grep -v '^Synced' <<< "$out")"

# ---- commands that need one: a clear failure naming it ----
for case in "export:tolvenar-ical-libical.so:export $data/out.ics" \
            "import:tolvenar-ical-libical.so:import $data/folder/$(ls "$data/folder" | grep -m1 '\.ics$')" \
            "export --dir:tolvenar-ical-libical.so:export --dir $data/exported"; do
  IFS=: read -r name module args <<< "$case"
  # shellcheck disable=SC2086
  run "$name" $args
  expect_eq "$name without its module: status" 1 "$status"
  grep -q "^tolvenar-ical: $module is missing" <<< "$out" ||
    fail "$name without its module: no message naming $module: $out"
done
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0\r\nBDAY:1990-02-04\r\nEND:VCARD\r\n' > "$data/respell.vcf"
cp "$data/TOLVENAR.DAT" "$data/before.DAT"
run respell import respell.vcf
expect_eq "a name to respell without its module: status" 1 "$status"
grep -q "^tolvenar-ical: tolvenar-ical-respell.so is missing" <<< "$out" ||
  fail "a name to respell without its module: no message naming tolvenar-ical-respell.so: $out"
cmp -s "$data/before.DAT" "$data/TOLVENAR.DAT" || fail "the failed import changed the event file"

# ---- beside the program, the modules are found again ----
cp "$BUILD_DIR/tolvenar-ical-libical.so" "$BUILD_DIR/tolvenar-ical-respell.so" "$lone/"
run respell import respell.vcf
expect_eq "with its modules: status" 0 "$status"
grep -q '^35,"birthday","Anna"' "$data/TOLVENAR.DAT" || fail "the name was not respelled: $out"

e2e_done
