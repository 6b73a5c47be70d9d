#!/usr/bin/env bash
# The process's answers to its command line: exit code, and the first line of standard output
# or standard error, for what the parser's unit tests cannot see (the exits, the streams).
#   check_command_line.sh BINARY
set -u
bin=${1:?binary}
failed=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# check EXIT_CODE out|err FIRST_LINE ARGUMENT...
check() {
  local want_code=$1 stream=$2 want_line=$3
  shift 3
  local out err code
  out=$("$bin" "$@" 2>"$errors" </dev/null)
  code=$?
  err=$(cat "$errors")
  local got
  if [ "$stream" = out ]; then got=$(head -n 1 <<<"$out"); else got=$(head -n 1 <<<"$err"); fi
  if [ "$code" != "$want_code" ] || [ "$got" != "$want_line" ]; then
    echo "baudwrangler $*: exit $code, $stream '$got'; expected exit $want_code, '$want_line'"
    failed=1
  fi
}

check 0 out "Usage: baudwrangler [OPTION...] [DEVICE...] [/B]" --help
check 0 out "Usage: baudwrangler [OPTION...] [DEVICE...] [/B]" -h
check 0 out "default         COM1 16550A with a 2400 bit/s modem, COM2 16450 with a loopback plug; an unlisted 8250-B at 3E8" --list-machines
check 0 out "=== screen" --machine=bare --keys=x
check 2 err "baudwrangler: unknown option -x (see --help)" -x
check 2 err "baudwrangler: an empty argument is neither an option nor a device (see --help)" ''
check 2 err "baudwrangler: unknown option --machines (see --help)" --machines=bare
check 2 err "baudwrangler: /dev/bw-no-such-device: no such device" /dev/bw-no-such-device
check 2 err "baudwrangler: standard input and output must be a terminal (to run without one, use --keys or --script)" --machine bare
check 1 err "baudwrangler: cannot write the picture /proc/bw/screen-001.svg: No such file or directory" --keys x --svg /proc/bw

# Output that cannot be written is not a success.
"$bin" --help >/dev/full 2>/dev/null
[ $? = 1 ] || { echo "--help into a full device did not exit 1"; failed=1; }

exit $failed
