// The machine's I/O ports as the raw UARTs reach them: a grant of a range, then byte reads and
// writes. On x86 Linux it is ioperm, inb and outb (x86_port_io.h); tests put a fake chip behind
// it. `in` and `out` are single port accesses and may be called from a signal handler.
#pragma once

#include <cstdint>

namespace platform::host {

class PortIo {
 public:
  virtual ~PortIo() = default;
  // Asks the kernel for access to `count` ports from `first`; false when it refuses.
  virtual bool grant(std::uint16_t first, int count) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
};

}  // namespace platform::host
