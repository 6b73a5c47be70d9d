/*
 * Simulates one 8250-family UART's register file and its serial timing on the shared scheduler.
 * Register accesses change the receive and transmit rings, the latched line errors and the MSR,
 * and each change ends in update_interrupt, which calls the PC's listener only when the output
 * flips. A written byte moves from the THR or FIFO into a shift register; one character time later
 * a scheduler event hands it to the cable device, or to this UART's own receiver in loop mode.
 * Bytes from the cable are queued one after another by arrival time and then checked against this
 * UART's settings. A time-out event flags a FIFO left below its trigger level. The destructor
 * cancels the three events because their callbacks capture this.
 */
#include "platform/sim/uart.h"

#include <algorithm>

namespace platform::sim {

using namespace uart_reg;

namespace {

// The receive FIFO's character time-out: no character in or out for this many character times.
constexpr Nanos kTimeoutCharacters = 4;

std::uint8_t status_bits(StatusLines lines) {
  return static_cast<std::uint8_t>((lines.cts ? kMsrCts : 0) | (lines.dsr ? kMsrDsr : 0) |
                                   (lines.ri ? kMsrRi : 0) | (lines.dcd ? kMsrDcd : 0));
}

}  // namespace

// The checks run in descending priority and the first match wins: for example, with IER 0x0F, a
// pending overrun and three bytes queued, the result is line status (0x06) and the data waits.
std::uint8_t interrupt_id_of(const InterruptSources& in) {
  if ((in.ier & kIerLineStatus) != 0 && (in.line_errors & kLineErrorBits) != 0)
    return kIirLineStatus;
  if ((in.ier & kIerRda) != 0) {
    // In FIFO mode, data counts only at the trigger level; with trigger 4 and three bytes there is
    // no RDA, only the time-out once it fires. Without a FIFO, one byte is enough.
    if (in.fifo_mode ? in.rx_count >= in.rx_trigger : in.rx_count > 0) return kIirRda;
    if (in.fifo_mode && in.timeout_pending) return kIirTimeout;
  }
  if ((in.ier & kIerThre) != 0 && in.thre_pending) return kIirThre;
  if ((in.ier & kIerModemStatus) != 0 && (in.msr & kMsrDeltaBits) != 0) return kIirModemStatus;
  return kIirNone;
}

std::uint8_t iir_fifo_bits(UartModel model, bool fifo_enabled) {
  if (!fifo_enabled) return 0;
  if (model == UartModel::k16550A) return 0xC0;
  if (model == UartModel::k16550) return 0x80;
  return 0;
}

std::uint8_t msr_with_inputs(std::uint8_t msr, StatusLines lines) {
  const std::uint8_t now = status_bits(lines);
  // The upper nibble holds the previous line states. Deltas already set stay set until MSR is
  // read: for example, msr 0x50 with only CTS now high gives 0x14.
  const std::uint8_t before = msr & 0xF0;
  const std::uint8_t changed = now ^ before;
  std::uint8_t deltas = msr & kMsrDeltaBits;
  if ((changed & kMsrCts) != 0) deltas |= kMsrDcts;
  if ((changed & kMsrDsr) != 0) deltas |= kMsrDdsr;
  if ((changed & kMsrDcd) != 0) deltas |= kMsrDdcd;
  if ((before & kMsrRi) != 0 && (now & kMsrRi) == 0) deltas |= kMsrTeri;  // trailing edge
  return static_cast<std::uint8_t>(now | deltas);
}

Uart::Uart(UartModel model, Scheduler& scheduler, UartFaults faults)
    : model_(model), scheduler_(scheduler), faults_(faults) {}

Uart::~Uart() {
  scheduler_.cancel(timeout_event_);
  scheduler_.cancel(shift_event_);
  scheduler_.cancel(incoming_event_);
}

void Uart::attach(CableDevice& device) {
  device_ = &device;
  // The device's connect may call set_status_lines, which records deltas against the zero MSR; the
  // next line discards them.
  device.connect(*this);
  msr_ &= 0xF0;  // a master reset clears the deltas; the lines are as the device set them
  update_interrupt();
}

LineSettings line_settings_of(std::uint8_t lcr, std::uint16_t divisor) {
  LineSettings settings;
  // A zero divisor counts as 65536, so nothing divides by zero: divisor 12 gives 9600 bit/s and
  // divisor 0 gives 1 bit/s.
  settings.baud = kUartClockBaud / (divisor == 0 ? 0x10000u : divisor);
  // LCR bits 1-0 give 5 to 8 data bits.
  settings.data_bits = static_cast<std::uint8_t>(5 + (lcr & 0x03));
  settings.stop_bits = (lcr & 0x04) != 0 ? 2 : 1;
  if ((lcr & 0x08) == 0) {
    settings.parity = 'N';
  } else {
    const bool even = (lcr & 0x10) != 0;
    const bool stick = (lcr & 0x20) != 0;
    // With stick parity, bit 4 set selects 'S' and clear selects 'M'.
    settings.parity = stick ? (even ? 'S' : 'M') : (even ? 'E' : 'O');
  }
  return settings;
}

LineSettings Uart::line_settings() const {
  return line_settings_of(lcr_, divisor_);
}

// --- register accesses ---

std::uint8_t Uart::read(std::uint16_t offset) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  // Only the low three bits of the offset choose the register. DLAB redirects offsets 0 and 1
  // alone.
  switch (offset & 7) {
    case kRbrThr:
      return dlab ? static_cast<std::uint8_t>(divisor_ & 0xFF) : read_rbr();
    case kIer:
      return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : read_ier();
    case kIirFcr:
      return read_iir();
    case kLcr:
      return read_lcr();
    case kMcr:
      return read_mcr();
    case kLsr:
      return read_lsr();
    case kMsr:
      return read_msr();
    default:
      return read_scr();
  }
}

