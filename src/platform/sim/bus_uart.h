// A UART on the PC model's I/O bus, whatever stands behind its register file: a simulated chip
// with its cable, or a mirror of one of the host's serial ports. The PC model routes its
// interrupt output to an IRQ line of the 8259 and lets it look at its device at interrupt
// points and in waits.
#pragma once

#include <functional>

#include "platform/sim/io_bus.h"

namespace platform::sim {

class BusUart : public IoDevice {
 public:
  // Called whenever the interrupt output (as the IRQ line sees it) changes.
  virtual void on_interrupt_change(std::function<void()> listener) = 0;
  // The level this UART drives onto its IRQ line.
  virtual bool interrupt_output() const = 0;
  // A look at the device behind the register file, at an interrupt point; `woken` after a wait
  // that may have ended because the device's descriptor became readable. True when a character
  // entered the receiver. A simulated chip runs on the scheduler alone and needs none.
  virtual bool look_at_device(bool woken) {
    (void)woken;
    return false;
  }
  // A descriptor whose readability means that the device has something for the register file
  // now, so a wait should end; -1 when there is none to watch.
  virtual int wake_descriptor() const { return -1; }
  // The host device behind the register file, or null for a simulated chip.
  virtual const char* device_name() const { return nullptr; }
};

}  // namespace platform::sim
