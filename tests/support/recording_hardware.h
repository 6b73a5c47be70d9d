// A hardware backend for tests that care about the exact sequence of port accesses: it records
// every access and answers reads from per-port values the test sets (a queue of values, then a
// fixed value; 0xFF for a port the test never set).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/hardware_backend.h"

namespace testing_support {

struct PortAccess {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class RecordingHardware final : public platform::HardwareBackend {
 public:
  // Reads of `port` give `value` (after any queued values).
  void set_value(std::uint16_t port, std::uint8_t value) { fixed_[port] = value; }
  // The next reads of `port` give these values in turn.
  void queue_values(std::uint16_t port, std::vector<std::uint8_t> values) {
    for (std::uint8_t v : values) queued_[port].push_back(v);
  }
  // Writes to `port` are read back from then on.
  void echo_writes(std::uint16_t port) { echo_[port] = true; }

  const std::vector<PortAccess>& accesses() const { return accesses_; }
  void clear_accesses() { accesses_.clear(); }
  std::vector<PortAccess> accesses_to(std::uint16_t port) const;
  // The values written to `port`, in order.
  std::vector<std::uint8_t> values_written_to(std::uint16_t port) const;
  int reads_of(std::uint16_t port) const;
  int writes_to(std::uint16_t port) const;
  // The last value written to `port`, or -1.
  int last_written(std::uint16_t port) const;

  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  FarPointer read_vector(int vector) override { return vectors_[vector]; }
  void write_vector(int vector, FarPointer value) override { vectors_[vector] = value; }
  std::uint16_t read_bios_com(int index) override { return bios_com_[index & 3]; }
  void write_bios_com(int index, std::uint16_t address) override { bios_com_[index & 3] = address; }
  void bios_serial_init(int index, std::uint8_t parameter) override {
    bios_inits_.push_back({index, parameter});
  }
  int acknowledge_interrupt() override { return -1; }
  void default_interrupt_handler(int) override {}

  struct BiosInit {
    int index;
    std::uint8_t parameter;
    friend bool operator==(const BiosInit&, const BiosInit&) = default;
  };
  const std::vector<BiosInit>& bios_inits() const { return bios_inits_; }

 private:
  std::vector<PortAccess> accesses_;
  std::map<std::uint16_t, std::uint8_t> fixed_;
  std::map<std::uint16_t, std::deque<std::uint8_t>> queued_;
  std::map<std::uint16_t, bool> echo_;
  std::map<int, FarPointer> vectors_;
  std::uint16_t bios_com_[4] = {0, 0, 0, 0};
  std::vector<BiosInit> bios_inits_;
};

}  // namespace testing_support
