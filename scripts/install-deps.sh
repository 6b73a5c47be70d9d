#!/usr/bin/env bash
# Installs what building and testing Baudwrangler needs on a Debian machine.
# As root it runs apt-get; otherwise it prints the exact command to run.
set -euo pipefail

packages=(cmake ninja-build g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev tmux
  # the host's serial ports, and a terminal program to check the virtual modem with
  libserialport-dev picocom
  # the manual page's test (groff), the Debian package (dpkg-shlibdeps, file) and its check
  groff-base dpkg-dev file
  # remote ports: a serial port server to test against, and ss to find free TCP ports
  ser2net iproute2
  # the tests in a Linux guest under QEMU (tests/qemu/)
  qemu-system-x86 linux-image-amd64 busybox-static cpio gcc libc6-dev
  # the fuzz targets (make fuzz): clang and its libFuzzer runtime
  clang libclang-rt-dev
  # the benchmark beside picocom (bench/terminal_bench.py): a terminal emulator and strace
  python3 python3-pyte strace)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Baudwrangler needs these packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
