// A UART's registers as a test reads them through the hardware door.
#pragma once

#include <cstdint>

#include "platform/hardware.h"

namespace testing_support {

// The divisor latch of the UART at `base`, the line control register put back as it was.
inline std::uint16_t read_divisor(std::uint16_t base) {
  const std::uint8_t lcr = inportb(base + 3);
  outportb(base + 3, lcr | 0x80);
  const std::uint16_t divisor =
      static_cast<std::uint16_t>(inportb(base) | (inportb(base + 1) << 8));
  outportb(base + 3, lcr);
  return divisor;
}

}  // namespace testing_support
