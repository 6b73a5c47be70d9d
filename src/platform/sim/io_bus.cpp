/*
 * Routes port reads and writes to the device that claimed a range of the 16-bit port space. Each
 * access finds its claim by a linear search of the list and passes the device its offset from the
 * range's first port.
 */
#include "platform/sim/io_bus.h"

namespace platform::sim {

bool IoBus::claim(std::uint16_t first, std::uint16_t count, IoDevice& device) {
  // Summed in 32 bits so that FFF8 plus 8 gives 10000, which is still accepted, instead of
  // wrapping to 0.
  const std::uint32_t end = std::uint32_t{first} + count;
  if (count == 0 || end > 0x10000) return false;
  for (const Claim& other : claims_)
    if (first < other.end && other.first < end) return false;
  claims_.push_back(Claim{first, end, &device});
  return true;
}

const IoBus::Claim* IoBus::find(std::uint16_t port) const {
  for (const Claim& claim : claims_)
    if (port >= claim.first && port < claim.end) return &claim;
  return nullptr;
}

bool IoBus::claimed(std::uint16_t port) const {
  return find(port) != nullptr;
}

std::uint8_t IoBus::in(std::uint16_t port) {
  const Claim* claim = find(port);
  if (claim == nullptr) return 0xFF;
  return claim->device->read(static_cast<std::uint16_t>(port - claim->first));
}

void IoBus::out(std::uint16_t port, std::uint8_t value) {
  const Claim* claim = find(port);
  if (claim != nullptr)
    claim->device->write(static_cast<std::uint16_t>(port - claim->first), value);
}

}  // namespace platform::sim
