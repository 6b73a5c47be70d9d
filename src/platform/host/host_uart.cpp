#include "platform/host/host_uart.h"

#include <algorithm>

namespace platform::host {

using namespace sim::uart_reg;

namespace {

// The receive FIFO's character time-out: no character in or out for this many character times.
constexpr Nanos kTimeoutCharacters = 4;
// How often the status inputs are looked at while the modem status interrupt is enabled.
constexpr Nanos kLinePollInterval = 10 * kNanosPerMs;
// How often a device that went away is looked for.
constexpr Nanos kReopenInterval = 1000 * kNanosPerMs;
// A look at the device from a port access comes at most this often; a wait that may have been
// ended by the device looks at once.
constexpr Nanos kLookInterval = kNanosPerMs / 4;
constexpr unsigned kLooksPerClockLook = 8;
// The output queue may hold this much and the holding register still reads empty.
constexpr int kQueueRoom = 16;

std::uint8_t error_bits_between(const ErrorCounts& before, const ErrorCounts& after) {
  return static_cast<std::uint8_t>((after.overrun != before.overrun ? kLsrOe : 0) |
                                   (after.parity != before.parity ? kLsrPe : 0) |
                                   (after.frame != before.frame ? kLsrFe : 0) |
                                   (after.brk != before.brk ? kLsrBi : 0));
}

}  // namespace

HostUart::HostUart(std::unique_ptr<SerialDevice> device, Scheduler& scheduler, sim::UartModel model,
                   Notice notice)
    : device_(std::move(device)), scheduler_(scheduler), model_(model), notice_(std::move(notice)) {
  if (auto counts = device_->error_counts()) {
    counts_ = *counts;
    counts_known_ = true;
  }
  // A master reset: the outputs off, the status inputs as the device has them, no deltas.
  apply_outputs();
  msr_ = static_cast<std::uint8_t>(
      sim::msr_with_inputs(0, device_->modem_lines().value_or(sim::StatusLines{})) & 0xF0);
}

HostUart::~HostUart() {
  for (Scheduler::EventId id : {timeout_event_, thre_event_, line_poll_event_, reopen_event_})
    scheduler_.cancel(id);
}

// --- register accesses ---

std::uint8_t HostUart::read(std::uint16_t offset) {
  if (gone_) return 0xFF;
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbrThr:
      return dlab ? static_cast<std::uint8_t>(divisor_ & 0xFF) : read_rbr();
    case kIer:
      return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case kIirFcr:
      return read_iir();
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr:
      return read_lsr();
    case kMsr:
      return read_msr();
    default:
      return model_ == sim::UartModel::k8250B ? 0xFF : scr_;
  }
}

void HostUart::write(std::uint16_t offset, std::uint8_t value) {
  if (gone_) return;
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbrThr:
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
    case kLsr:
    case kMsr:
      return;
    default:
      if (model_ != sim::UartModel::k8250B) scr_ = value;
      return;
  }
}

// The next staged character enters the FIFO at the next look, not within this read, so that
// the IRQ line falls and rises again for it as it would between two characters.
std::uint8_t HostUart::read_rbr() {
  if (rx_count_ > 0) {
    rbr_ = rx_[rx_head_].byte;
    rx_head_ = (rx_head_ + 1) % static_cast<int>(rx_.size());
    --rx_count_;
    if (rx_count_ > 0) line_errors_ |= rx_[rx_head_].errors;
  }
  timeout_pending_ = false;
  restart_timeout();
  update_interrupt();
  return rbr_;
}

void HostUart::write_thr(std::uint8_t value) {
  thre_pending_ = false;
  thre_seen_ = false;
  const Nanos start = std::max(scheduler_.now(), line_busy_until_);
  line_busy_until_ = start + character_time();
  if (local_loop()) {
    // Nothing leaves the port: a break holds the looped line at spacing.
    if ((lcr_ & kLcrBreak) != 0)
      receive(0, kLsrBi | kLsrFe);
    else
      receive(value, 0);
  } else if (tx_count_ < static_cast<int>(tx_.size())) {
    tx_[(tx_head_ + tx_count_) % tx_.size()] = value;
    ++tx_count_;
    send_pending();
  }
  schedule_thre_check();
  update_interrupt();
}

void HostUart::write_ier(std::uint8_t value) {
  const bool thre_was_enabled = (ier_ & kIerThre) != 0;
  ier_ = value & 0x0F;
  // Enabling the THRE interrupt while the holding register is empty raises it at once.
  if (!thre_was_enabled && (ier_ & kIerThre) != 0 && transmitter_empty_enough(false))
    thre_pending_ = true;
  schedule_line_poll();
  update_interrupt();
}

