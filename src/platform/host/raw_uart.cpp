#include "platform/host/raw_uart.h"

#include <algorithm>
#include <cstdio>

#include "platform/sim/uart.h"

namespace platform::host {

using namespace sim::uart_reg;

namespace {

// How often the chip is looked at while the program waits with its receive interrupt on.
constexpr Nanos kPollInterval = kNanosPerMs;
// After a character came in more may follow at the line's pace: for this long the chip is
// looked at every half character time (within these bounds), so that a receiver without a FIFO
// is read before the next character overruns it.
constexpr Nanos kQuickPollPeriod = 100 * kNanosPerMs;
constexpr Nanos kQuickPollShortest = kNanosPerMs / 10;
// Looks that come together (a poll, the interrupt point after it, the end of a wait) are one
// look, unless the program reached the chip in between.
constexpr Nanos kLookSpacing = kNanosPerMs / 20;

bool is_receive_interrupt(std::uint8_t iir) {
  const std::uint8_t id = iir & 0x0F;
  return id == kIirRda || id == kIirTimeout;
}

}  // namespace

RawUart::RawUart(PortIo& io, std::uint16_t base, Scheduler& scheduler, std::string name,
                 Refusal refusal, Notice notice)
    : io_(io),
      base_(base),
      scheduler_(scheduler),
      name_(std::move(name)),
      refusal_(std::move(refusal)),
      notice_(std::move(notice)) {}

RawUart::~RawUart() {
  scheduler_.cancel(poll_event_);
  restore();
}

// --- the first access ---

bool RawUart::reachable() {
  if (state_ == State::kUntouched) touch();
  return state_ == State::kPresent || state_ == State::kAbsent;
}

void RawUart::touch() {
  if (refusal_) {
    if (const std::string why = refusal_(); !why.empty()) {
      state_ = State::kRefused;
      if (notice_) notice_(why);
      return;
    }
  }
  if (!io_.grant(base_, 8)) {
    state_ = State::kRefused;
    char text[80];
    std::snprintf(text, sizeof text, "The kernel gave no access to the ports at %X: left alone",
                  base_);
    if (notice_) notice_(text);
    return;
  }
  const std::uint8_t lcr = io_.in(port(kLcr));
  const std::uint8_t iir = look_at_iir();
  if (lcr == 0xFF && iir == 0xFF) {
    state_ = State::kAbsent;  // an empty bus: nothing to note, nothing to put back
    return;
  }
  note_settings(lcr, iir);
  state_ = State::kPresent;
  schedule_poll();
}

// The registers whose reads change nothing, the divisor latch with DLAB set for a moment.
void RawUart::note_settings(std::uint8_t lcr, std::uint8_t iir) {
  found_.lcr = lcr;
  found_.fifo = (iir & 0x80) != 0;
  io_.out(port(kLcr), lcr | kLcrDlab);
  found_.dll = io_.in(port(kRbrThr));
  found_.dlm = io_.in(port(kIer));
  io_.out(port(kLcr), lcr & ~kLcrDlab);
  found_.ier = io_.in(port(kIer));
  if ((lcr & kLcrDlab) != 0) io_.out(port(kLcr), lcr);
  found_.mcr = io_.in(port(kMcr));
  found_.scr = io_.in(port(kScr));
  lcr_ = lcr;
  ier_ = found_.ier & 0x0F;
  mcr_ = found_.mcr & 0x1F;
  divisor_ = static_cast<std::uint16_t>(found_.dll | (found_.dlm << 8));
}

void RawUart::restore() {
  if (state_ != State::kPresent || restored_) return;
  restored_ = true;
  const std::uint8_t lcr = found_.lcr & ~kLcrDlab;
  io_.out(port(kLcr), lcr);
  io_.out(port(kIer), 0);  // no interrupt while the rest is put back
  io_.out(port(kIirFcr), found_.fifo ? kFcrEnable : 0);
  io_.out(port(kLcr), kLcrDlab);
  io_.out(port(kRbrThr), found_.dll);
  io_.out(port(kIer), found_.dlm);
  io_.out(port(kLcr), lcr);
  io_.out(port(kMcr), found_.mcr);
  io_.out(port(kScr), found_.scr);
  io_.out(port(kIer), found_.ier);
  if (found_.lcr != lcr) io_.out(port(kLcr), found_.lcr);
}

// --- the program's accesses ---

std::uint8_t RawUart::read(std::uint16_t offset) {
  offset &= 7;
  if (!reachable()) return 0xFF;
  accessed_ = true;
  if (offset == kIirFcr) return read_iir();
  const bool was_pending = pending();
  const std::uint8_t value = io_.in(port(offset));
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  if ((offset == kRbrThr && !dlab) || offset == kLsr || offset == kMsr) after_access(was_pending);
  return value;
}

// The chip's IIR, unless a look took a transmitter-empty interrupt that the program has not
// seen and the chip shows nothing of higher priority (only the modem status interrupt is lower).
std::uint8_t RawUart::read_iir() {
  const bool was_pending = pending();
  std::uint8_t value = io_.in(port(kIirFcr));
  const std::uint8_t id = value & 0x0F;
  if (id == kIirThre) {
    kept_thre_ = false;  // the chip had it again, and this read ended it
  } else if (kept_thre_ && (id == kIirNone || id == kIirModemStatus)) {
    kept_thre_ = false;
    value = static_cast<std::uint8_t>((value & 0xF0) | kIirThre);
  }
  after_access(was_pending);
  return value;
}

void RawUart::write(std::uint16_t offset, std::uint8_t value) {
  offset &= 7;
  if (!reachable()) return;
  accessed_ = true;
  const bool was_pending = pending();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  io_.out(port(offset), value);
  switch (offset) {
    case kRbrThr:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        kept_thre_ = false;  // writing THR ends the transmitter-empty interrupt
        after_access(was_pending);
      }
      break;
    case kIer:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        ier_ = value & 0x0F;
        if ((ier_ & kIerThre) == 0) kept_thre_ = false;
        after_access(was_pending);
      }
      break;
    case kIirFcr:
      after_access(was_pending);
      break;
    case kLcr:
      lcr_ = value;
      break;
    case kMcr:
      mcr_ = value & 0x1F;
      after_access(was_pending);
      break;
    default:
      break;
  }
  schedule_poll();
}

