#!/usr/bin/env bash
# The bash completions of dist/bash-completion, run through bash-completion
# as Tab runs them: the words offered for each line, in a directory with
# calendar files, contacts, other files and a folder. Then the zsh
# completions of dist/zsh, typed into an interactive zsh. (The package's test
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

# ---- zsh: the command line after Tab ----
if ! command -v zsh > /dev/null; then
  echo "SKIP: zsh is not installed; its completions were not tried"
  e2e_done
fi
# after_tab KEYS: the command line once KEYS and a Tab are typed into an
# interactive zsh (with compinit and dist/zsh); a key bound to a widget of
# its own writes the line to a file.
after_tab() {
  local out="$E2E_TMP/zsh-line"
  rm -f "$out"
  (cd "$dir" && timeout 20 zsh -f -c '
    zmodload zsh/zpty
    zpty z env TERM=dumb zsh -f -i
    zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
    zpty -w z "dump() { print -r -- \"\$BUFFER\" > $2; }; zle -N dump; bindkey \"^X\" dump"
    zpty -w -n z "$3"$'"'"'\t\x18'"'"'
    for i in {1..100}; do [[ -s $2 ]] && break; sleep 0.1; done
    zpty -d z' zsh "$SOURCE_DIR/dist/zsh" "$out" "$1")
  cat "$out" 2> /dev/null
}
while IFS=: read -r keys expected; do
  expect_eq "zsh: completion of '$keys'" "$expected" "$(after_tab "$keys")"
done << 'CASES'
tolvenar-ical im:tolvenar-ical import 
tolvenar-ical import birth:tolvenar-ical import birthdays.ics 
tolvenar-ical import Con:tolvenar-ical import Contacts.VCF 
tolvenar-ical import --dir cal:tolvenar-ical import --dir calendars/
tolvenar-ical export --d:tolvenar-ical export --dir 
tolvenar-ical sync cal:tolvenar-ical sync calendars/
tolvenar-ical sync --f:tolvenar-ical sync --force-delete 
tolvenar-ical sync --force-delete cal:tolvenar-ical sync --force-delete calendars/
TOLVENAR --v:TOLVENAR --version 
CASES

e2e_done
