#!/usr/bin/env bash
# The program's answers on the command line: an unreadable script is refused with its name,
# and output that could not be written is an error, not a success.
#   command_line_test.sh BINARY
set -u
bin=${1:?binary}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# expect NAME CODE STDERR_TEXT COMMAND...: the command ends with CODE and its standard error
# holds STDERR_TEXT (is empty when STDERR_TEXT is).
expect() {
  local name=$1 code=$2 text=$3
  shift 3
  "$@" 2>"$dir/err"
  local got=$?
  local said=yes
  if [ -n "$text" ]; then grep -qF -- "$text" "$dir/err" || said=no; else [ ! -s "$dir/err" ] || said=no; fi
  if [ "$got" -ne "$code" ] || [ "$said" = no ]; then
    echo "FAIL $name: exit $got (want $code), stderr:"
    sed 's/^/    /' "$dir/err"
    failures=$((failures + 1))
  fi
}

printf 'Enter\033[2J Enter' >"$dir/control.keys"

expect "a directory as the script" 2 "cannot read the script file $dir: Is a directory" \
  "$bin" --script "$dir"
expect "an endless script" 2 "the script file /dev/zero is longer than 1 MiB" \
  "$bin" --script /dev/zero
expect "a control character in a token" 2 'unknown token: Enter\x1B[2J' \
  "$bin" --script "$dir/control.keys"
expect "screens to a full disk" 1 "cannot write to standard output" \
  sh -c '"$0" --machine bare --keys "screen Enter" >/dev/full' "$bin"
expect "screens to a closed output" 1 "cannot write to standard output" \
  sh -c '"$0" --machine bare --keys "screen Enter" >&-' "$bin"
expect "the help to a full disk" 1 "cannot write to standard output" \
  sh -c '"$0" --help >/dev/full' "$bin"
expect "the machine list to a full disk" 1 "cannot write to standard output" \
  sh -c '"$0" --list-machines >/dev/full' "$bin"
# The same runs with room for their output succeed.
expect "screens written" 0 "" sh -c '"$0" --machine bare --keys "Enter Left Left Enter" >/dev/null' "$bin"
expect "the help written" 0 "" sh -c '"$0" --help >/dev/null' "$bin"

[ "$failures" -eq 0 ]
