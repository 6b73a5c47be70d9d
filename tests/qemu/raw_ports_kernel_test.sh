#!/usr/bin/env bash
# --raw-ports beside the kernel's serial driver, in a Linux guest where the driver has set up
# QEMU's 16550A at 3F8 (ttyS0) and 2F8 (ttyS1), and a process holds ttyS1 open:
#   - ttyS0, set up but closed, is used: a note says so, and a UART-only Setup on COM1 passes;
#   - ttyS1 is refused: the message names it, who holds it and how to free it, and QEMU's
#     trace shows no access to 2F8-2FF, not even when the program sets COM2 up.
#   raw_ports_kernel_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/bw-qemu-raw-kernel.XXXXXX")
trap 'rm -rf "$out"' EXIT

com2_setup='until:"PRESS ANY KEY TO START TESTING" x until:"Use COMM 2" Down Enter Enter Down Enter
  until:"PRESS ANY KEY TO CONTINUE" screen'
"$here/guest.sh" --bin "$bin" --out "$out" --trace 'memory_region_ops_*' \
  --file "$here/raw_ports_uart.keys" -- \
  'sleep 300 </dev/ttyS1 >/dev/null 2>&1 & echo $! > /tmp/holder' \
  'baudwrangler --raw-ports --script /files/raw_ports_uart.keys' \
  "baudwrangler --raw-ports --keys '$com2_setup'" \
  'kill $(cat /tmp/holder)'
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
for text in "Hardware tests OK" "UART LOOPBACK TEST PASSED" "=== end: exit 0"; do
  grep -qF "$text" "$out/2.out" || fail "COM1 (ttyS0, closed): missing: $text"
done
grep -q "^baudwrangler: note: 3F8 is /dev/ttyS0 of the kernel's serial driver, closed now" \
  "$out/2.err" || fail "no note that ttyS0 is used: $(cat "$out/2.err")"
for n in 2 3; do
  grep -q "^baudwrangler: 2F8 is /dev/ttyS1, which the kernel's serial driver has open (pid [0-9]* (sleep)): it is left alone.* setserial /dev/ttyS1 uart none$" \
    "$out/$n.err" || fail "command $n: no refusal of ttyS1: $(cat "$out/$n.err")"
  com2=$("$here/io_ports.sh" "$out/$n.trace" | awk '$2 ~ /^0x2f[89a-f]$/')
  [ -z "$com2" ] || fail "command $n touched COM2, which the kernel holds:
$(head -5 <<<"$com2")"
done
grep -q "Line Status register readings show" "$out/3.out" ||
  fail "the Setup on COM2 did not find it empty"

if [ $failed != 0 ]; then
  for n in 2 3; do echo "--- command $n:"; grep -v '^ *$' "$out/$n.out"; cat "$out/$n.err"; done
fi
exit $failed
