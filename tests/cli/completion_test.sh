#!/usr/bin/env bash
# The bash completion of gpsupload-cli: what it offers after each option,
# and that it offers every option the program's --help lists, no more.
# Arguments: the program, the completion script.
set -uo pipefail
program=$1 script=$2
# The completion runs the program by the name typed, found on PATH.
PATH=$(dirname "$program"):$PATH
source "$script"

failures=0
# Completes the words given, the last being the one under the cursor.
offers() {
  COMP_WORDS=(gpsupload-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _gpsupload_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  if [[ $got != "$want" ]]; then
    echo "FAIL: gpsupload-cli $* <TAB>: '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

expect "detail primary secondary" --kind ""
expect "primary" --kind pr
expect "115200 1200 19200" --rate 1
expect "COM1 COM2 COM3 COM4 COM5" --port CO
expect "auto" --port au
expect "--list-ports" --list
expect "--legacy" --port COM1 --leg

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/alps.img" "$dir/coast.img"
expect "$dir/alps.img" "$dir/al"
expect "$dir/alps.img" --trace "$dir/al"

# The options offered are those of the help, short forms included.
help_options=$("$program" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u | paste -sd' ')
offered=$(offers - | tr ' ' '\n' | sort -u | paste -sd' ')
if [[ $offered != "$help_options" ]]; then
  echo "FAIL: options offered: '$offered'; in --help: '$help_options'"
  failures=$((failures + 1))
fi

[[ $failures == 0 ]] && echo "bash completion: all cases as expected"
exit $((failures != 0))
