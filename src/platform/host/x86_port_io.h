// The machine's own I/O ports, for a process with root or CAP_SYS_RAWIO on x86 Linux: each range
// is granted with ioperm before it is used, and nothing else is reachable. On any other machine
// every grant is refused.
#pragma once

#include <string>

#include "platform/host/port_io.h"

namespace platform::host {

class X86PortIo final : public PortIo {
 public:
  bool grant(std::uint16_t first, int count) override;
  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
};

// Empty when this process may reach I/O ports; otherwise why not, in a sentence for the user
// (no x86 machine, no root or CAP_SYS_RAWIO, a kernel that is locked down). Tried on the ports
// from `first`, which it grants and gives back again without touching them.
std::string port_access_problem(std::uint16_t first);

}  // namespace platform::host
