// What is behind the hardware door: the simulated PC, or (later) real serial hardware.
#pragma once

#include <cstdint>

#include "platform/hardware.h"

namespace platform {

class HardwareBackend {
 public:
  virtual ~HardwareBackend() = default;

  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;

  virtual FarPointer read_vector(int vector) = 0;
  virtual void write_vector(int vector, FarPointer value) = 0;

  virtual std::uint16_t read_bios_com(int index) = 0;
  virtual void write_bios_com(int index, std::uint16_t address) = 0;
  virtual void bios_serial_init(int index, std::uint8_t parameter) = 0;

  // The host device behind the UART at `base`, or null.
  virtual const char* device_name(std::uint16_t base) const {
    (void)base;
    return nullptr;
  }

  // The interrupt acknowledge cycle: the vector of the request that the interrupt controller
  // delivers now (which it then marks in service), or -1 when none is deliverable.
  virtual int acknowledge_interrupt() = 0;
  // Runs for an interrupt whose vector points at no handler of the program: the BIOS's own.
  virtual void default_interrupt_handler(int vector) = 0;

  // How long the program may sleep before this hardware must be looked at again, whatever it
  // waits for. Hardware whose every change is an event on the scheduler, or wakes a wait through
  // a descriptor, needs no polling (the largest value); real hardware that changes unseen is
  // looked at every few milliseconds.
  virtual std::uint64_t idle_poll_interval_ns() const { return 5'000'000; }
  // True when every change of this hardware is an event on the scheduler: nothing outside the
  // program and its clock moves it, so the program's time may run ahead of real time.
  virtual bool runs_on_events_alone() const { return false; }
  // A look at real devices behind the registers, at interrupt points; `woken` after a wait that
  // may have ended because one of the wake descriptors became readable. True when a UART
  // received a character (its interrupt may now be due).
  virtual bool look_at_devices(bool woken) {
    (void)woken;
    return false;
  }
  // The descriptors whose readability should end a wait now (a host port with input that its
  // register file can take); returns how many it wrote.
  virtual int wake_descriptors(int* descriptors, int capacity) const {
    (void)descriptors;
    (void)capacity;
    return 0;
  }
};

}  // namespace platform
