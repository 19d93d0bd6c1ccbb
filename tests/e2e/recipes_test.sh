#!/usr/bin/env bash
# The recipes of README.md, run as written. The login line reports in an
# interactive login shell only. The crontab line, run as cron runs it (its
# command under /bin/sh with only cron's environment: HOME, LOGNAME, SHELL,
# PATH=/usr/bin:/bin) with a stand-in mail first on the path, mails the report
# on a day when something is due and sends nothing on a day when nothing is.
# The manual gives the same lines.
source "$(dirname "$0")/e2e_lib.sh"
: "${SOURCE_DIR:?SOURCE_DIR must name the source directory}"
have_fake_clock || {
  echo "SKIP: the crontab line (faketime is not installed: Debian package faketime)"
  e2e_done
}

# ---- the login line ----
login=$(grep -E '^    case \$- in' "$SOURCE_DIR/README.md")
expect_eq "README: one login line" 1 "$(printf '%s\n' "$login" | grep -c .)"
login=${login#    }
expect_eq "the manual's login line is the README's" "$login" \
  "$(grep -E '^case \$\\- in' "$SOURCE_DIR/man/tolvenar.1" | sed 's/\\-/-/g')"
if command -v bash > /dev/null; then
  login_home=$(new_dir login_home)
  bin=$(new_dir bin)
  ln -s "$TOLVENAR_BIN" "$bin/tolvenar"
  printf '186,"birthday","Ann"\r\n' > "$login_home/TOLVENAR.DAT"
  # The system's profile sets PATH afresh; the user's adds the program's folder.
  printf 'PATH=%s:$PATH\n%s\n' "$bin" "$login" > "$login_home/.profile"
  # login_shell FLAGS: a bash login shell that reads .profile and says PAYLOAD.
  login_shell() {
    (cd / && env -i HOME="$login_home" PATH="$bin:/usr/bin:/bin" TERM=dumb \
      "$FAKE_CLOCK" '2027-07-04 07:00:00' bash "$1" 'echo PAYLOAD' < /dev/null 2> /dev/null)
  }
  expect_eq "login line: a script's login shell gets its own output alone" PAYLOAD \
    "$(login_shell -lc)"
  expect_eq "login line: an interactive login shell shows the report" \
    $'\n\n\nThere are  0  days remaining before\nthe birthday of Ann\nPAYLOAD' "$(login_shell -ilc)"
fi

# ---- the crontab line ----
installed=/usr/local/bin/tolvenar
# The README's line is its only indented line that starts with five time fields.
line=$(grep -E '^    [0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ ' "$SOURCE_DIR/README.md")
expect_eq "README: one crontab line" 1 "$(printf '%s\n' "$line" | grep -c .)"
line=${line#    }
# The manual's example, with its escaped hyphens read as groff prints them.
man_line=$(grep -E '^[0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ [0-9*]+ ' "$SOURCE_DIR/man/tolvenar.1" |
  sed 's/\\-/-/g')
expect_eq "the manual's crontab line is the README's" "$line" "$man_line"

# What cron hands to the shell: the line after its five time fields. Cron
# would turn a % into a line end.
command=$(printf '%s\n' "$line" | cut -d ' ' -f 6-)
case $command in *%*) fail "the crontab line holds a %, which cron turns into a line end" ;; esac
case $command in
  *"$installed"*) ;;
  *) fail "the crontab line does not run the installed $installed" ;;
esac
command=${command//"$installed"/"$TOLVENAR_BIN"}

# A stand-in mail that keeps its arguments and the message of each call.
stub=$(new_dir stub)
mailbox=$(new_dir mailbox)
cat > "$stub/mail" <<EOF
#!/bin/sh
n=\$(ls "$mailbox" | wc -l)
printf '%s\n' "\$@" > "$mailbox/\$n.args"
cat > "$mailbox/\$n.body"
EOF
chmod 755 "$stub/mail"

home=$(new_dir home)
printf '186,"birthday","Ann"\r\n' > "$home/TOLVENAR.DAT"

# cron_day DATE: runs the command as cron would on DATE at seven, from /.
cron_day() {
  (cd / && env -i HOME="$home" LOGNAME=tester SHELL=/bin/sh PATH="$stub:/usr/bin:/bin" \
    "$FAKE_CLOCK" "$1 07:00:00" /bin/sh -c "$command" > "$E2E_TMP/cron.out" 2>&1)
}

# Two days before Ann's birthday: the report is mailed to LOGNAME.
cron_day 2027-07-02
expect_eq "a day with an event: one mail" "0.args 0.body" "$(ls "$mailbox" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "a day with an event: the mail's arguments" "-s
Reminders
tester" "$(cat "$mailbox/0.args" 2> /dev/null)"
expected=$(cd "$home" && "$FAKE_CLOCK" '2027-07-02 07:00:00' "$TOLVENAR_BIN" < /dev/null)
expect_eq "a day with an event: the mail is the report" "$expected" "$(cat "$mailbox/0.body" 2> /dev/null)"
case $expected in *"remaining before"*) ;; *) fail "the report on 07/02 names nothing due" ;; esac
expect_eq "a day with an event: cron's own mail (the output) is empty" "" "$(cat "$E2E_TMP/cron.out")"

# Nothing due: no mail at all.
rm -f "$mailbox"/*
cron_day 2027-01-10
expect_eq "a day without an event: no mail" "" "$(ls "$mailbox")"
expect_eq "a day without an event: cron's own mail (the output) is empty" "" "$(cat "$E2E_TMP/cron.out")"
expect_eq "the data file is as it was" '186,"birthday","Ann"' "$(tr -d '\r' < "$home/TOLVENAR.DAT")"

e2e_done
