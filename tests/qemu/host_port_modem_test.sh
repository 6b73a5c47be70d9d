#!/usr/bin/env bash
# Baudwrangler on a real kernel driver: in a Linux guest under QEMU, script mode on /dev/ttyS1,
# the kernel's 8250 driver over QEMU's 16550A at 2F8, whose other end is the host's virtual
# modem on a pty. QEMU's pty backend carries no modem lines, so the modem Setup ends with the
# warning of a cable without status lines; the S-registers are read in the Manual terminal.
#   host_port_modem_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
if ! "$bin" --help 2>&1 | grep -q -- --virtual-modem; then
  echo "SKIP: this Baudwrangler has no --virtual-modem"
  exit 77
fi
. "$here/../host/virtual_modem.sh"
start_virtual_modem "$bin" modem
out=$work

"$here/guest.sh" --bin "$bin" --out "$out/guest" --com2 "tty:$out/modem" --timeout 400 \
  --file "$here/host_port_modem.keys" -- \
  'for f in type port irq; do echo "$f=$(cat /sys/class/tty/ttyS1/$f)"; done' \
  'baudwrangler /dev/ttyS1 --script /files/host_port_modem.keys'
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
# The kernel's own view of the port: a 16550A (type 4) at 2F8 on IRQ 3.
sysfs=$(tr '\n' ' ' < "$out/guest/1.out")
[ "$sysfs" = "type=4 port=0x2F8 irq=3 " ] || { echo "ttyS1 in sysfs: $sysfs"; failed=1; }

run=$out/guest/2.out
for text in "A 16550AN Buffered UART has been detected" "Modem Microprocessor ON-LINE" \
  "=== end: script exhausted"; do
  grep -qF "$text" "$run" || { echo "missing: $text"; failed=1; }
done
# The start-up detection names the device behind COM1.
awk '/^=== cursor/ { exit } { print }' "$run" | grep -q "/dev/ttyS1" ||
  { echo "the start-up detection screen does not name /dev/ttyS1"; failed=1; }
# The Manual terminal: "OK" for "AT", then S2, S3, S4, S5 and S12 on lines of their own (the
# "OK" after them may not be there yet when the screen is taken).
terminal=$(awk '/Interactive Mode/ { last = "" } { last = last $0 "\n" } END { printf "%s", last }' \
  "$run" | sed 's/ *$//')
expected=$'AT\nOK\nATS2?S3?S4?S5?S12?\n043\n013\n010\n008\n050'
[ "$(printf '%s\n' "$terminal" | grep -E '^(AT|OK|[0-9]{3})' | head -n 8)" = "$expected" ] || {
  echo "the Manual terminal shows:"
  printf '%s\n' "$terminal"
  failed=1
}
[ "$(cat "$out/guest/2.status")" = 0 ] || { echo "exit status $(cat "$out/guest/2.status")"; failed=1; }
if [ $failed != 0 ]; then
  echo "--- Baudwrangler in the guest:"; cat "$run"; cat "$out/guest/2.err"
  echo "--- the virtual modem:"; cat "$out/modem.log"
fi
exit $failed
