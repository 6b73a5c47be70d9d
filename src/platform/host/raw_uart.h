// A raw UART: the machine's own 8250-family chip at an I/O address, on the PC model's bus.
// Every register access of the program goes to the chip as it is; only the interrupt is
// emulated, because the chip's IRQ reaches the kernel, not this program.
//
//   access       the eight ports from the base are granted at the program's first access, and
//                the chip's settings are noted then; a chip that the kernel's driver holds, or
//                a grant that the kernel refuses, leaves the address an empty bus (0xFF)
//   interrupt    the chip's IIR bit 0 is its interrupt request. It is looked at in interrupt
//                points and, while the program has the received-data interrupt enabled with
//                OUT2 on, every millisecond (faster for a while after a character came in);
//                the PC model's IRQ line follows it through the OUT2 gate and never in loop
//                mode, as on a PC. After an access of the program that can end the request
//                (RBR, IIR, LSR, MSR read; THR, IER, FCR, MCR write) the chip is looked at
//                again at once, so the line falls when the request ends and not otherwise
//   keeping      reading IIR ends a transmitter-empty interrupt: when a look took one, the
//                program's next IIR read gets it, unless the chip has a higher one to show
//   restore      restore() puts the chip back as it was found: IER, FCR, LCR, divisor, MCR and
//                scratch register, so that the kernel's driver can have it again
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/port_io.h"
#include "platform/scheduler.h"
#include "platform/sim/bus_uart.h"

namespace platform::host {

class RawUart final : public sim::BusUart {
 public:
  // A line for row 25.
  using Notice = std::function<void(const std::string&)>;
  // Asked once, before the first access: why the chip must not be touched (a line for row 25),
  // or empty when it may be.
  using Refusal = std::function<std::string()>;

  // `name` is what device_name() gives: the kernel's device for the port, or its address.
  RawUart(PortIo& io, std::uint16_t base, Scheduler& scheduler, std::string name,
          Refusal refusal = {}, Notice notice = {});
  ~RawUart() override;
  RawUart(const RawUart&) = delete;
  RawUart& operator=(const RawUart&) = delete;

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;
  void on_interrupt_change(std::function<void()> listener) override {
    listener_ = std::move(listener);
  }
  bool interrupt_output() const override { return output_; }
  bool look_at_device(bool woken) override;
  const char* device_name() const override { return name_.c_str(); }

  // Puts the chip back as it was found before the program's first access, once. Nothing but
  // port writes of values noted before, so it may run in a signal handler. Nothing for an
  // address never touched, refused, or where no chip answered.
  void restore();

  std::uint16_t base() const { return base_; }
  // Whether the program reached the chip (granted, and a chip answered).
  bool in_use() const { return state_ == State::kPresent; }

 private:
  enum class State {
    kUntouched,  // nothing granted, nothing read
    kRefused,    // never touched: an empty bus
    kAbsent,     // granted, but every register read 0xFF: nothing to put back
    kPresent,    // granted, its settings noted
  };
  struct Found {
    std::uint8_t lcr = 0, dll = 0, dlm = 0, ier = 0, mcr = 0, scr = 0;
    bool fifo = false;
  };

  std::uint16_t port(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(base_ + offset);
  }
  bool reachable();
  void touch();
  void note_settings(std::uint8_t lcr, std::uint8_t iir);

  std::uint8_t read_iir();
  std::uint8_t look_at_iir();
  void after_access(bool was_pending);
  bool pending() const;
  bool could_interrupt() const;
  void update_output();
  void schedule_poll();
  Nanos poll_interval() const;

  PortIo& io_;
  std::uint16_t base_;
  Scheduler& scheduler_;
  std::string name_;
  Refusal refusal_;
  Notice notice_;
  std::function<void()> listener_;

  State state_ = State::kUntouched;
  Found found_;
  volatile bool restored_ = false;

  // What the program wrote, for what the chip does not show without side effects.
  std::uint8_t lcr_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint16_t divisor_ = 0;

  bool chip_pending_ = false;  // IIR bit 0 clear at the last look
  bool kept_thre_ = false;  // a look ended a transmitter-empty interrupt the program has not seen
  bool output_ = false;
  Scheduler::EventId poll_event_ = 0;
  Nanos quick_polls_until_ = 0;
  Nanos last_look_ = 0;
  bool looked_ = false;
  bool accessed_ = false;  // by the program since the last look
};

}  // namespace platform::host