std::uint8_t HostUart::read_iir() {
  look(Look::kRegisterRead);
  if (gone_) return 0xFF;  // this very look found the device gone
  const std::uint8_t id = interrupt_id();
  if (id == kIirThre) thre_pending_ = false;
  update_interrupt();
  return static_cast<std::uint8_t>(id | sim::iir_fifo_bits(model_, fifo_enabled_));
}

void HostUart::write_fcr(std::uint8_t value) {
  if (model_ == sim::UartModel::k8250B || model_ == sim::UartModel::k16450) return;
  const bool enable = (value & kFcrEnable) != 0;
  if (model_ == sim::UartModel::k16550) {
    fifo_enabled_ = enable;  // only the IIR shows it
    return;
  }
  std::uint8_t resets = value & (kFcrRxReset | kFcrTxReset);
  if (enable != fifo_enabled_) {
    fifo_enabled_ = enable;
    resets = kFcrRxReset | kFcrTxReset;
  } else if (!enable) {
    return;
  }
  if ((resets & kFcrRxReset) != 0) {
    // The driver's queue is the FIFO's continuation: what waits there goes too.
    rx_count_ = 0;
    rx_head_ = 0;
    staged_count_ = 0;
    timeout_pending_ = false;
    device_->discard_input();
    restart_timeout();
  }
  if ((resets & kFcrTxReset) != 0) tx_count_ = 0;
  if (enable) rx_trigger_ = sim::kRxTriggerLevels[value >> 6];
  fill_fifo();
  update_interrupt();
}

void HostUart::write_lcr(std::uint8_t value) {
  const bool break_changed = ((lcr_ ^ value) & kLcrBreak) != 0;
  lcr_ = value;
  if (break_changed && !loop_mode()) device_->set_break((value & kLcrBreak) != 0);
  // The divisor is written in two halves under DLAB: the line changes once DLAB is cleared.
  if ((lcr_ & kLcrDlab) == 0) apply_line_settings();
}

void HostUart::write_mcr(std::uint8_t value) {
  const bool was_looping = loop_mode();
  mcr_ = value & 0x1F;
  if (loop_mode() != was_looping) {
    if (loop_mode()) {
      device_->set_break(false);
      driver_loop_ = device_->set_driver_loop(true);
      device_->take_status_changes();  // the inputs follow the outputs now
    } else {
      if (driver_loop_) device_->set_driver_loop(false);
      driver_loop_ = false;
      device_->set_break((lcr_ & kLcrBreak) != 0);
    }
  }
  apply_outputs();
  if (loop_mode())
    set_status_inputs(sim::StatusLines{(mcr_ & kMcrRts) != 0, (mcr_ & kMcrDtr) != 0,
                                       (mcr_ & kMcrOut1) != 0, (mcr_ & kMcrOut2) != 0});
  else
    look_at_modem_lines();
  update_interrupt();
}

std::uint8_t HostUart::read_lsr() {
  look(Look::kRegisterRead);
  if (gone_) return 0xFF;  // this very look found the device gone
  std::uint8_t value = line_errors_;
  if (rx_count_ > 0) value |= kLsrDr;
  if (transmitter_empty_enough(false)) value |= kLsrThre;
  if (transmitter_empty_enough(true)) value |= kLsrTemt;
  if (fifo_mode())
    for (int i = 0; i < rx_count_; ++i)
      if (rx_[(rx_head_ + i) % rx_.size()].errors != 0) value |= kLsrFifoError;
  line_errors_ = 0;
  update_interrupt();
  return value;
}

std::uint8_t HostUart::read_msr() {
  if (!loop_mode()) look_at_modem_lines();
  const std::uint8_t value = msr_;
  msr_ &= static_cast<std::uint8_t>(~kMsrDeltaBits);
  update_interrupt();
  return value;
}

// --- the receiver ---

bool HostUart::look_at_device(bool woken) {
  return look(woken ? Look::kWoken : Look::kInterruptPoint);
}

bool HostUart::look(Look why) {
  if (gone_) return false;
  // The clock is asked only when a read could follow (nothing staged and no loop); at interrupt
  // points only in every so many looks, since a busy program passes many of them in a
  // character's time. A read of LSR or IIR always asks: a loop polling them must see the byte.
  bool may_read = why == Look::kWoken || !looked_ || staged_count_ > 0 || local_loop();
  if (!may_read && (why == Look::kRegisterRead || ++looks_without_clock_ % kLooksPerClockLook == 0))
    may_read = scheduler_.now() - last_look_ >= kLookInterval;
  // Nothing staged (a read could follow) and nothing to send: this look has nothing to do.
  if (!may_read && tx_count_ == 0) return false;
  const bool took = take_input(may_read);
  if (tx_count_ > 0) send_pending();
  // What the device has to say is told while the program waits, not in the middle of the
  // drawing that comes with its port accesses, which would cover it at once.
  if (why == Look::kWoken && notice_)
    if (std::string text = device_->take_notice(); !text.empty()) notice_(text);
  return took;
}

