// The 8250-family UARTs of the simulated PC, one class for the four data sheets:
//   8250-B   no scratch register (reads of +7 give 0xFF), no FIFO
//   16450    scratch register, no FIFO: FCR writes are ignored, IIR bits 7-6 read 0
//   16550    enabling the FIFO sets IIR bit 7 (bit 6 stays clear) but the FIFO does not
//            work: the chip goes on as a 16450
//   16550A   16-byte receive and transmit FIFOs, trigger levels 1/4/8/14, FIFO resets,
//            IIR bits 7-6 set while enabled, character time-out indication
//
// The register file is the data sheet's: RBR/THR, IER, IIR/FCR, LCR, MCR, LSR, MSR, SCR and
// the divisor latch (offsets 0 and 1 while LCR's DLAB is set). The clock is 1.8432 MHz, so the
// speed is 115200 / divisor bit/s. Characters take their real time on the line; the
// transmitter hands each finished character to the device on the cable, and characters from
// the cable arrive at the end of their own character time.
//
// The interrupt output reaches the PC's IRQ line only through the OUT2 gate, and never in loop
// mode, where the data sheet forces the OUT1 and OUT2 pins inactive.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/scheduler.h"
#include "platform/sim/bus_uart.h"
#include "platform/sim/cable.h"

namespace platform::sim {

enum class UartModel { k8250B, k16450, k16550, k16550A };

// Faults of a UART, so that every diagnosis of the program can be seen.
struct UartFaults {
  std::uint8_t lsr_stuck_on = 0;   // LSR bits that always read 1
  std::uint8_t lsr_stuck_off = 0;  // LSR bits that always read 0
  bool lcr_reads_fixed = false;    // after any write, LCR reads `lcr_reads` (it still works)
  std::uint8_t lcr_reads = 0;
  bool interrupt_dead = false;  // the interrupt output never reaches the IRQ line
};

// Register offsets and bits, by their data sheet names.
namespace uart_reg {
inline constexpr std::uint16_t kRbrThr = 0, kIer = 1, kIirFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                               kMsr = 6, kScr = 7;
inline constexpr std::uint8_t kIerRda = 0x01, kIerThre = 0x02, kIerLineStatus = 0x04,
                              kIerModemStatus = 0x08;
inline constexpr std::uint8_t kLcrDlab = 0x80, kLcrBreak = 0x40;
inline constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08,
                              kMcrLoop = 0x10;
inline constexpr std::uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrPe = 0x04, kLsrFe = 0x08,
                              kLsrBi = 0x10, kLsrThre = 0x20, kLsrTemt = 0x40, kLsrFifoError = 0x80;
inline constexpr std::uint8_t kMsrDcts = 0x01, kMsrDdsr = 0x02, kMsrTeri = 0x04, kMsrDdcd = 0x08,
                              kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
inline constexpr std::uint8_t kLineErrorBits = kLsrOe | kLsrPe | kLsrFe | kLsrBi;
inline constexpr std::uint8_t kMsrDeltaBits = kMsrDcts | kMsrDdsr | kMsrTeri | kMsrDdcd;
inline constexpr std::uint8_t kIirNone = 0x01, kIirModemStatus = 0x00, kIirThre = 0x02,
                              kIirRda = 0x04, kIirLineStatus = 0x06, kIirTimeout = 0x0C;
inline constexpr std::uint8_t kFcrEnable = 0x01, kFcrRxReset = 0x02, kFcrTxReset = 0x04;
}  // namespace uart_reg

inline constexpr std::uint32_t kUartClockBaud = 115200;  // 1.8432 MHz / 16

// The speed and frame that a line control register and a divisor latch select.
LineSettings line_settings_of(std::uint8_t lcr, std::uint16_t divisor);

// What decides the interrupt identification of an 8250-family register file.
struct InterruptSources {
  std::uint8_t ier = 0;
  std::uint8_t line_errors = 0;  // OE, PE, FE, BI until LSR is read
  std::uint8_t msr = 0;
  int rx_count = 0;
  bool fifo_mode = false;
  int rx_trigger = 1;
  bool timeout_pending = false;
  bool thre_pending = false;
};
// IIR bits 3-0 by the data sheet's priorities: line status, received data (or the FIFO
// time-out), THRE, modem status.
std::uint8_t interrupt_id_of(const InterruptSources& sources);
// IIR bits 7-6: both set while a 16550A's FIFOs are enabled, bit 7 alone on a 16550.
std::uint8_t iir_fifo_bits(UartModel model, bool fifo_enabled);
// The MSR once the status inputs are `lines`: the delta bits mark what changed since `msr`
// (RI on its trailing edge) and keep those not read yet.
std::uint8_t msr_with_inputs(std::uint8_t msr, StatusLines lines);
// The FCR's receive trigger levels by its bits 7-6.
inline constexpr std::array<int, 4> kRxTriggerLevels = {1, 4, 8, 14};

class Uart final : public BusUart, public UartEnd {
 public:
  Uart(UartModel model, Scheduler& scheduler, UartFaults faults = {});
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // Plugs the device into the cable (it may stay unplugged: then nothing is attached).
  void attach(CableDevice& device);
  void on_interrupt_change(std::function<void()> listener) override {
    listener_ = std::move(listener);
  }
  // An interrupt pending, OUT2 set, not in loop mode, and not dead.
  bool interrupt_output() const override { return output_; }

