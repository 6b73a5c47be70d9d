// A hardware backend that hands every call on to a machine: a test derives from it and
// overrides only the calls it watches (out, say), so that the machine behaves as it would alone.
#pragma once

#include <cstdint>

#include "platform/hardware_backend.h"

namespace testing_support {

class HardwareTap : public platform::HardwareBackend {
 public:
  explicit HardwareTap(platform::HardwareBackend& machine) : machine_(machine) {}

  std::uint8_t in(std::uint16_t port) override { return machine_.in(port); }
  void out(std::uint16_t port, std::uint8_t value) override { machine_.out(port, value); }
  FarPointer read_vector(int vector) override { return machine_.read_vector(vector); }
  void write_vector(int vector, FarPointer value) override { machine_.write_vector(vector, value); }
  std::uint16_t read_bios_com(int index) override { return machine_.read_bios_com(index); }
  void write_bios_com(int index, std::uint16_t address) override {
    machine_.write_bios_com(index, address);
  }
  void bios_serial_init(int index, std::uint8_t parameter) override {
    machine_.bios_serial_init(index, parameter);
  }
  const char* device_name(std::uint16_t base) const override { return machine_.device_name(base); }
  int acknowledge_interrupt() override { return machine_.acknowledge_interrupt(); }
  void default_interrupt_handler(int vector) override {
    machine_.default_interrupt_handler(vector);
  }
  std::uint64_t idle_poll_interval_ns() const override { return machine_.idle_poll_interval_ns(); }
  bool runs_on_events_alone() const override { return machine_.runs_on_events_alone(); }
  bool look_at_devices(bool woken) override { return machine_.look_at_devices(woken); }
  int wake_descriptors(int* descriptors, int capacity) const override {
    return machine_.wake_descriptors(descriptors, capacity);
  }

 protected:
  platform::HardwareBackend& machine_;
};

}  // namespace testing_support