void Uart::write(std::uint16_t offset, std::uint8_t value) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbrThr:
      // Each half of the latch is written on its own, and the other byte is kept.
      if (dlab)
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      else
        write_thr(value);
      return;
    case kIer:
      if (dlab)
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      else
        write_ier(value);
      return;
    case kIirFcr:
      write_fcr(value);
      return;
    case kLcr:
      write_lcr(value);
      return;
    case kMcr:
      write_mcr(value);
      return;
    case kLsr:  // factory test only
    case kMsr:
      return;
    default:
      write_scr(value);
      return;
  }
}

std::uint8_t Uart::read_rbr() {
  // On an empty receiver the read gives the last character again; either way it clears a flagged
  // time-out and restarts the timer.
  if (rx_count_ > 0) {
    rbr_ = rx_[rx_head_].byte;
    rx_head_ = (rx_head_ + 1) % static_cast<int>(rx_.size());
    --rx_count_;
    // The next character's errors become visible in LSR once it reaches the top.
    latch_top_errors();
  }
  timeout_pending_ = false;
  restart_timeout();
  update_interrupt();
  return rbr_;
}

void Uart::write_thr(std::uint8_t value) {
  if (tx_count_ < tx_capacity()) {
    tx_[(tx_head_ + tx_count_) % tx_.size()] = value;
    ++tx_count_;
  } else if (!fifo_mode()) {
    tx_[tx_head_] = value;  // a full THR is overwritten; a full FIFO loses the write
  }
  // THRE clears at once, but moving this byte into an idle shifter sets it again: a single write
  // to an idle 16450 leaves THRE pending.
  thre_pending_ = false;
  load_shift_register();
  update_interrupt();
}

void Uart::write_ier(std::uint8_t value) {
  const bool thre_was_enabled = (ier_ & kIerThre) != 0;
  // Only bits 3-0 are kept, so the upper bits read back as 0.
  ier_ = value & 0x0F;
  // Enabling the THRE interrupt while the holding register is empty raises it at once.
  if (!thre_was_enabled && (ier_ & kIerThre) != 0 && tx_count_ == 0) thre_pending_ = true;
  update_interrupt();
}

std::uint8_t Uart::read_iir() {
  const std::uint8_t id = interrupt_id();
  // Reading IIR acknowledges THRE only when THRE is the identified source; a THRE hidden behind a
  // higher-priority source stays pending.
  if (id == kIirThre) thre_pending_ = false;
  update_interrupt();
  return static_cast<std::uint8_t>(id | iir_fifo_bits(model_, fifo_enabled_));
}

void Uart::write_fcr(std::uint8_t value) {
  if (model_ == UartModel::k8250B || model_ == UartModel::k16450) return;
  const bool enable = (value & kFcrEnable) != 0;
  // The 16550 records FCR0 only for the IIR bits; fifo_mode stays false for it.
  if (model_ == UartModel::k16550) {
    fifo_enabled_ = enable;  // only the IIR shows it
    return;
  }
  std::uint8_t resets = value & (kFcrRxReset | kFcrTxReset);
  if (enable != fifo_enabled_) {  // changing FCR0 clears both FIFOs
    fifo_enabled_ = enable;
    resets = kFcrRxReset | kFcrTxReset;
  } else if (!enable) {
    return;  // the other bits are programmed only together with FCR0
  }
  if ((resets & kFcrRxReset) != 0) clear_rx_fifo();
  // A transmit reset empties the holding FIFO but not the shift register, and it raises THRE only
  // when bytes were dropped.
  if ((resets & kFcrTxReset) != 0 && tx_count_ > 0) {
    tx_count_ = 0;
    tx_head_ = 0;
    thre_pending_ = true;
  }
  // Bits 7-6 select the trigger level: FCR 0xC1 gives 14.
  if (enable) rx_trigger_ = kRxTriggerLevels[value >> 6];
  update_interrupt();
}

