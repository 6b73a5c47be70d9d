#include "platform/sim/pic.h"

#include <bit>

namespace platform::sim {

namespace {

std::uint8_t bit(int irq) {
  return static_cast<std::uint8_t>(1u << irq);
}

}  // namespace

Pic8259::Pic8259(std::uint8_t mask, std::uint8_t stuck_masked)
    : imr_(static_cast<std::uint8_t>(mask | stuck_masked)), stuck_masked_(stuck_masked) {}

void Pic8259::set_irq_level(int irq, bool high) {
  if (irq < 0 || irq > 7) return;
  const std::uint8_t b = bit(irq);
  const bool was_high = (levels_ & b) != 0;
  if (high)
    levels_ |= b;
  else
    levels_ &= static_cast<std::uint8_t>(~b);
  if (high && (level_triggered_ || !was_high)) irr_ |= b;
  if (!high) irr_ &= static_cast<std::uint8_t>(~b);  // the request is withdrawn
}

// IRQ 0 has the highest priority. The first request not masked is delivered unless a request
// of its own or a higher priority is in service.
int Pic8259::deliverable_irq() const {
  const unsigned asked = irr_ & ~imr_ & 0xFFu;
  if (asked == 0) return -1;  // the common case: nothing is asked for
  const int first_asked = std::countr_zero(asked);
  if (isr_ != 0 && std::countr_zero(static_cast<unsigned>(isr_)) <= first_asked) return -1;
  return first_asked;
}

int Pic8259::acknowledge() {
  const int irq = deliverable_irq();
  if (irq < 0) return -1;
  if (!level_triggered_) irr_ &= static_cast<std::uint8_t>(~bit(irq));
  if (!auto_eoi_) isr_ |= bit(irq);
  return vector_base_ + irq;
}

void Pic8259::end_of_interrupt(int irq) {
  if (irq >= 0) isr_ &= static_cast<std::uint8_t>(~bit(irq));
}

std::uint8_t Pic8259::read(std::uint16_t offset) {
  if (offset == 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == 0)
    write_command(value);
  else
    write_data(value);
}

void Pic8259::write_command(std::uint8_t value) {
  if ((value & 0x10) != 0) {  // ICW1 starts the initialisation sequence
    level_triggered_ = (value & 0x08) != 0;
    single_ = (value & 0x02) != 0;
    icw4_needed_ = (value & 0x01) != 0;
    auto_eoi_ = false;
    imr_ = stuck_masked_;
    isr_ = 0;
    irr_ = level_triggered_ ? levels_ : 0;
    read_isr_ = false;
    expect_ = Expect::kIcw2;
    return;
  }
  if ((value & 0x08) != 0) {  // OCW3
    if ((value & 0x02) != 0) read_isr_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: bits 7-5 are R, SL, EOI.
  switch (value & 0xE0) {
    case 0x20:  // non-specific end of interrupt
    case 0xA0:  // rotate on non-specific end of interrupt
      for (int irq = 0; irq < 8; ++irq)
        if ((isr_ & bit(irq)) != 0) {
          end_of_interrupt(irq);
          break;
        }
      break;
    case 0x60:  // specific end of interrupt
    case 0xE0:  // rotate on specific end of interrupt
      end_of_interrupt(value & 0x07);
      break;
    default:  // rotation and priority commands
      break;
  }
}

void Pic8259::write_data(std::uint8_t value) {
  switch (expect_) {
    case Expect::kOcw:
      imr_ = static_cast<std::uint8_t>(value | stuck_masked_);
      return;
    case Expect::kIcw2:
      vector_base_ = static_cast<std::uint8_t>(value & 0xF8);
      expect_ = !single_ ? Expect::kIcw3 : icw4_needed_ ? Expect::kIcw4 : Expect::kOcw;
      return;
    case Expect::kIcw3:
      expect_ = icw4_needed_ ? Expect::kIcw4 : Expect::kOcw;
      return;
    case Expect::kIcw4:
      auto_eoi_ = (value & 0x02) != 0;
      expect_ = Expect::kOcw;
      return;
  }
}

}  // namespace platform::sim
