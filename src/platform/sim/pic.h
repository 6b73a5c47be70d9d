// The Intel 8259A programmable interrupt controller as the PC's BIOS leaves it: single,
// edge-triggered, vectors 0x08 to 0x0F, fully nested with fixed priority (IRQ 0 highest),
// normal end of interrupt. Port offset 0 is the command port (0x20 on the PC), offset 1 the
// mask port (0x21).
//
// A rising edge on an IR input sets its request bit; the input must stay high until the
// request is acknowledged, as the data sheet demands, or the request is withdrawn. A request is
// delivered while its mask bit is clear and no request of equal or higher priority is in
// service; the acknowledge sets its in-service bit, which an end of interrupt clears.
//
// Supported commands: the ICW1-ICW4 initialisation sequence (vector base, edge or level
// triggering, automatic end of interrupt), OCW1 (the mask), OCW2 non-specific and specific end
// of interrupt (the rotating variants end the interrupt without rotating the priorities) and
// OCW3's choice of IRR or ISR for reads of the command port. Rotation, the poll command and
// the special mask mode are not simulated.
#pragma once

#include <cstdint>

#include "platform/sim/io_bus.h"

namespace platform::sim {

class Pic8259 final : public IoDevice {
 public:
  // `mask` is the IMR that the BIOS left at power-on; the bits of `stuck_masked` can never be
  // cleared (a fault: that IRQ is never unmasked).
  explicit Pic8259(std::uint8_t mask, std::uint8_t stuck_masked = 0);

  // The level of IR input `irq` (0 to 7).
  void set_irq_level(int irq, bool high);

  // The interrupt acknowledge: the vector of the request delivered now (its in-service bit is
  // then set and its request cleared), or -1 when none is deliverable.
  int acknowledge();

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }
  std::uint8_t imr() const { return imr_; }

 private:
  enum class Expect { kOcw, kIcw2, kIcw3, kIcw4 };

  void write_command(std::uint8_t value);
  void write_data(std::uint8_t value);
  void end_of_interrupt(int irq);
  int deliverable_irq() const;

  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_;
  std::uint8_t stuck_masked_;
  std::uint8_t levels_ = 0;
  std::uint8_t vector_base_ = 0x08;
  bool level_triggered_ = false;
  bool auto_eoi_ = false;
  bool single_ = true;
  bool icw4_needed_ = true;
  bool read_isr_ = false;
  Expect expect_ = Expect::kOcw;
};

}  // namespace platform::sim
