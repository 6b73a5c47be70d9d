#!/bin/sh
# uart_regs BASE - the guest's look at a UART's settings through its I/O ports, one line:
#   IER=0xHH LCR=0xHH MCR=0xHH SCR=0xHH DLL=0xHH DLM=0xHH
# Only registers whose reads change nothing; the divisor latch is read with DLAB set for a
# moment and LCR put back.
base=${1:?base address}
reg() { guest_io inb $((base + $1)); }
lcr=$(reg 3)
ier=$(reg 1)
mcr=$(reg 4)
scr=$(reg 7)
guest_io outb $((base + 3)) $((lcr | 0x80))
dll=$(reg 0)
dlm=$(reg 1)
guest_io outb $((base + 3)) $((lcr))
echo "IER=$ier LCR=$lcr MCR=$mcr SCR=$scr DLL=$dll DLM=$dlm"
