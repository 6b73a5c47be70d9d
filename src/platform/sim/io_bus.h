// The simulated PC's I/O bus: devices claim ranges of port addresses; a read of an address
// that nobody claims gives 0xFF (the data bus floats high) and a write there is lost.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::sim {

// A device on the bus, addressed by the offset from the first port of its range.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t read(std::uint16_t offset) = 0;
  virtual void write(std::uint16_t offset, std::uint8_t value) = 0;
};

class IoBus {
 public:
  // Claims `count` ports from `first` for `device`; false (and nothing claimed) when the range
  // overlaps one claimed before or runs past 0xFFFF.
  bool claim(std::uint16_t first, std::uint16_t count, IoDevice& device);
  bool claimed(std::uint16_t port) const;

  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);

 private:
  struct Claim {
    std::uint32_t first;
    std::uint32_t end;  // one past the last port
    IoDevice* device;
  };
  const Claim* find(std::uint16_t port) const;

  std::vector<Claim> claims_;
};

}  // namespace platform::sim
