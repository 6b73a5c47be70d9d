// What the kernel's serial driver knows of the machine's UARTs: the ttyS ports it set up at I/O
// addresses, and who has one open. Read from sysfs and /proc, never by opening a port (an open
// makes the driver program the chip and raise DTR).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::host {

struct KernelPort {
  std::string name;  // "ttyS0"
  std::uint16_t base = 0;
};

// The ttyS ports at I/O addresses where the driver found a UART, in the order of their numbers.
std::vector<KernelPort> kernel_io_ports();
// The kernel's port at `base`, or null.
const KernelPort* kernel_port_at(const std::vector<KernelPort>& ports, std::uint16_t base);

// The processes that hold `path` open, as "pid 1234 (picocom)", joined by commas; empty when
// none (this process is not counted).
std::string processes_holding(const std::string& path);
// Who keeps one of the kernel's ports open.
struct PortUsers {
  std::string processes;  // as processes_holding() gives them
  bool console = false;   // the kernel's console writes to it
  bool any() const { return console || !processes.empty(); }
  // "pid 85 (getty), the kernel's console"
  std::string text() const;
};
PortUsers kernel_port_users(const std::string& name);

}  // namespace platform::host