// Watched only while nothing waits for room in the FIFO: the program must read first.
int HostUart::wake_descriptor() const {
  if (gone_ || local_loop() || staged_count_ > 0) return -1;
  return device_->descriptor();
}

// Brings what arrived at the device into the register file; true when a character entered
// the FIFO.
bool HostUart::take_input(bool may_read) {
  if (gone_) return false;
  if (staged_count_ == 0 && !local_loop() && may_read) {
    last_look_ = scheduler_.now();
    looked_ = true;
    const int count = device_->read(staged_.data(), static_cast<int>(staged_.size()));
    if (count < 0) {
      device_gone();
      return false;
    }
    staged_head_ = 0;
    staged_count_ = count;
    staged_last_errors_ = 0;
    // The driver counts errors, not which character had them: they go with the last one that
    // came, which may be one in the FIFO already when the count comes later than its character
    // (a remote port's notice of the error).
    if ((count > 0 || rx_count_ > 0) && counts_known_) {
      if (auto counts = device_->error_counts()) {
        const std::uint8_t errors = error_bits_between(counts_, *counts);
        counts_ = *counts;
        line_errors_ |= errors & kLsrOe;
        const std::uint8_t character_errors = errors & (kLsrPe | kLsrFe | kLsrBi);
        if (count > 0) {
          staged_last_errors_ = character_errors;
        } else if (character_errors != 0) {
          rx_[(rx_head_ + rx_count_ - 1) % rx_.size()].errors |= character_errors;
          if (rx_count_ == 1) line_errors_ |= character_errors;
        }
      }
    }
  }
  return fill_fifo();
}

bool HostUart::fill_fifo() {
  bool took = false;
  while (staged_count_ > 0 && rx_count_ < rx_capacity()) {
    const std::uint8_t byte = staged_[staged_head_];
    staged_head_ = (staged_head_ + 1) % static_cast<int>(staged_.size());
    --staged_count_;
    receive(byte, staged_count_ == 0 ? staged_last_errors_ : 0);
    took = true;
  }
  return took;
}

void HostUart::receive(std::uint8_t byte, std::uint8_t errors) {
  if (rx_count_ == rx_capacity()) {
    line_errors_ |= kLsrOe;  // only the loop can overrun: the driver's queue waits for room
    if (!fifo_mode()) rx_[rx_head_] = RxEntry{byte, errors};
  } else {
    rx_[(rx_head_ + rx_count_) % rx_.size()] = RxEntry{byte, errors};
    ++rx_count_;
    if (rx_count_ == 1) line_errors_ |= errors;
  }
  restart_timeout();
  update_interrupt();
}

void HostUart::restart_timeout() {
  scheduler_.cancel(timeout_event_);
  timeout_event_ = 0;
  if (!fifo_mode() || rx_count_ == 0 || timeout_pending_) return;
  timeout_event_ = scheduler_.schedule_after(kTimeoutCharacters * character_time(), [this] {
    timeout_event_ = 0;
    timeout_pending_ = true;
    update_interrupt();
  });
}

// --- the transmitter ---

void HostUart::send_pending() {
  while (tx_count_ > 0 && !gone_) {
    const int run = std::min(tx_count_, static_cast<int>(tx_.size()) - tx_head_);
    const int taken = device_->write(tx_.data() + tx_head_, run);
    if (taken < 0) {
      device_gone();
      return;
    }
    if (taken == 0) return;
    tx_head_ = (tx_head_ + taken) % static_cast<int>(tx_.size());
    tx_count_ -= taken;
  }
}

// Characters written and not yet gone by their line time, the one being sent included.
int HostUart::characters_on_line() const {
  const Nanos now = scheduler_.now();
  if (line_busy_until_ <= now) return 0;
  const Nanos each = std::max<Nanos>(1, character_time());
  return static_cast<int>((line_busy_until_ - now + each - 1) / each);
}

// THRE (`completely` false): at most the character in the shift register is left; TEMT: none,
// and the device's own queue has drained. The device is asked only when the line time says
// that it should be done.
bool HostUart::transmitter_empty_enough(bool completely) {
  if (local_loop()) return characters_on_line() <= (completely ? 0 : 1);
  if (tx_count_ > 0 || characters_on_line() > (completely ? 0 : 1)) return false;
  const int waiting = device_->output_waiting();
  if (waiting < 0) return true;  // the driver cannot tell: the line time has passed
  return completely ? waiting == 0 : waiting < kQueueRoom;
}

