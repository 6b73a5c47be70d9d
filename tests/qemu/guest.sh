#!/usr/bin/env bash
# Boots a small Linux guest under QEMU (Debian's kernel, a busybox initramfs holding
# Baudwrangler) and runs command lines in it, one after another; their standard output,
# standard error and exit status come back through QEMU's debug port 0xE9.
#
#   guest.sh [OPTIONS] [--] 'COMMAND' ['COMMAND'...]
#
# Each COMMAND is a shell command line for the guest's busybox sh, run as root in /tmp with
# stdin /dev/null. On its PATH: baudwrangler, busybox, guest_io (guest_io.c: port I/O, the
# debug port) and uart_regs (uart_regs.sh: a UART's settings). Results go to DIR (--out):
#   N.out N.err N.status   command N's standard output, standard error and exit status
#   dmesg.txt              the guest kernel's log, taken after the last command
#   trace.log              with --trace: QEMU's trace of the whole run
#   boot.trace N.trace     with --trace: the trace split at markers the guest writes, so
#                          N.trace holds exactly what happened while command N ran. The
#                          serial_* events name only the register (offset 0-7), not the
#                          UART; memory_region_ops_* carry the absolute port and the device
#                          (io_ports.sh lists them), the ground truth for which ports a
#                          command touched
#   qemu.log               what QEMU itself printed
#
# Options:
#   --bin PATH          the Baudwrangler for the guest (default: build/baudwrangler)
#   --out DIR           results (default: a new directory under /tmp, printed)
#   --no-uarts          boot with 8250.nr_uarts=0: the kernel's serial driver leaves the UARTs
#                       alone (for programs that drive them through their I/O ports)
#   --append ARGS       more kernel command line
#   --com1 CONNECTION, --com2 CONNECTION
#                       what QEMU's 16550A at 3F8 (IRQ 4) / 2F8 (IRQ 3) is connected to:
#                         null         nothing (default)
#                         none         no UART there at all
#                         tty:PATH     a host tty or pty slave (-chardev serial,path=PATH)
#                         socket:PATH  a unix socket the caller listens on
#                         file:PATH    a file that receives what the guest sends
#   --file PATH         copy PATH into the guest as /files/NAME (repeatable)
#   --trace PATTERN     QEMU trace events to record, e.g. 'serial_*' (repeatable); the guest
#                       then also has a parallel port at 2A0, where it marks each command
#   --timeout SECONDS   for the whole run, boot included (default 180)
#   --kernel PATH       (default: the newest /boot/vmlinuz-*)
#
# Exit status: 0 when every command ran and reported back (whatever its own status), 1 when
# the guest did not finish (time-out, kernel panic; the results so far are kept), 2 for a
# bad command line, 77 when QEMU, a kernel, busybox-static or a static C library is missing
# (the reason is printed).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
BIN=$SOURCE/build/baudwrangler
OUT=""
APPEND=""
NO_UARTS=no
COM1=null
COM2=null
FILES=()
TRACES=()
TIMEOUT=180
KERNEL=""
MARKER_PORT=0x2a0

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
die() { echo "guest.sh: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --bin) BIN=${2:?}; shift ;;
    --out) OUT=${2:?}; shift ;;
    --no-uarts) NO_UARTS=yes ;;
    --append) APPEND=${2?}; shift ;;
    --com1) COM1=${2:?}; shift ;;
    --com2) COM2=${2:?}; shift ;;
    --file) FILES+=("${2:?}"); shift ;;
    --trace) TRACES+=("${2:?}"); shift ;;
    --timeout) TIMEOUT=${2:?}; shift ;;
    --kernel) KERNEL=${2:?}; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) die "unknown option: $1" ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || die "no command for the guest (--help)"
[ $# -lt 255 ] || die "at most 254 commands"
[[ $TIMEOUT =~ ^[0-9]+$ ]] || die "bad --timeout: $TIMEOUT"
for connection in "$COM1" "$COM2"; do
  case "$connection" in
    null | none | tty:?* | socket:?* | file:?*) ;;
    *) die "bad port connection: $connection (null, none, tty:PATH, socket:PATH, file:PATH)" ;;
  esac
