#!/usr/bin/env bash
# Baudwrangler on the machine's own UARTs (--raw-ports) in a Linux guest whose kernel leaves
# them alone (8250.nr_uarts=0); QEMU's 16550A at 3F8 and 2F8 have nothing attached:
#   - the start-up detection lists COM1 and COM2 from the BIOS table and finds no UART at the
#     other two standard addresses;
#   - a UART-only Setup on COM1 names the 16550AN, shows WS1 and WS0 bright on the Line
#     Control panel and passes the hardware tests; the UART loop test passes; End Program
#     ends with 0;
#   - QEMU's trace of every I/O port access during the run holds only the registers of the
#     four standard UART addresses: never the 8259, nothing else;
#   - COM1 and COM2 are set as before the run, and COM1 as before a run that SIGTERM or a
#     crash (SIGSEGV) ends in the middle of its Setup;
#   - without root, --raw-ports says why and ends with 2.
#   raw_ports_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/bw-qemu-raw.XXXXXX")
trap 'rm -rf "$out"' EXIT

# A Setup on COM1 that a signal ends once the UART detection has left 0xAF in the scratch
# register, a second into the opening of the port; then the exit status and COM1's settings.
ended_by() {
  echo "baudwrangler --raw-ports --keys 'x until:\"Use COMM 1\" Enter Enter Down Enter wait:60000' \
      >/dev/null 2>&1 & n=0
    until [ \"\$(guest_io inb 0x3ff)\" = 0xAF ] || [ \$n -ge 300 ]; do sleep 0.1; n=\$((n + 1)); done
    [ \$n -lt 300 ] || echo 'the Setup never reached the UART detection'
    sleep 1; kill -$1 \$!; wait \$!; echo \"status \$?\"; uart_regs 0x3f8"
}
"$here/guest.sh" --bin "$bin" --out "$out" --no-uarts --trace 'memory_region_ops_*' \
  --file "$here/raw_ports_uart.keys" -- \
  'uart_regs 0x3f8; uart_regs 0x2f8' \
  'baudwrangler --raw-ports --attrs --script /files/raw_ports_uart.keys' \
  'uart_regs 0x3f8; uart_regs 0x2f8' \
  'mkdir -p /etc; echo "nobody:x:65534:65534::/tmp:/bin/sh" > /etc/passwd
   su -s /bin/sh nobody -c "baudwrangler --raw-ports --keys screen"' \
  "$(ended_by TERM)" "$(ended_by SEGV)"
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
run=$out/2.out

# The screen that holds TEXT (its 25 rows), and with --attrs the attribute rows after it.
screen_with() {
  awk -v text="$1" -v part="$2" '
    /^=== screen/ { mode = "screen"; n = 0; rows = ""; next }
    /^=== attrs/ { mode = "attrs"; n = 0; attrs = ""; next }
    /^=== / { mode = ""; next }
    mode == "screen" { rows = rows $0 "\n"; if (index($0, text)) hit = 1 }
    mode == "attrs" { attrs = attrs $0 "\n"; if (++n == 25 && hit) { found = 1; exit } }
    END { if (found) printf "%s", part == "attrs" ? attrs : rows }' "$run"
}

detection=$(screen_with "PRESS ANY KEY TO START TESTING" rows)
for text in "COMM 1   Port 3f8" "COMM 2   Port 2f8" "Comm 3 Not Found" "Comm 4 Not Found" \
  "Total Comm ports  =2"; do
  grep -qF "$text" <<<"$detection" || fail "the start-up detection lacks: $text"
done
for text in "A 16550AN Buffered UART has been detected" "Hardware tests OK" \
  "UART LOOPBACK TEST PASSED" "=== end: exit 0"; do
  grep -qF "$text" "$run" || fail "missing: $text"
done
# Line Control Register: the labels in row 3 from column 5, four columns each; bright white
# on red (4F) for a bit that is 1, grey (47) for 0. LCR 03: only WS1 and WS0.
lcr_attrs=$(screen_with "Line Control Register" attrs | sed -n 3p)
lcr_bits=""
for column in 5 9 13 17 21 25 29 33; do lcr_bits+=" ${lcr_attrs:$(((column - 1) * 2)):2}"; done
[ "$lcr_bits" = " 47 47 47 47 47 47 4F 4F" ] ||
  fail "the Line Control panel's label colours, DLB to WS0:$lcr_bits"

touched=$("$here/io_ports.sh" "$out/2.trace")
outside=$(awk '$2 !~ /^0x(3f|2f|3e|2e)[89a-f]$/' <<<"$touched")
[ -z "$outside" ] || fail "ports touched outside the four standard UART addresses:
$(sort <<<"$outside" | uniq -c | head -20)"
grep -q '^write 0x3fb ' <<<"$touched" || fail "the trace shows no write to COM1's LCR"

[ "$(cat "$out/3.out")" = "$(cat "$out/1.out")" ] ||
  fail "COM1 and COM2 before the run:
$(cat "$out/1.out")
and after it:
$(cat "$out/3.out")"

com1_before=$(head -n 1 "$out/1.out")
for case in "5 TERM 143" "6 SEGV 139"; do
  set -- $case
  expected="status $3
$com1_before"
  [ "$(cat "$out/$1.out")" = "$expected" ] ||
    fail "ended by SIG$2 in its Setup: expected '$expected', got '$(cat "$out/$1.out")'"
done

[ "$(cat "$out/4.status")" = 2 ] || fail "without root: exit status $(cat "$out/4.status"), not 2"
grep -q "only root or a program with CAP_SYS_RAWIO" "$out/4.err" ||
  fail "without root, standard error says: $(cat "$out/4.err")"

if [ $failed != 0 ]; then
  echo "--- Baudwrangler in the guest:"; grep -v '^[0-9A-F]\{160\}$' "$run"; cat "$out/2.err"
fi
exit $failed