// The THRE interrupt comes when the holding register empties: looked at when the line time
// says so, and again a character later while the device is still sending.
void HostUart::schedule_thre_check() {
  scheduler_.cancel(thre_event_);
  const Nanos each = character_time();
  const Nanos due = line_busy_until_ > each ? line_busy_until_ - each : 0;
  thre_event_ = scheduler_.schedule_at(std::max(due, scheduler_.now()), [this] {
    thre_event_ = 0;
    if (gone_ || thre_seen_) return;
    send_pending();
    if (transmitter_empty_enough(false)) {
      thre_seen_ = true;
      thre_pending_ = true;
      update_interrupt();
    } else {
      line_busy_until_ = std::max(line_busy_until_, scheduler_.now());
      thre_event_ = scheduler_.schedule_after(character_time(), [this] {
        thre_event_ = 0;
        schedule_thre_check();
      });
    }
  });
}

// --- the status inputs ---

void HostUart::look_at_modem_lines() {
  if (gone_ || loop_mode()) return;
  const sim::StatusLines lines = device_->modem_lines().value_or(sim::StatusLines{});
  set_status_inputs(lines, device_->take_status_changes());
}

void HostUart::set_status_inputs(sim::StatusLines lines, std::uint8_t reported_changes) {
  msr_ = static_cast<std::uint8_t>(sim::msr_with_inputs(msr_, lines) |
                                   (reported_changes & kMsrDeltaBits));
  update_interrupt();
}

// A change of the status inputs is seen only when looked for: while the program wants the modem
// status interrupt, every few milliseconds.
void HostUart::schedule_line_poll() {
  const bool wanted = (ier_ & kIerModemStatus) != 0 && !gone_;
  if (!wanted) {
    scheduler_.cancel(line_poll_event_);
    line_poll_event_ = 0;
    return;
  }
  if (line_poll_event_ != 0) return;
  line_poll_event_ = scheduler_.schedule_after(kLinePollInterval, [this] {
    line_poll_event_ = 0;
    look_at_modem_lines();
    schedule_line_poll();
  });
}

// --- the device ---

void HostUart::apply_line_settings() {
  const sim::LineSettings settings = line_settings();
  if (line_applied_ && settings == applied_) return;
  if (divisor_ == 0) return;  // no speed at all: the line stays as it was
  applied_ = settings;
  line_applied_ = true;
  device_->apply_line(settings);
}

void HostUart::apply_outputs() {
  const bool looping = loop_mode();
  device_->set_outputs(!looping && (mcr_ & kMcrDtr) != 0, !looping && (mcr_ & kMcrRts) != 0);
}

void HostUart::device_gone() {
  if (gone_) return;
  gone_ = true;
  rx_count_ = 0;
  staged_count_ = 0;
  timeout_pending_ = false;  // its characters went with the device
  tx_count_ = 0;
  output_ = false;
  for (Scheduler::EventId* id : {&timeout_event_, &thre_event_, &line_poll_event_}) {
    scheduler_.cancel(*id);
    *id = 0;
  }
  if (notice_) notice_(device_->gone_text() + ": the port reads as if no UART were there");
  if (listener_) listener_();
  reopen_event_ = scheduler_.schedule_after(kReopenInterval, [this] { try_reopen(); });
}

void HostUart::try_reopen() {
  reopen_event_ = 0;
  if (!device_->reopen()) {
    reopen_event_ = scheduler_.schedule_after(kReopenInterval, [this] { try_reopen(); });
    return;
  }
  gone_ = false;
  if (auto counts = device_->error_counts()) counts_ = *counts;
  // Opened again with the settings this register file holds.
  line_applied_ = false;
  apply_line_settings();
  if (loop_mode()) driver_loop_ = device_->set_driver_loop(true);
  apply_outputs();
  if (!loop_mode()) device_->set_break((lcr_ & kLcrBreak) != 0);
  look_at_modem_lines();
  schedule_line_poll();
  if (notice_) notice_(device_->back_text());
  update_interrupt();
}

// --- the interrupt ---

std::uint8_t HostUart::interrupt_id() const {
  return sim::interrupt_id_of(sim::InterruptSources{ier_, line_errors_, msr_, rx_count_,
                                                    fifo_mode(), rx_trigger_, timeout_pending_,
                                                    thre_pending_});
}

void HostUart::update_interrupt() {
  const bool output =
      !gone_ && interrupt_id() != kIirNone && (mcr_ & kMcrOut2) != 0 && !loop_mode();
  if (output == output_) return;
  output_ = output;
  if (listener_) listener_();
}

}  // namespace platform::host