done
for f in "${FILES[@]}"; do [ -f "$f" ] || die "no such file: $f"; done
[ -x "$BIN" ] || die "no Baudwrangler at $BIN (build it, or give --bin)"
if ldd "$BIN" 2>/dev/null | grep -q 'not found'; then
  die "$BIN needs libraries this host lacks: $(ldd "$BIN" | grep 'not found' | tr -s ' \t\n' ' ')"
fi

# --- what the host needs: a missing piece skips the caller's test -------------------------
skip() {
  echo "SKIP: $*"
  exit 77
}
missing() { skip "$* (scripts/install-deps.sh installs it)"; }
command -v qemu-system-x86_64 >/dev/null || missing "no qemu-system-x86_64, package qemu-system-x86"
command -v cpio >/dev/null || missing "no cpio"
command -v gcc >/dev/null || missing "no gcc"
# The guest has no C library of its own, so its shell must be the static busybox.
if ! [ -x /bin/busybox ] || readelf -l /bin/busybox 2>/dev/null | grep -q INTERP; then
  missing "no static busybox, package busybox-static"
fi
if [ -z "$KERNEL" ]; then
  KERNEL=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n1 || true)
  [ -n "$KERNEL" ] || missing "no kernel in /boot, package linux-image-amd64"
fi
# Some distributions install their kernels readable by root alone.
[ -r "$KERNEL" ] || skip "$KERNEL is not readable by $(id -un)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bw-guest.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
if ! gcc -static -O2 -Wall -Wextra -o "$WORK/guest_io" "$HERE/guest_io.c" 2>"$WORK/gcc.log"; then
  cat "$WORK/gcc.log" >&2
  missing "gcc cannot link a static program, package libc6-dev"
fi

if [ -z "$OUT" ]; then
  OUT=$(mktemp -d "${TMPDIR:-/tmp}/bw-guest-out.XXXXXX")
  echo "results in $OUT"
