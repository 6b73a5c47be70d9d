#!/usr/bin/env bash
# A modem Setup on the machine's own COM2 (--raw-ports) in a Linux guest whose kernel leaves
# the UARTs alone: QEMU's 16550A at 2F8 is connected to a pty on the host, where Baudwrangler's
# virtual modem answers. The replies reach the program by the receive interrupt that the raw
# layer makes of the chip's IIR. QEMU's pty carries no modem lines, so the Setup ends with the
# warning of a cable without status lines. COM2 is set as before the run.
#   raw_ports_modem_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../host/virtual_modem.sh"
start_virtual_modem "$bin" modem
out=$work

"$here/guest.sh" --bin "$bin" --out "$out/guest" --no-uarts --com2 "tty:$out/modem" \
  --timeout 400 --file "$here/raw_ports_modem.keys" -- \
  'uart_regs 0x2f8' \
  'baudwrangler --raw-ports --script /files/raw_ports_modem.keys' \
  'uart_regs 0x2f8'
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
run=$out/guest/2.out
for text in "A 16550AN Buffered UART has been detected" "Modem Microprocessor Command Bus Active" \
  "Modem Microprocessor ON-LINE" "=== end: exit 0"; do
  grep -qF "$text" "$run" || { echo "missing: $text"; failed=1; }
done
[ "$(cat "$out/guest/3.out")" = "$(cat "$out/guest/1.out")" ] || {
  echo "COM2 before the run: $(cat "$out/guest/1.out"); after it: $(cat "$out/guest/3.out")"
  failed=1
}
if [ $failed != 0 ]; then
  echo "--- Baudwrangler in the guest:"; cat "$run" "$out/guest/2.err"
  echo "--- the virtual modem:"; cat "$out/modem.log"
fi
exit $failed
