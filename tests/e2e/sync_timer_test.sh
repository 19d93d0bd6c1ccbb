#!/usr/bin/env bash
# The script that tolvenar-sync.service runs: the sync recipe in the data
# file's directory, silent when nothing changed, every other line shown, and
# a failure that stops the recipe and gives its status. vdirsyncer is a fake
# that records its runs (the real one and a server are tried in
# vdir_sync_test.sh).
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
: "${SOURCE_DIR:?SOURCE_DIR must name the source directory}"
require_ical

export LC_ALL=C.UTF-8
# The script as it stands in the source, with the built tolvenar-ical where
# the installed one's path goes (install_test.sh checks that path).
script="$E2E_TMP/tolvenar-sync"
sed "s|@TOLVENAR_ICAL_PROGRAM@|$ICAL_BIN|" "$SOURCE_DIR/dist/tolvenar-sync.in" > "$script"

fake_bin=$(new_dir bin)
# The fake vdirsyncer logs each run with its directory, and fails when
# VDIRSYNCER_FAILS is set.
cat > "$fake_bin/vdirsyncer" << 'FAKE'
#!/bin/sh
echo "$* in $(pwd)" >> "$VDIRSYNCER_LOG"
[ -z "${VDIRSYNCER_FAILS:-}" ] || { echo "error: the server is gone" >&2; exit 1; }
FAKE
chmod +x "$fake_bin/vdirsyncer"

home=$(new_dir home)
data=$(new_dir data)
printf '186,"birthday","Ann"\r\n187,"Dentist","me"\r\n' > "$data/TOLVENAR.DAT"

# run_sync OUT ENV...: runs the script with the environment given, its output
# (both streams) in $E2E_TMP/OUT, and gives its status.
run_sync() {
  local out=$1
  shift
  : > "$E2E_TMP/vdirsyncer.log"
  env -i PATH="$fake_bin:/usr/bin:/bin" HOME="$home" \
    VDIRSYNCER_LOG="$E2E_TMP/vdirsyncer.log" "$@" sh "$script" > "$E2E_TMP/$out" 2>&1
}
twice="--verbosity WARNING sync in $data
--verbosity WARNING sync in $data"

# The first sync writes the event there and says so; the next has nothing to
# say. Both run vdirsyncer before and after, in the data file's directory.
run_sync first TOLVENAR_SYNC_DATA_DIR="$data" TOLVENAR_SYNC_FOLDER=cal
expect_eq "first sync: status" 0 "$?"
expect_eq "first sync: output" \
  "Synced with cal: 0 added here, 0 removed here, 2 written there, 0 removed there." \
  "$(cat "$E2E_TMP/first")"
expect_eq "first sync: vdirsyncer runs" "$twice" "$(cat "$E2E_TMP/vdirsyncer.log")"
expect_eq "first sync: the folder's files" 2 "$(find "$data/cal" -name '*.ics' | wc -l)"

run_sync unchanged TOLVENAR_SYNC_DATA_DIR="$data" TOLVENAR_SYNC_FOLDER=cal
expect_eq "nothing changed: status" 0 "$?"
expect_eq "nothing changed: output" "" "$(cat "$E2E_TMP/unchanged")"
expect_eq "nothing changed: vdirsyncer runs" "$twice" "$(cat "$E2E_TMP/vdirsyncer.log")"

# A change on the folder's side (a file deleted there) is reported.
rm "$(grep -l Dentist "$data"/cal/*.ics)"
run_sync changed TOLVENAR_SYNC_DATA_DIR="$data" TOLVENAR_SYNC_FOLDER="$data/cal"
expect_eq "a change: status" 0 "$?"
expect_eq "a change: output" \
  "Synced with $data/cal: 0 added here, 1 removed here, 0 written there, 0 removed there." \
  "$(cat "$E2E_TMP/changed")"

# Without TOLVENAR_SYNC_DATA_DIR the data file is the one in the home directory.
printf '32,"birthday","Bo"\r\n' > "$home/TOLVENAR.DAT"
run_sync in_home TOLVENAR_SYNC_FOLDER=cal
expect_eq "home: status" 0 "$?"
expect_eq "home: output" \
  "Synced with cal: 0 added here, 0 removed here, 1 written there, 0 removed there." \
  "$(cat "$E2E_TMP/in_home")"
[ -d "$home/cal" ] || fail "home: the folder is not beside the home directory's data file"

# Failures: each stops the recipe where it happens, with its line and a status
# that is not 0.
run_sync no_folder TOLVENAR_SYNC_DATA_DIR="$data"
expect_eq "no folder: status" 2 "$?"
expect_eq "no folder: output" \
  "tolvenar-sync: TOLVENAR_SYNC_FOLDER names no folder (set it in ~/.config/tolvenar/sync.env)" \
  "$(cat "$E2E_TMP/no_folder")"
expect_eq "no folder: vdirsyncer runs" "" "$(cat "$E2E_TMP/vdirsyncer.log")"

run_sync server_gone TOLVENAR_SYNC_DATA_DIR="$data" TOLVENAR_SYNC_FOLDER=cal VDIRSYNCER_FAILS=1
expect_eq "vdirsyncer fails: status" 1 "$?"
expect_eq "vdirsyncer fails: output" "error: the server is gone" "$(cat "$E2E_TMP/server_gone")"
expect_eq "vdirsyncer fails: runs" "--verbosity WARNING sync in $data" "$(cat "$E2E_TMP/vdirsyncer.log")"

printf 'not a folder\n' > "$data/plain"
run_sync sync_fails TOLVENAR_SYNC_DATA_DIR="$data" TOLVENAR_SYNC_FOLDER=plain
expect_eq "tolvenar-ical fails: status" 1 "$?"
grep -q "nothing was changed" "$E2E_TMP/sync_fails" ||
  fail "tolvenar-ical fails: its line is not shown: $(cat "$E2E_TMP/sync_fails")"
expect_eq "tolvenar-ical fails: vdirsyncer runs" "--verbosity WARNING sync in $data" \
  "$(cat "$E2E_TMP/vdirsyncer.log")"

run_sync no_dir TOLVENAR_SYNC_DATA_DIR="$data/missing" TOLVENAR_SYNC_FOLDER=cal
[ "$?" -ne 0 ] || fail "a missing data directory: status 0"
expect_eq "a missing data directory: vdirsyncer runs" "" "$(cat "$E2E_TMP/vdirsyncer.log")"

e2e_done
