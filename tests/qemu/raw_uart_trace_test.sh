#!/usr/bin/env bash
# The ground truth for programs that drive QEMU's UARTs through their I/O ports, in a guest
# whose kernel leaves the UARTs alone (8250.nr_uarts=0):
#   - COM1 is found as QEMU's reset left it (the kernel did not set it up);
#   - Baudwrangler on the simulated PC touches no real UART, no empty UART address and no
#     8259 of the machine;
#   - QEMU's trace records, for each command, every port it touched with its value, and the
#     settings read before and after a command tell a chip that was not put back.
#   raw_uart_trace_test.sh BINARY
set -u
bin=${1:?binary}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/bw-qemu-trace.XXXXXX")
trap 'rm -rf "$out"' EXIT

"$here/guest.sh" --bin "$bin" --out "$out" --no-uarts \
  --trace 'serial_*' --trace 'memory_region_ops_*' -- \
  'uart_regs 0x3f8' \
  "baudwrangler --machine default --keys 'x Enter Enter Enter screen x y'" \
  'guest_io outb 0x3ff 0x77' \
  'uart_regs 0x3f8'
status=$?
[ $status = 77 ] && exit 77
[ $status = 0 ] || { echo "the guest did not run every command"; exit 1; }

failed=0
fail() { echo "$*"; failed=1; }
ports() { "$here/io_ports.sh" "$out/$1.trace"; }

# QEMU's reset values: MCR 08 (OUT2 on), the divisor 12 (9600 bit/s).
before="IER=0x00 LCR=0x00 MCR=0x08 SCR=0x00 DLL=0x0C DLM=0x00"
[ "$(cat "$out/1.out")" = "$before" ] ||
  fail "COM1 before: expected '$before', got '$(cat "$out/1.out")'"

grep -q "A 16550AN Buffered UART has been detected" "$out/2.out" ||
  fail "Baudwrangler's Setup on the simulated PC did not run in the guest"
touched=$(ports 2 | awk '$4 == "serial" || $4 == "pic" ||
  $2 ~ /^0x(3e|2e)[89a-f]$/ || $2 ~ /^0x(3f|2f)[89a-f]$/')
[ -z "$touched" ] || fail "Baudwrangler on the simulated PC touched ports of the machine:
$touched"
grep -q serial_ "$out/2.trace" && fail "serial events while Baudwrangler ran on the simulated PC"

[ "$(ports 3)" = "write 0x3ff 0x77 serial" ] ||
  fail "the trace of one write to COM1's scratch register: '$(ports 3)'"
grep -qx "serial_write write addr 0x07 val 0x77" "$out/3.trace" ||
  fail "no serial_write event for that write"

outside=$(ports 4 | awk '$4 != "serial" || $2 !~ /^0x3f[89a-f]$/')
[ -z "$outside" ] || fail "uart_regs 0x3f8 touched other ports: $outside"
[ "$(cat "$out/4.out")" = "${before/SCR=0x00/SCR=0x77}" ] ||
  fail "COM1 after: expected only SCR changed, got '$(cat "$out/4.out")'"

[ $failed = 0 ] && echo "the trace and the register reads agree on every command"
exit $failed