fi
mkdir -p "$OUT"
rm -f "$OUT"/*.out "$OUT"/*.err "$OUT"/*.status "$OUT"/*.trace "$OUT"/trace.log \
  "$OUT"/dmesg.txt "$OUT"/debugcon.txt "$OUT"/qemu.log

# --- the initramfs -------------------------------------------------------------------------
ROOT=$WORK/root
mkdir -p "$ROOT"/{bin,dev,proc,sys,tmp,files,harness}
cp /bin/busybox "$ROOT/bin/busybox"
for applet in $("$ROOT/bin/busybox" --list); do
  [ -e "$ROOT/bin/$applet" ] || ln -s busybox "$ROOT/bin/$applet"
done
cp "$WORK/guest_io" "$ROOT/bin/guest_io"
cp "$HERE/uart_regs.sh" "$ROOT/bin/uart_regs"
cp "$BIN" "$ROOT/bin/baudwrangler"
# The program is linked dynamically: its libraries and the dynamic loader go where ldd
# finds them on the host, so the loader's built-in search path finds them in the guest.
while read -r library; do
  mkdir -p "$ROOT$(dirname "$library")"
  cp -L "$library" "$ROOT$library"
done < <(ldd "$BIN" | grep -oE '/[^ ]+' | sort -u)
for f in "${FILES[@]}"; do cp "$f" "$ROOT/files/"; done
n=0
for command in "$@"; do
  n=$((n + 1))
  printf '%s\n' "$command" > "$ROOT/harness/$(printf '%03d' $n)"
done

cat > "$ROOT/init" <<'EOF'
#!/bin/sh
export PATH=/bin HOME=/tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/null >/dev/kmsg 2>&1
marking=no
case " $(cat /proc/cmdline) " in *" bwguest.mark=1 "*) marking=yes ;; esac
# One record per result, base64 between header lines, so any bytes survive the debug port.
send() { echo "@@bw-guest $1"; base64 "$2"; }
n=0
for command in /harness/*; do
  n=$((n + 1))
  [ $marking = no ] || guest_io mark $n
  (cd /tmp && sh "$command") </dev/null >/tmp/out 2>/tmp/err
  status=$?
  [ $marking = no ] || guest_io mark 255
  { send "$n out" /tmp/out; send "$n err" /tmp/err; echo "@@bw-guest $n status $status"; } |
    guest_io cat
done
dmesg > /tmp/dmesg
{ send "dmesg" /tmp/dmesg; echo "@@bw-guest done"; } | guest_io cat
poweroff -f
EOF
chmod +x "$ROOT/init"
(cd "$ROOT" && find . | cpio -o -H newc --quiet) | gzip -1 > "$WORK/initramfs.gz"

# --- QEMU ----------------------------------------------------------------------------------
QEMU=(qemu-system-x86_64 -machine pc -accel tcg -cpu qemu64 -smp 1 -m 256
  -nodefaults -no-user-config -display none -no-reboot
  -kernel "$KERNEL" -initrd "$WORK/initramfs.gz"
  -debugcon "file:$OUT/debugcon.txt")
KERNEL_ARGS="panic=1"
[ $NO_UARTS = no ] || KERNEL_ARGS+=" 8250.nr_uarts=0"
index=0
for connection in "$COM1" "$COM2"; do
  index=$((index + 1))
  id=com$index
  case "$connection" in
    none) continue ;;
    null) QEMU+=(-chardev "null,id=$id") ;;
    tty:*) QEMU+=(-chardev "serial,id=$id,path=${connection#tty:}") ;;
    socket:*) QEMU+=(-chardev "socket,id=$id,path=${connection#socket:}") ;;
    file:*) QEMU+=(-chardev "file,id=$id,path=${connection#file:}") ;;
  esac
  QEMU+=(-device "isa-serial,index=$((index - 1)),chardev=$id")
done
if [ ${#TRACES[@]} -gt 0 ]; then
  # The marker port: a parallel port off the standard addresses, so neither the BIOS nor the
  # kernel writes it; the guest writes N before command N and 255 after it.
  QEMU+=(-chardev null,id=marker -device "isa-parallel,chardev=marker,iobase=$MARKER_PORT"
    -trace parallel_ioport_write -D "$OUT/trace.log")
  for pattern in "${TRACES[@]}"; do QEMU+=(-trace "$pattern"); done
  KERNEL_ARGS+=" bwguest.mark=1"
fi
QEMU+=(-append "$KERNEL_ARGS${APPEND:+ $APPEND}")

start=$(date +%s.%N)
qemu_status=0
timeout -k 5 "$TIMEOUT" "${QEMU[@]}" >"$OUT/qemu.log" 2>&1 || qemu_status=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

# --- the results ---------------------------------------------------------------------------
awk -v dir="$OUT" '
  /^@@bw-guest / {
    if (file != "") close(file)
    file = ""
    if ($3 == "status") { print $4 > (dir "/" $2 ".status"); close(dir "/" $2 ".status") }
    else if ($2 == "dmesg") file = dir "/dmesg.txt.b64"
    else if ($2 != "done") file = dir "/" $2 "." $3 ".b64"
    if (file != "") printf "" > file
    next
  }
  file != "" { print > file }' "$OUT/debugcon.txt" 2>/dev/null || true
for encoded in "$OUT"/*.b64; do
  [ -e "$encoded" ] || continue
  base64 -d "$encoded" > "${encoded%.b64}" || true
  rm -f "$encoded"
done
if [ ${#TRACES[@]} -gt 0 ] && [ -f "$OUT/trace.log" ]; then
  awk -v dir="$OUT" '
    function hex(text,   i, n) {
      n = 0
      for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return n
    }
    BEGIN { file = dir "/boot.trace"; printf "" > file }
    /parallel_ioport_write/ && match($0, /val 0x[0-9a-fA-F]+/) {
      value = hex(tolower(substr($0, RSTART + 6, RLENGTH - 6)))
      close(file)
      file = value == 255 ? "" : dir "/" value ".trace"
      if (file != "") printf "" > file
      next
    }
    /name .parallel./ { next }
    file != "" { print > file }' "$OUT/trace.log"
fi

finished=no
grep -qx '@@bw-guest done' "$OUT/debugcon.txt" 2>/dev/null && finished=yes
for i in $(seq 1 $#); do
  if [ -f "$OUT/$i.status" ]; then
    echo "command $i: exit status $(cat "$OUT/$i.status"), $(wc -c < "$OUT/$i.out") bytes of output"
  else
    echo "command $i: no result"
  fi
done
if [ $finished = yes ]; then
  echo "guest finished in $seconds s"
  exit 0
fi
if [ $qemu_status = 124 ]; then
  echo "guest timed out after $TIMEOUT s"
else
  echo "guest ended without finishing (QEMU exit status $qemu_status, $seconds s); see $OUT/qemu.log"
fi
exit 1
