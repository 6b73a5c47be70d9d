#!/usr/bin/env bash
# Runs one end-to-end script in script mode and compares the output with the expected one.
#   run.sh BINARY TESTS_DIR/NAME            compare
#   run.sh BINARY TESTS_DIR/NAME --update   write NAME.expected from this run
set -u
bin=${1:?binary}
base=${2:?test path without extension}
args=()
[ -f "$base.args" ] && read -r -a args < "$base.args"
actual=$("$bin" "${args[@]}" --script "$base.keys" 2>&1)
status=$?
actual="$actual"$'\n'"=== status $status"
if [ "${3:-}" = "--update" ]; then
  printf '%s\n' "$actual" > "$base.expected"
  exit 0
fi
if ! diff -u "$base.expected" <(printf '%s\n' "$actual"); then
  echo "end-to-end script $(basename "$base") differs from its expected output"
  exit 1
fi
