#!/usr/bin/env bash
# The first steps of README.md for the sync with a CalDAV server, run as a new
# user runs them, against a server of this test's own that has no calendar
# yet: the vdirsyncer config, `vdirsyncer discover` answered with y, and the
# line that syncs. The config and the commands are taken from README.md itself
# (so the two cannot drift apart); only the server's address is replaced, and
# HOME is a folder of the test's, so every "~/" path lands there. The run
# ends with the data file's event on the server.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
readme="$(dirname "$0")/../../README.md"
manual="$(dirname "$0")/../../man/tolvenar-ical.1"

require_ical
require_sync_peers

work=$(new_dir readme-sync)
# start_radicale makes a calendar of its own: this test's user is another one,
# whose calendar home is empty.
start_radicale "$work"
export HOME=$work/home
mkdir -p "$HOME/.config/vdirsyncer" "$work/bin"
ln -s "$ICAL_BIN" "$work/bin/tolvenar-ical"
export PATH=$work/bin:$PATH

# The indented block after the line naming the config file.
config=$(awk '
  /`~\/\.config\/vdirsyncer\/config`:$/ { inside = 1; next }
  inside && /^    / { print substr($0, 5); seen = 1; next }
  inside && /^$/ { print; next }
  inside && seen { exit }
' "$readme")
[[ "$config" == *"[storage tolvenar_server]"* ]] || fail "README.md: no vdirsyncer config found"
grep -q '^url = "https://dav.example.org/"$' <<< "$config" ||
  fail "README.md: the config's url line is not the one this test replaces"
# The manual shows the same config.
expect_eq "the manual's config" "$(sed '/^$/d' <<< "$config")" \
  "$(awk '/^\.RI \( ~\/\.config\/vdirsyncer\/config \):$/ { inside = 1; next }
          inside && /^\.EX$/ { copy = 1; next }
          copy && /^\.EE$/ { exit }
          copy && !/^$/ { print }' "$manual")"
sed "s|^url = \"https://dav.example.org/\"$|url = \"http://127.0.0.1:$port/\"|" <<< "$config" \
  > "$HOME/.config/vdirsyncer/config"
# The password file the config names (the server asks for none).
password_file=$(sed -n 's/^password.fetch = \["command", "cat", "~\/\(.*\)"\]$/\1/p' <<< "$config")
[ -n "$password_file" ] || fail "README.md: the config does not read the password from a file"
echo "secret" > "$HOME/$password_file"

# The first-time command, as README names it.
grep -q 'The first time, run `vdirsyncer discover`:' "$readme" ||
  fail "README.md: the first-time command is no longer vdirsyncer discover"
(cd "$HOME" && yes | timeout 60 vdirsyncer discover) > "$work/discover.log" 2>&1 ||
  fail "vdirsyncer discover: $(cat "$work/discover.log")"

# The line that syncs, run in the directory of the data file.
recipe=$(sed -n 's/^    \(vdirsyncer sync && .*\)$/\1/p' "$readme" | head -n 1)
[ -n "$recipe" ] || fail "README.md: no sync line found"
data=$(new_dir data)
printf '%s\r\n' '186,"birthday","Ann"' > "$data/TOLVENAR.DAT"
(cd "$data" && timeout 120 bash -c "$recipe") > "$work/sync.log" 2>&1 ||
  fail "the sync line: $(cat "$work/sync.log")"
grep -q '^Synced with .*: 0 added here, 0 removed here, 1 written there, 0 removed there\.$' \
  "$work/sync.log" || fail "the sync line's summary: $(cat "$work/sync.log")"

# The event is on the server, in the calendar that discover made.
server_summaries=$(cat "$work/storage/collection-root/ann/tolvenar/"*.ics 2> /dev/null |
  tr -d '\r' | sed -n 's/^SUMMARY://p')
expect_eq "the event on the server" "the birthday of Ann" "$server_summaries"
grep -q '"tag": "VCALENDAR"' "$work/storage/collection-root/ann/tolvenar/.Radicale.props" 2> /dev/null ||
  fail "the collection on the server is not a calendar"

stop_radicale
e2e_done