std::uint8_t Uart::read_lcr() const {
  // The fault starts with the first write, so reads before any write still show the real register.
  return faults_.lcr_reads_fixed && lcr_written_ ? faults_.lcr_reads : lcr_;
}

void Uart::write_lcr(std::uint8_t value) {
  lcr_ = value;
  lcr_written_ = true;
}

void Uart::write_mcr(std::uint8_t value) {
  mcr_ = value & 0x1F;
  // Switching loop mode swaps the MSR inputs between MCR's own outputs and the last lines from the
  // cable, and records deltas for any difference.
  set_msr_inputs(loop_mode() ? loop_status() : cable_status_);
  update_control_lines();
  update_interrupt();
}

std::uint8_t Uart::read_lsr() {
  const std::uint8_t value = lsr_value();
  line_errors_ = 0;
  update_interrupt();
  // The stuck bits touch only the returned value, so the interrupt logic still sees the true line
  // errors.
  return static_cast<std::uint8_t>((value | faults_.lsr_stuck_on) & ~faults_.lsr_stuck_off);
}

std::uint8_t Uart::read_msr() {
  const std::uint8_t value = msr_;
  // The deltas are reported once, so this read can end a modem-status interrupt.
  msr_ &= static_cast<std::uint8_t>(~kMsrDeltaBits);
  update_interrupt();
  return value;
}

std::uint8_t Uart::read_scr() const {
  return model_ == UartModel::k8250B ? 0xFF : scr_;
}

void Uart::write_scr(std::uint8_t value) {
  if (model_ != UartModel::k8250B) scr_ = value;
}

std::uint8_t Uart::lsr_value() const {
  std::uint8_t value = line_errors_;
  if (rx_count_ > 0) value |= kLsrDr;
  if (tx_count_ == 0) value |= kLsrThre;
  // TEMT also needs an idle shifter: right after a single write, THRE is set while TEMT stays
  // clear for one character time.
  if (tx_count_ == 0 && !shifting_) value |= kLsrTemt;
  // Bit 7 is set while any queued character carries an error, not only the top one.
  if (fifo_mode())
    for (int i = 0; i < rx_count_; ++i)
      if (rx_[(rx_head_ + i) % rx_.size()].errors != 0) value |= kLsrFifoError;
  return value;
}

std::uint8_t Uart::interrupt_id() const {
  return interrupt_id_of(InterruptSources{ier_, line_errors_, msr_, rx_count_, fifo_mode(),
                                          rx_trigger_, timeout_pending_, thre_pending_});
}

// --- the receiver ---

void Uart::receive(std::uint8_t byte, std::uint8_t errors) {
  if (rx_count_ == rx_capacity()) {
    line_errors_ |= kLsrOe;
    if (fifo_mode()) {  // the character in the shift register is lost
      update_interrupt();
      return;
    }
    rx_[rx_head_] = RxEntry{byte, errors};  // the new character replaces the unread one
  } else {
    rx_[(rx_head_ + rx_count_) % rx_.size()] = RxEntry{byte, errors};
    ++rx_count_;
  }
  // A character that lands in an empty receiver is at the top at once; later ones latch their
  // errors when read_rbr advances to them.
  if (rx_count_ == 1) latch_top_errors();
  // A time-out that has already fired stays flagged until a read; otherwise each arrival pushes
  // the time-out back.
  if (!timeout_pending_) restart_timeout();
  update_interrupt();
}

// A character's errors show in LSR when it reaches the top of the FIFO (at once without one).
void Uart::latch_top_errors() {
  if (rx_count_ > 0) line_errors_ |= rx_[rx_head_].errors;
}

void Uart::clear_rx_fifo() {
  rx_count_ = 0;
  rx_head_ = 0;
  timeout_pending_ = false;
  restart_timeout();
}

void Uart::restart_timeout() {
  scheduler_.cancel(timeout_event_);
  timeout_event_ = 0;
  // The timer runs only in FIFO mode, with data waiting and no time-out already flagged.
  if (!fifo_mode() || rx_count_ == 0 || timeout_pending_) return;
  // It uses the settings in force at the restart, so a later change of speed does not move a
  // running timer.
  const Nanos after = kTimeoutCharacters * line_settings().character_time();
  timeout_event_ = scheduler_.schedule_after(after, [this] {
    timeout_event_ = 0;
    timeout_pending_ = true;
    update_interrupt();
  });
}

