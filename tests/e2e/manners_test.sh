#!/usr/bin/env bash
# The programs as commands among others: --version and the converter's usage
# leave the data file alone, output into a pipe from a terminal keeps its rows
# at column 1, and the converter leaves the shell below its own lines.
source "$(dirname "$0")/e2e_lib.sh"
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
UPDATE_BIN=$BUILD_DIR/update
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $BUILD_DIR/CMakeCache.txt"

# An old-format file, which the converter would rewrite if it ran.
old_dir() {
  local dir
  dir=$(new_dir "$1")
  printf '5,"B","Ann"\r\n45,"a","Bob"\r\n' > "$dir/TOLVENAR.DAT"
  echo "$dir"
}

# untouched NAME DIR IDENTITY: the data file has the inode and bytes it had, and
# no lock or temporary file was made beside it.
untouched() {
  expect_eq "$1: the data file's inode" "$3" "$(stat -c %i "$2/TOLVENAR.DAT")"
  expect_eq "$1: the data file's bytes" "$(printf '5,"B","Ann"\r\n45,"a","Bob"\r\n' | od -c)" \
    "$(od -c < "$2/TOLVENAR.DAT")"
  expect_eq "$1: nothing beside the data file" "TOLVENAR.DAT" "$(ls -A "$2" | grep -v '^out$\|^err$')"
}

# run_case NAME STATUS STDOUT STDERR COMMAND...: runs the command in an old-format
# directory with no terminal and checks what it prints and that the file is untouched.
run_case() {
  local name=$1 status=$2 stdout=$3 stderr=$4 dir inode
  shift 4
  dir=$(old_dir "$name")
  inode=$(stat -c %i "$dir/TOLVENAR.DAT")
  (cd "$dir" && timeout 10 "$@" < /dev/null > out 2> err)
  expect_eq "$name: status" "$status" "$?"
  expect_eq "$name: standard output" "$stdout" "$(cat "$dir/out")"
  expect_eq "$name: standard error" "$stderr" "$(cat "$dir/err")"
  untouched "$name" "$dir" "$inode"
}

usage='usage: tolvenar-update
Converts the TOLVENAR.DAT of the current directory, as the earlier release
wrote it, to the current format, in place. It takes no arguments.
  tolvenar-update --help      print this text
  tolvenar-update --version   print the version'

run_case version 0 "TOLVENAR $version" "" "$TOLVENAR_BIN" --version
run_case update_version 0 "tolvenar-update (TOLVENAR) $version" "" "$UPDATE_BIN" --version
run_case update_help 0 "$usage" "" "$UPDATE_BIN" --help
run_case update_other 2 "" "$usage" "$UPDATE_BIN" x
run_case update_two 2 "" "$usage" "$UPDATE_BIN" --help x
if have_ical; then
  run_case ical_version 0 "tolvenar-ical (TOLVENAR) $version" "" "$ICAL_BIN" --version
fi

# Any other tail is read for its letters: "--versions" holds an E, the editor.
dir=$(old_dir letters)
out=$(cd "$dir" && timeout 10 "$TOLVENAR_BIN" --versions < /dev/null 2>&1)
case $out in
  *"$version"*) fail "letters: --versions printed the version" ;;
esac

# Output into a pipe while the keyboard is the terminal: another process (tee,
# cat) writes the program's lines to the terminal, which must still turn each
# line end into a return to column 1.
dir=$(new_dir tee)
printf '186,"birthday","Ann"\r\n' > "$dir/TOLVENAR.DAT"
start_tmux "$dir" sh -c '"$0" a | tee log' "$TOLVENAR_BIN"
wait_for "(use form mm/dd)?"
line "07/04"
expect_screen "a | tee log: every row at column 1" \
  'What is the date of this event (use form mm/dd)? 07/04
What type of event is this (enter <A>, <B> or <T>; or press <ENTER> )?'

dir=$(new_dir help_pipe)
start_tmux "$dir" sh -c '"$0" h | cat' "$TOLVENAR_BIN"
wait_for "Press any key to continue."
expect_screen "h | cat: every row at column 1" \
  "$(cd "$dir" && "$TOLVENAR_BIN" h < /dev/null 2> /dev/null | sed -n '1,/Press any key to continue./p')"

# --help prints the text of the pages that h shows one by one (the unit tests
# compare the two) and ends with status 0, with no key asked for: into a pipe,
# from no terminal, and on a terminal.
dir=$(new_dir help_text)
help_text=$(cd "$dir" && timeout 10 "$TOLVENAR_BIN" --help < /dev/null)
[[ "$help_text" == "There are five paramenters"*"please share it, so that others can enjoy it too." ]] ||
  fail "--help: not the help pages: $help_text"
case $help_text in
  *"Press any key"*) fail "--help: a key prompt" ;;
esac
run_case help 0 "$help_text" "" "$TOLVENAR_BIN" --help
dir=$(new_dir help_terminal)
start_tmux "$dir" sh -c '"$0" --help > out' "$TOLVENAR_BIN"
expect_eq "--help on a terminal: status" 0 "$(wait_exit "$dir")"
expect_eq "--help on a terminal: the text" "$help_text" "$(cat "$dir/out")"
dir=$(new_dir help_screen)
start_tmux "$dir" "$TOLVENAR_BIN" --help
expect_eq "--help on the screen: status" 0 "$(wait_exit "$dir")"
expect_screen "--help on the screen: the text's last rows" "$(tail -n 24 <<< "$help_text")"

# The converter's progress mark stands on row 1; the shell's next line must
# come below the converter's own lines, not over them on row 2.
dir=$(old_dir update_end)
start_tmux "$dir" sh -c 'printf "one\ntwo\n"; "$0"; echo "shell prompt"' "$UPDATE_BIN"
expect_eq "update: status" 0 "$(wait_exit "$dir")"
expect_screen "update: the shell continues below its lines" 'one
two
Please wait while I sort your data.
shell prompt'

e2e_done
