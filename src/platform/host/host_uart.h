// A host port: a UART register file on the PC model's bus that mirrors one of the host's serial
// devices, so the program reaches a real port through the registers it knows.
//
//   divisor latch, LCR   the device's speed (115200 / divisor) and frame; LCR's break bit a
//                        break on the line
//   MCR                  DTR and RTS reach the device; OUT1 and OUT2 stay here (OUT2 gates the
//                        IRQ as on a PC); LOOP is carried out as the data sheet says: nothing
//                        leaves the port, the outputs go inactive, what is sent comes back
//                        (through the driver's own loop where it has one), and the status
//                        inputs follow DTR->DSR, RTS->CTS, OUT1->RI, OUT2->DCD
//   MSR                  the device's CTS, DSR, DCD and RI, with the delta bits computed between
//                        looks and those the device reports itself; all off on a device without
//                        status lines
//   LSR                  DR from the input, THRE and TEMT from the output: characters take their
//                        line time and the device's output queue must have drained; OE, PE,
//                        FE and BI from the driver's error counts where it keeps them
//   IER, IIR, FCR, SCR   as the chip of `model` has them (a 16550A unless the kernel reports
//                        another), with the interrupt recomputed after every change
//
// The device is looked at in interrupt points and waits; its descriptor wakes a wait while the
// receiver has room. A device that goes away reads as an empty bus (every register 0xFF) and is
// opened again, with the settings this register file holds, when it comes back. What the device
// has to tell the user (a remote port whose line settings cannot be reached) goes to row 25.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/serial_device.h"
#include "platform/scheduler.h"
#include "platform/sim/bus_uart.h"
#include "platform/sim/uart.h"

namespace platform::host {

class HostUart final : public sim::BusUart {
 public:
  // Told once when the device goes away and once when it is back, in a line for row 25.
  using Notice = std::function<void(const std::string&)>;

  HostUart(std::unique_ptr<SerialDevice> device, Scheduler& scheduler, sim::UartModel model,
           Notice notice);
  ~HostUart() override;
  HostUart(const HostUart&) = delete;
  HostUart& operator=(const HostUart&) = delete;

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;
  void on_interrupt_change(std::function<void()> listener) override {
    listener_ = std::move(listener);
  }
  bool interrupt_output() const override { return output_; }
  bool look_at_device(bool woken) override;
  int wake_descriptor() const override;
  const char* device_name() const override { return device_->name().c_str(); }

  const SerialDevice& device() const { return *device_; }
  sim::LineSettings line_settings() const { return sim::line_settings_of(lcr_, divisor_); }

 private:
  struct RxEntry {
    std::uint8_t byte;
    std::uint8_t errors;  // PE, FE and BI for this character
  };

  std::uint8_t read_rbr();
  void write_thr(std::uint8_t value);
  void write_ier(std::uint8_t value);
  std::uint8_t read_iir();
  void write_fcr(std::uint8_t value);
  void write_lcr(std::uint8_t value);
  void write_mcr(std::uint8_t value);
  std::uint8_t read_lsr();
  std::uint8_t read_msr();

  bool fifo_mode() const { return model_ == sim::UartModel::k16550A && fifo_enabled_; }
  int rx_capacity() const { return fifo_mode() ? 16 : 1; }
  bool loop_mode() const { return (mcr_ & sim::uart_reg::kMcrLoop) != 0; }
  bool local_loop() const { return loop_mode() && !driver_loop_; }
  Nanos character_time() const { return line_settings().character_time(); }

  // The receiver.
  // Why the device is looked at: after a wait that it may have ended, at an interrupt point,
  // or in a read of a register that shows the receiver.
  enum class Look { kWoken, kInterruptPoint, kRegisterRead };
  bool look(Look why);
  bool take_input(bool may_read);
  bool fill_fifo();
  void receive(std::uint8_t byte, std::uint8_t errors);
  void restart_timeout();
  // The transmitter.
  void send_pending();
  int characters_on_line() const;
  bool transmitter_empty_enough(bool completely);
  void schedule_thre_check();
  // The status inputs.
  void look_at_modem_lines();
  void set_status_inputs(sim::StatusLines lines, std::uint8_t reported_changes = 0);
  void schedule_line_poll();
  // The device.
  void apply_line_settings();
  void apply_outputs();
  void device_gone();
  void try_reopen();

  std::uint8_t interrupt_id() const;
  void update_interrupt();

  std::unique_ptr<SerialDevice> device_;
  Scheduler& scheduler_;
  sim::UartModel model_;
  Notice notice_;
  std::function<void()> listener_;

  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t msr_ = 0;
  std::uint8_t scr_ = 0;
  std::uint16_t divisor_ = 12;
  std::uint8_t line_errors_ = 0;
  bool fifo_enabled_ = false;
  int rx_trigger_ = 1;
  bool driver_loop_ = false;
  sim::LineSettings applied_{};
  bool line_applied_ = false;

  // What the device delivered and the register file has not taken into its FIFO yet: the
  // driver's queue, brought over a read at a time.
  std::array<std::uint8_t, 4096> staged_{};
  int staged_head_ = 0;
  int staged_count_ = 0;
  std::uint8_t staged_last_errors_ = 0;  // for the last staged byte
  std::array<RxEntry, 16> rx_{};
  int rx_head_ = 0;
  int rx_count_ = 0;
  std::uint8_t rbr_ = 0;
  bool timeout_pending_ = false;
  Scheduler::EventId timeout_event_ = 0;
  ErrorCounts counts_{};
  bool counts_known_ = false;

  std::array<std::uint8_t, 4096> tx_{};  // taken by THR, not yet by the device
  int tx_head_ = 0;
  int tx_count_ = 0;
  Nanos line_busy_until_ = 0;  // when the last character written has left, by its line time
  bool thre_pending_ = false;
  bool thre_seen_ = true;
  Scheduler::EventId thre_event_ = 0;

  Scheduler::EventId line_poll_event_ = 0;
  Scheduler::EventId reopen_event_ = 0;
  Nanos last_look_ = 0;
  bool looked_ = false;
  unsigned looks_without_clock_ = 0;
  bool gone_ = false;

  bool output_ = false;
};

}  // namespace platform::host