void Uart::send_to_uart(std::uint8_t byte, const LineSettings& settings) {
  // Characters on the cable cannot overlap: each starts at the later of now and the moment the
  // wire frees, so two bytes of 1 ms sent at t=0 arrive at 1 ms and 2 ms.
  const Nanos start = std::max(scheduler_.now(), cable_busy_until_);
  cable_busy_until_ = start + settings.character_time();
  incoming_.push_back(Incoming{byte, settings, cable_busy_until_});
  // Only a character entering an empty queue schedules an event, and deliver_next_incoming chains
  // the rest, so at most one arrival event is pending.
  if (incoming_.size() == 1) schedule_incoming();
}

void Uart::schedule_incoming() {
  incoming_event_ =
      scheduler_.schedule_at(incoming_.front().arrival, [this] { deliver_next_incoming(); });
}

void Uart::deliver_next_incoming() {
  incoming_event_ = 0;
  const Incoming character = incoming_.front();
  incoming_.pop_front();
  if (!incoming_.empty()) schedule_incoming();
  echo_to_uart(character.byte, character.settings);
}

void Uart::echo_to_uart(std::uint8_t byte, const LineSettings& settings) {
  if (loop_mode()) return;  // the receiver's serial input is disconnected from the cable
  // receive_character compares the sender's settings with this UART's own; it may drop the byte or
  // flag parity and framing errors.
  const ReceivedCharacter received = receive_character(byte, settings, line_settings());
  if (!received.received) return;
  receive(received.byte, static_cast<std::uint8_t>((received.parity_error ? kLsrPe : 0) |
                                                   (received.framing_error ? kLsrFe : 0)));
}

// --- the transmitter ---

void Uart::load_shift_register() {
  if (shifting_ || tx_count_ == 0) return;
  shift_byte_ = tx_[tx_head_];
  tx_head_ = (tx_head_ + 1) % static_cast<int>(tx_.size());
  --tx_count_;
  shifting_ = true;
  // The settings are taken when the byte enters the shifter, so an LCR or divisor change during
  // the character does not affect it.
  shift_settings_ = line_settings();
  shift_event_ =
      scheduler_.schedule_after(shift_settings_.character_time(), [this] { finish_character(); });
  // THRE rises when the last held byte enters the shifter, one character time before TEMT.
  if (tx_count_ == 0) thre_pending_ = true;
}

void Uart::finish_character() {
  shift_event_ = 0;
  shifting_ = false;
  const std::uint8_t byte = shift_byte_;
  const LineSettings settings = shift_settings_;
  // The break bit is sampled at the end of the character.
  const bool breaking = (lcr_ & kLcrBreak) != 0;
  // The next held byte starts at once, back to back with this one, before this one is delivered.
  load_shift_register();
  if (loop_mode()) {
    // The receiver gets the transmitter's output; a set break holds it at spacing.
    if (breaking)
      receive(0, kLsrBi | kLsrFe);
    else
      receive(byte, 0);
  } else if (device_ != nullptr && !breaking) {
    device_->receive_from_uart(byte, settings);
  }
  update_interrupt();
}

// --- modem status and control ---

StatusLines Uart::loop_status() const {
  return StatusLines{(mcr_ & kMcrRts) != 0, (mcr_ & kMcrDtr) != 0, (mcr_ & kMcrOut1) != 0,
                     (mcr_ & kMcrOut2) != 0};
}

void Uart::set_status_lines(StatusLines lines) {
  cable_status_ = lines;
  // The cable's lines are always stored but reach MSR only outside loop mode; write_mcr applies
  // them when loop mode ends.
  if (!loop_mode()) set_msr_inputs(lines);
}

void Uart::set_msr_inputs(StatusLines lines) {
  msr_ = msr_with_inputs(msr_, lines);
  update_interrupt();
}

void Uart::update_control_lines() {
  // In loop mode the cable device sees ControlLines{} instead of DTR and RTS.
  const ControlLines lines =
      loop_mode() ? ControlLines{} : ControlLines{(mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0};
  // A callback happens only when DTR or RTS as seen on the cable changes, so MCR writes that touch
  // only OUT1 or OUT2 do not reach the device.
  if (lines == control_lines_) return;
  control_lines_ = lines;
  if (device_ != nullptr) device_->control_lines_changed(lines);
}

void Uart::update_interrupt() {
  const bool output = interrupt_id() != kIirNone && (mcr_ & kMcrOut2) != 0 && !loop_mode() &&
                      !faults_.interrupt_dead;
  // The listener fires only when the output flips, so the PC recomputes the IRQ line once per edge
  // and not on every register access.
  if (output == output_) return;
  output_ = output;
  if (listener_) listener_();
}

}  // namespace platform::sim