  // Register accesses by offset 0 to 7 from the base address.
  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

  // The cable's end.
  void send_to_uart(std::uint8_t byte, const LineSettings& settings) override;
  void echo_to_uart(std::uint8_t byte, const LineSettings& settings) override;
  void set_status_lines(StatusLines lines) override;
  Scheduler& scheduler() override { return scheduler_; }

  // The frame and speed that LCR and the divisor latch select now.
  LineSettings line_settings() const;
  UartModel model() const { return model_; }

 private:
  struct RxEntry {
    std::uint8_t byte;
    std::uint8_t errors;  // LSR's PE, FE and BI for this character
  };
  struct Incoming {
    std::uint8_t byte;
    LineSettings settings;
    Nanos arrival;
  };

  // One function per register access.
  std::uint8_t read_rbr();
  void write_thr(std::uint8_t value);
  std::uint8_t read_ier() const { return ier_; }
  void write_ier(std::uint8_t value);
  std::uint8_t read_iir();
  void write_fcr(std::uint8_t value);
  std::uint8_t read_lcr() const;
  void write_lcr(std::uint8_t value);
  std::uint8_t read_mcr() const { return mcr_; }
  void write_mcr(std::uint8_t value);
  std::uint8_t read_lsr();
  std::uint8_t read_msr();
  std::uint8_t read_scr() const;
  void write_scr(std::uint8_t value);

  bool fifo_mode() const { return model_ == UartModel::k16550A && fifo_enabled_; }
  int rx_capacity() const { return fifo_mode() ? 16 : 1; }
  int tx_capacity() const { return fifo_mode() ? 16 : 1; }
  bool loop_mode() const { return (mcr_ & uart_reg::kMcrLoop) != 0; }
  std::uint8_t lsr_value() const;
  std::uint8_t interrupt_id() const;

  // The receiver.
  void receive(std::uint8_t byte, std::uint8_t errors);
  void latch_top_errors();
  void clear_rx_fifo();
  void restart_timeout();
  void deliver_next_incoming();
  void schedule_incoming();
  // The transmitter.
  void load_shift_register();
  void finish_character();
  // The modem status inputs (from the cable, or from MCR in loop mode).
  void set_msr_inputs(StatusLines lines);
  StatusLines loop_status() const;
  void update_control_lines();
  // Recomputes the interrupt state after every change.
  void update_interrupt();

  UartModel model_;
  Scheduler& scheduler_;
  UartFaults faults_;
  CableDevice* device_ = nullptr;
  std::function<void()> listener_;

  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t msr_ = 0;
  std::uint8_t scr_ = 0;
  std::uint16_t divisor_ = 12;    // the latch is not reset; 9600 bit/s until the BIOS sets it
  std::uint8_t line_errors_ = 0;  // OE, PE, FE, BI until LSR is read
  bool lcr_written_ = false;
  bool fifo_enabled_ = false;  // FCR bit 0 (16550 and 16550A)
  int rx_trigger_ = 1;

  std::array<RxEntry, 16> rx_{};
  int rx_head_ = 0;
  int rx_count_ = 0;
  std::uint8_t rbr_ = 0;  // what a read of an empty receiver gives: the last character
  bool timeout_pending_ = false;
  Scheduler::EventId timeout_event_ = 0;

  std::array<std::uint8_t, 16> tx_{};
  int tx_head_ = 0;
  int tx_count_ = 0;
  bool shifting_ = false;
  std::uint8_t shift_byte_ = 0;
  LineSettings shift_settings_{};
  Scheduler::EventId shift_event_ = 0;
  bool thre_pending_ = false;

  StatusLines cable_status_{};
  ControlLines control_lines_{};
  std::deque<Incoming> incoming_;
  Nanos cable_busy_until_ = 0;
  Scheduler::EventId incoming_event_ = 0;

  bool output_ = false;
};

}  // namespace platform::sim
