/*
 * Logs every in and out in one list, in call order, and answers each query by scanning that list
 * and filtering by port and direction. A write to an echoed port also replaces the port's fixed
 * value, so later reads see it.
 */
#include "support/recording_hardware.h"

namespace testing_support {

std::vector<PortAccess> RecordingHardware::accesses_to(std::uint16_t port) const {
  std::vector<PortAccess> found;
  for (const PortAccess& access : accesses_)
    if (access.port == port) found.push_back(access);
  return found;
}

std::vector<std::uint8_t> RecordingHardware::values_written_to(std::uint16_t port) const {
  std::vector<std::uint8_t> values;
  for (const PortAccess& access : accesses_)
    if (access.write && access.port == port) values.push_back(access.value);
  return values;
}

int RecordingHardware::reads_of(std::uint16_t port) const {
  int count = 0;
  // A bool adds as 0 or 1, so only reads of this port are counted.
  for (const PortAccess& access : accesses_) count += !access.write && access.port == port;
  return count;
}

int RecordingHardware::writes_to(std::uint16_t port) const {
  int count = 0;
  for (const PortAccess& access : accesses_) count += access.write && access.port == port;
  return count;
}

// Scans from the newest access backwards, so the first match is the most recent write. The int
// return leaves room for -1 when the port was never written.
int RecordingHardware::last_written(std::uint16_t port) const {
  for (auto it = accesses_.rbegin(); it != accesses_.rend(); ++it)
    if (it->write && it->port == port) return it->value;
  return -1;
}

std::uint8_t RecordingHardware::in(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  auto queued = queued_.find(port);
  // An emptied queue falls through to the fixed value. queue_values and then set_value therefore
  // gives the queued values first and the fixed one after.
  if (queued != queued_.end() && !queued->second.empty()) {
    value = queued->second.front();
    queued->second.pop_front();
  } else if (auto fixed = fixed_.find(port); fixed != fixed_.end()) {
    value = fixed->second;
  }
  // Each read is logged with the value it returned, including the 0xFF default.
  accesses_.push_back({false, port, value});
  return value;
}

void RecordingHardware::out(std::uint16_t port, std::uint8_t value) {
  accesses_.push_back({true, port, value});
  // echo_[port] inserts false for a port not seen before. An echoed write only shows in reads once
  // that port's queued values are used up.
  if (echo_[port]) fixed_[port] = value;
}

}  // namespace testing_support
