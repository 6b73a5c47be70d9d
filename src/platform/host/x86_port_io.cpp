/*
 * On x86 builds, X86PortIo reaches the I/O ports through ioperm, inb and outb; elsewhere every
 * grant is refused and every read gives 0xFF. port_access_problem grants eight ports and gives
 * them back at once. When that grant fails, it explains why: first by the CAP_SYS_RAWIO bit of
 * /proc/self/status, then by the kernel's lockdown mode, and otherwise by the errno of ioperm.
 */
#include "platform/host/x86_port_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define BW_HAVE_PORT_IO 1
#else
#define BW_HAVE_PORT_IO 0
#endif

namespace platform::host {

namespace {

constexpr int kCapSysRawio = 17;

// Whether the effective capabilities of this process hold CAP_SYS_RAWIO (root has it).
bool has_raw_io_capability() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    // The hex mask follows the seven characters of "CapEff:", and strtoull skips the spaces before
    // it; a mask of 0x20000 has bit 17 set.
    const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
    return ((effective >> kCapSysRawio) & 1) != 0;
  }
  // A file that cannot be read, or that has no CapEff line, counts as no capability.
  return false;
}

// The kernel's lockdown mode when one is in force ("integrity", "confidentiality"), else empty.
std::string lockdown_mode() {
  std::ifstream file("/sys/kernel/security/lockdown");
  std::string text;
  std::getline(file, text);
  // The active mode is the bracketed one: "none [integrity] confidentiality" gives "integrity".
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? std::string() : mode;
}

}  // namespace

#if BW_HAVE_PORT_IO

bool X86PortIo::grant(std::uint16_t first, int count) {
  return ioperm(first, static_cast<unsigned long>(count), 1) == 0;
}

std::uint8_t X86PortIo::in(std::uint16_t port) {
  return inb(port);
}

void X86PortIo::out(std::uint16_t port, std::uint8_t value) {
  // outb takes the value first and the port second.
  outb(value, port);
}

std::string port_access_problem(std::uint16_t first) {
  // A UART's register file spans eight ports, which is why eight are tried; the range is revoked
  // right away with 0.
  if (ioperm(first, 8, 1) == 0) {
    ioperm(first, 8, 0);
    return {};
  }
  const int error = errno;
  if (error == EPERM && !has_raw_io_capability())
    return "--raw-ports reaches the UARTs through their I/O ports, which only root or a program "
           "with CAP_SYS_RAWIO may do: run it as root (sudo baudwrangler --raw-ports)";
  if (const std::string mode = lockdown_mode(); !mode.empty())
    return "the kernel is locked down (" + mode +
           ") and lets no program reach I/O ports; --raw-ports cannot work on it";
  return std::string("the kernel refuses access to the I/O ports: ") + std::strerror(error);
}

#else

bool X86PortIo::grant(std::uint16_t, int) {
  return false;
}

std::uint8_t X86PortIo::in(std::uint16_t) {
  return 0xFF;
}

void X86PortIo::out(std::uint16_t, std::uint8_t) {}

std::string port_access_problem(std::uint16_t) {
  (void)has_raw_io_capability;
  (void)lockdown_mode;
  return "--raw-ports needs an x86 machine, whose UARTs sit at I/O ports";
}

#endif

}  // namespace platform::host
