#!/usr/bin/env bash
# --raw-ports beside the kernel's serial driver, in a Linux guest where the driver has set up
# QEMU's 16550A at 3F8 (ttyS0, the kernel's console) and 2F8 (ttyS1):
#   - ttyS0 is refused: the message names it and the kernel's console that holds it;
#   - ttyS1, set up but closed, is used with a note: a UART-only Setup on COM2 and the UART loop
#     test pass;
#   - once a process holds ttyS1 open, it is refused: the message names it, the process and how
#     to free it, and QEMU's trace shows no access to 2F8-2FF, not even when the program sets
#     COM2 up.
#   raw_ports_kernel_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/bw-qemu-raw-kernel.XXXXXX")
trap 'rm -rf "$out"' EXIT

start='until:"PRESS ANY KEY TO START TESTING" x until:"Use COMM 2" Down Enter Enter Down Enter'
uart_only="$start until:\"Press any key to continue\" x until:\"Hardware tests OK\" screen y
  Left Left Enter Down Enter until:\"PRESS ANY KEY TO CONTINUE\" screen x Right Right Right Enter"
refused="$start until:\"PRESS ANY KEY TO CONTINUE\" screen"
"$here/guest.sh" --bin "$bin" --out "$out" --append console=ttyS0 --trace 'memory_region_ops_*' -- \
  "baudwrangler --raw-ports --keys '$uart_only'" \
  'sleep 300 </dev/ttyS1 >/dev/null 2>&1 & echo $! > /tmp/holder' \
  "baudwrangler --raw-ports --keys '$refused'" \
  'kill $(cat /tmp/holder)'
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
for text in "Hardware tests OK" "UART LOOPBACK TEST PASSED" "=== end: exit 0"; do
  grep -qF "$text" "$out/1.out" || fail "COM2 (ttyS1, closed): missing: $text"
done
grep -q "^baudwrangler: note: 2F8 is /dev/ttyS1 of the kernel's serial driver, closed now" \
  "$out/1.err" || fail "no note that ttyS1 is used: $(cat "$out/1.err")"
grep -q "^baudwrangler: 3F8 is /dev/ttyS0, which the kernel's serial driver has open (the kernel's console): it is left alone. To free it, start the kernel without console=ttyS0, or" \
  "$out/1.err" || fail "no refusal of ttyS0, the console: $(cat "$out/1.err")"

grep -q "^baudwrangler: 2F8 is /dev/ttyS1, which the kernel's serial driver has open (pid [0-9]* (sleep)): it is left alone. To free it, close the program that uses it, or take it from the driver with: setserial /dev/ttyS1 uart none$" \
  "$out/3.err" || fail "no refusal of ttyS1 while a process holds it: $(cat "$out/3.err")"
grep -q "Line Status register readings show" "$out/3.out" ||
  fail "the Setup on COM2 did not find it empty"
com2=$("$here/io_ports.sh" "$out/3.trace" | awk '$2 ~ /^0x2f[89a-f]$/')
[ -z "$com2" ] || fail "COM2 was touched while the kernel held it:
$(head -5 <<<"$com2")"

if [ $failed != 0 ]; then
  for n in 1 3; do echo "--- command $n:"; grep -v '^ *$' "$out/$n.out"; cat "$out/$n.err"; done
fi
exit $failed