// --- the interrupt ---

// One read of the IIR for this layer's own sake. When it shows a transmitter-empty interrupt the
// read has ended it: it is kept for the program, and a second read tells whether the chip has
// another one (a modem status change) behind it.
std::uint8_t RawUart::look_at_iir() {
  std::uint8_t value = io_.in(port(kIirFcr));
  if ((value & 0x0F) == kIirThre) {
    kept_thre_ = true;
    value = io_.in(port(kIirFcr));
  }
  chip_pending_ = (value & 0x01) == 0;
  return value;
}

// The chip is looked at again after an access that may have ended its request, so that the
// line falls when the request ends, and stays up (with no new edge) while another is pending.
void RawUart::after_access(bool was_pending) {
  if (was_pending) look_at_iir();
  update_output();
}

bool RawUart::pending() const {
  return chip_pending_ || (kept_thre_ && (ier_ & kIerThre) != 0);
}

// An interrupt could reach the IRQ line: some source enabled, OUT2 on, not in loop mode.
bool RawUart::could_interrupt() const {
  return (ier_ & 0x0F) != 0 && (mcr_ & kMcrOut2) != 0 && (mcr_ & kMcrLoop) == 0;
}

void RawUart::update_output() {
  const bool output = pending() && (mcr_ & kMcrOut2) != 0 && (mcr_ & kMcrLoop) == 0;
  if (output == output_) return;
  output_ = output;
  if (listener_) listener_();
}

// True when the interrupt output rose. A request already raised stays until the program's
// accesses end it, so the chip is looked at only while the line is down.
bool RawUart::look_at_device(bool) {
  if (state_ != State::kPresent || output_ || !could_interrupt()) return false;
  const Nanos now = scheduler_.now();
  if (looked_ && !accessed_ && now - last_look_ < kLookSpacing) return false;
  looked_ = true;
  accessed_ = false;
  last_look_ = now;
  const std::uint8_t iir = look_at_iir();
  if (is_receive_interrupt(iir)) quick_polls_until_ = now + kQuickPollPeriod;
  update_output();
  return output_;
}

void RawUart::schedule_poll() {
  const bool wanted = state_ == State::kPresent && (ier_ & kIerRda) != 0 && could_interrupt();
  if (!wanted) {
    scheduler_.cancel(poll_event_);
    poll_event_ = 0;
    return;
  }
  if (poll_event_ != 0) return;
  poll_event_ = scheduler_.schedule_after(poll_interval(), [this] {
    poll_event_ = 0;
    look_at_device(false);
    schedule_poll();
  });
}

Nanos RawUart::poll_interval() const {
  if (scheduler_.now() >= quick_polls_until_) return kPollInterval;
  const Nanos half_character = sim::line_settings_of(lcr_, divisor_).character_time() / 2;
  return std::clamp(half_character, kQuickPollShortest, kPollInterval);
}

}  // namespace platform::host
