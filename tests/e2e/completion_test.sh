#!/usr/bin/env bash
# The bash completions of dist/bash-completion, run through bash-completion
# as Tab runs them: the words offered for each line, in a directory with
# calendar files, contacts, other files and a folder. (The package's test
# completes through the installed files.)
source "$(dirname "$0")/e2e_lib.sh"
: "${SOURCE_DIR:?SOURCE_DIR must name the source directory}"

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
  echo "SKIP: bash-completion is not installed"
  exit 77
fi
export LC_ALL=C.UTF-8

dir=$(new_dir files)
mkdir "$dir/calendars" "$dir/.calendars"
touch "$dir/birthdays.ics" "$dir/Contacts.VCF" "$dir/notes.txt" "$dir/TOLVENAR.DAT"

# offered FILE LINE: the words the completion of FILE offers at the end of
# LINE, sorted, one a line.
offered() {
  (cd "$dir" && bash --norc --noprofile -c '
    source "$1"
    source "$2"
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<< "$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    bash "$bash_completion" "$1" "$2")
}

ical="$SOURCE_DIR/dist/bash-completion/tolvenar-ical"
reminder="$SOURCE_DIR/dist/bash-completion/tolvenar"
nl=$'\n'
# Each case: the file, the line, and what is offered ('|' between words).
while IFS=: read -r file line expected; do
  case $file in ical) file=$ical ;; reminder) file=$reminder ;; esac
  expect_eq "completion of '$line'" "${expected//|/$nl}" "$(offered "$file" "$line")"
done << 'CASES'
ical:tolvenar-ical :--help|--version|export|import|sync
ical:tolvenar-ical im:import
ical:tolvenar-ical --v:--version
ical:tolvenar-ical import :.calendars|Contacts.VCF|birthdays.ics|calendars
ical:tolvenar-ical import b:birthdays.ics
ical:tolvenar-ical import -:--dir
ical:tolvenar-ical import --dir :.calendars|calendars
ical:tolvenar-ical export :.calendars|Contacts.VCF|TOLVENAR.DAT|birthdays.ics|calendars|notes.txt
ical:tolvenar-ical export --:--dir
ical:tolvenar-ical export --dir c:calendars
ical:tolvenar-ical export out.ics :
ical:tolvenar-ical sync :.calendars|calendars
ical:tolvenar-ical sync -:--force-delete
ical:tolvenar-ical sync --force-delete :.calendars|calendars
ical:tolvenar-ical sync calendars :
ical:tolvenar-ical --help :
reminder:tolvenar :a|b|e|h|p
reminder:TOLVENAR :a|b|e|h|p
reminder:tolvenar --:--version
reminder:TOLVENAR a -:-a|-b|-e|-h|-p
reminder:tolvenar --version :
CASES

e2e_done
