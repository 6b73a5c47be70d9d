#include "platform/runtime.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

Runtime* current_runtime = nullptr;

// Where the program's own interrupt handlers appear to live in the vector table.
constexpr std::uint16_t kProgramCodeSegment = 0x0F3C;
constexpr std::uint16_t kFirstHandlerOffset = 0x0100;

// A delay that starts this late after the previous one ended begins a new chain of deadlines.
constexpr Nanos kDelayChainSlack = 20 * kNanosPerMs;
// On hardware that runs on events alone, the program's time may run this far ahead of real
// time in its delays: a loop of 1 ms delays then sleeps once in this long instead of every
// millisecond. Nothing outside the program can tell: the devices keep the program's time, and
// a key is taken when it comes.
constexpr Nanos kDelayLead = 20 * kNanosPerMs;
// With real devices, a delay that follows another with nothing but the program's own work in
// between (a loop waiting for what a handler stores) may sleep this long past its deadline when
// nothing wakes it sooner: a character, a scheduled event, a key, a signal. The delays after it
// then find their deadlines passed and return at once, so the loop keeps its count and its
// length, ending at most this late, and it sleeps once in this long instead of every
// millisecond.
constexpr Nanos kDelayOversleep = 15 * kNanosPerMs;
static_assert(kDelayOversleep < kDelayChainSlack, "an oversleep must not break the chain");
// A program that only ever looks at the keyboard still sees time pass on the virtual clock:
// after this many first looks at one instant, a look lets a millisecond pass.
constexpr int kLooksWithoutTime = 1000;
// On the virtual clock, a wait that nothing can end: long enough to be a stall.
constexpr Nanos kNothingToWaitFor = 24ull * 3600 * 1000 * kNanosPerMs;

}  // namespace

Runtime::Runtime(Clock& clock, ConsoleBackend& console, HardwareBackend* hardware)
    : clock_(clock), console_(console), hardware_(hardware), scheduler_(clock) {
  current_runtime = this;
  console_.attach(*this);
}

Runtime::~Runtime() {
  if (current_runtime == this) current_runtime = nullptr;
}

Runtime& Runtime::current() {
  if (current_runtime == nullptr) std::abort();
  return *current_runtime;
}

// --- interrupt points ---

void Runtime::run_due_events() {
  // The clock is read only while something is scheduled.
  while (scheduler_.next_event_time() && scheduler_.run_one_due(clock_.now())) deliver_interrupts();
  deliver_interrupts();
}

void Runtime::deliver_interrupts() {
  if (hardware_ == nullptr) return;
  while (interrupts_enabled_) {
    const int vector = hardware_->acknowledge_interrupt();
    if (vector < 0) return;
    dispatch_interrupt(vector);
  }
}

void Runtime::dispatch_interrupt(int vector) {
  const FarPointer address = hardware_->read_vector(vector);
  void (*function)() = nullptr;
  for (int i = 0; i < handler_count_; ++i)
    if (handlers_[i].address == address) function = handlers_[i].function;
  // The processor clears the interrupt flag on entry; the return restores it.
  const bool was_enabled = interrupts_enabled_;
  interrupts_enabled_ = false;
  ++handler_depth_;
  ++handled_;
  if (function != nullptr)
    function();
  else
    hardware_->default_interrupt_handler(vector);
  --handler_depth_;
  interrupts_enabled_ = was_enabled;
}

bool Runtime::break_deliverable() const {
  return break_pending_ && !in_break_handler_ && handler_depth_ == 0;
}

void Runtime::deliver_break() {
  if (!break_deliverable()) return;
  break_pending_ = false;
  if (break_handler_ == nullptr) return;
  in_break_handler_ = true;
  ++handled_;
  const int resume = break_handler_();
  in_break_handler_ = false;
  if (resume == 0) exit_program(0);
}

void Runtime::interrupt_point(bool console_call) {
  // Inside a handler only the requests already raised are delivered: the events that are due
  // run one by one from the program's own flow, each one's interrupt handled before the next,
  // as they would have come on the PC.
  if (handler_depth_ == 0) {
    run_due_events();
    // A host device's characters enter its receiver one look at a time, each one's interrupt
    // handled before the next enters, as they come from a chip.
    while (hardware_ != nullptr && hardware_->look_at_devices(false)) run_due_events();
  } else {
    deliver_interrupts();
  }
  if (console_call) {
    const int bells = screen_.take_bells();
    for (int i = 0; i < bells; ++i) console_.bell();
    console_.refresh(screen_, immediate_output_);
    deliver_break();
  }
}

void Runtime::advance_to(Nanos deadline, bool console_call, WakeFor wake_for, Nanos sleep_past) {
  const std::uint64_t handled_before = handled_;
  const bool for_keys = wake_for != WakeFor::kDeadline;
  // A look at the keyboard since the last wait happened at about this time: on the virtual
  // clock exactly, since its time moves only in waits. The clock is not read at every look.
  if (looked_since_wait_) {
    last_look_ = clock_.now();
    looked_since_wait_ = false;
  }
  for (;;) {
    interrupt_point(console_call);
    // A Control-Break that came during Control-Break's own question waits for the question to
    // be answered; it is no reason to stop waiting for the answer.
    if (for_keys && (key_count_ > 0 || break_deliverable())) break;
    if (wake_for == WakeFor::kAnything && handled_ != handled_before) break;
    const Nanos now = clock_.now();
    if (now >= deadline) break;
    // Sleeping past the deadline ends with the first interrupt handled.
    Nanos wake = handled_ == handled_before && sleep_past < kForever - deadline
                     ? deadline + sleep_past
                     : deadline;
    if (auto next = scheduler_.next_event_time()) {
      if (*next <= now) continue;  // scheduled by a handler just now: run it before time moves
      wake = std::min(wake, *next);
    }
    if (hardware_ != nullptr) {
      const Nanos poll = hardware_->idle_poll_interval_ns();
      if (poll < kForever - now) wake = std::min(wake, now + poll);
    }
    // The console wants to be asked for keys again at its wake-up time; one that has passed
    // already is no reason to wake a delay.
    bool console_wakes = false;
    if (auto next = console_.next_wakeup()) {
      if (*next <= now && for_keys) break;
      if (*next > now && *next <= wake) {
        wake = *next;
        console_wakes = true;
      }
    }
    if (wake == kForever && clock_.is_virtual()) {
      // Nothing can ever end this wait: time runs on until the console calls it a stall.
      clock_.wait_until(now + kNothingToWaitFor);
      break;
    }
    int descriptors[8];
    const int watched = hardware_ != nullptr ? hardware_->wake_descriptors(descriptors, 8) : 0;
    console_.about_to_wait(screen_, wake);
    clock_.wait_until(wake, std::span<const int>(descriptors, static_cast<std::size_t>(watched)));
    if (hardware_ != nullptr && handler_depth_ == 0) hardware_->look_at_devices(true);
    console_.pump_input();
    if (console_wakes && for_keys && clock_.now() >= wake) break;
  }
  console_.time_passed(clock_.now(), last_look_);
}

// --- console ---

void Runtime::after_output() {
  note_activity();
  interrupt_point(true);
}

bool Runtime::push_key(PcKey key) {
  if (key_count_ == kKeyBufferSize) return false;
  keys_[(key_head_ + key_count_) % kKeyBufferSize] = key;
  ++key_count_;
  return true;
}

KeyboardLook Runtime::classify_look(bool blocking) const {
  if (blocking) return KeyboardLook::kBlocking;
  return activity_ == activity_at_last_look_ ? KeyboardLook::kRepeated : KeyboardLook::kFirst;
}

// A look that found no key and is repeated with nothing else in between: the program waits,
// and it can only notice a key, Control-Break or what an interrupt handler did. It sleeps
// until one of them, on either clock. A first look takes no time, as on a PC.
void Runtime::idle_after_empty_look(bool repeated) {
  if (repeated) {
    looks_without_time_ = 0;
    advance_to(kForever, true, WakeFor::kAnything);
    return;
  }
  if (!clock_.is_virtual()) return;
  const Nanos now = clock_.now();
  if (now != time_of_looks_) {
    time_of_looks_ = now;
    looks_without_time_ = 0;
  }
  if (++looks_without_time_ >= kLooksWithoutTime) {
    looks_without_time_ = 0;
    advance_to(now + kNanosPerMs, true);
  }
}

bool Runtime::key_waiting() {
  pending_scan_code_ = -1;
  const KeyboardLook look = classify_look(false);
  looked_since_wait_ = true;  // its time is taken when the program next waits
  const std::uint64_t handled_before = handled_;
  if (key_count_ == 0) console_.supply_keys(look, screen_);
  interrupt_point(true);
  const bool waiting = key_count_ > 0;
  // What a handler did in this look is news enough: the program looks at it first.
  if (!waiting && handled_ == handled_before)
    idle_after_empty_look(look == KeyboardLook::kRepeated);
  activity_at_last_look_ = activity_;
  return waiting;
}

PcKey Runtime::read_key() {
  pending_scan_code_ = -1;
  while (key_count_ == 0) {
    last_look_ = clock_.now();
    console_.supply_keys(KeyboardLook::kBlocking, screen_);
    const std::uint64_t handled_before = handled_;
    interrupt_point(true);
    if (key_count_ > 0) break;
    // A handler ran between the offer and the wait: Control-Break's question may have read
    // the key offered, so the keyboard is asked again before the program sleeps.
    if (handled_ != handled_before) continue;
    advance_to(kForever, true, WakeFor::kKey);
  }
  const PcKey key = keys_[key_head_];
  key_head_ = (key_head_ + 1) % kKeyBufferSize;
  --key_count_;
  last_look_ = clock_.now();
  note_activity();
  return key;
}

std::uint8_t Runtime::shift_flags() const {
  return key_count_ > 0 ? keys_[key_head_].flags : 0;
}

// An extended key reaches getch as 0 and then its scan code. A program that turns to the BIOS
// keyboard services before it asked for the second half has abandoned it: otherwise the scan
// code would answer whatever prompt next calls getch.
int Runtime::getch() {
  if (pending_scan_code_ >= 0) {
    const int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  const PcKey key = read_key();
  const int character = key.code & 0xFF;
  if (character == 0 || character == 0xE0) {
    pending_scan_code_ = key.code >> 8;
    return 0;
  }
  return character;
}

void Runtime::delay(unsigned ms) {
  const bool only_own_work_since = activity_ == activity_after_delay_;
  note_activity();
  const Nanos now = clock_.now();
  const Nanos length = Nanos{ms} * kNanosPerMs;
  // Chain deadlines so that many short delays in a row take their exact sum.
  const bool chained =
      !clock_.is_virtual() && delay_deadline_ + kDelayChainSlack >= now && delay_deadline_ <= now;
  delay_deadline_ = (chained ? delay_deadline_ : now) + length;
  const bool may_run_ahead = hardware_ == nullptr || hardware_->runs_on_events_alone();
  if (may_run_ahead) {
    clock_.set_lead(kDelayLead);
    advance_to(delay_deadline_, true);
    clock_.set_lead(0);
  } else {
    const bool may_oversleep = chained && only_own_work_since && !clock_.is_virtual();
    advance_to(delay_deadline_, true, WakeFor::kDeadline, may_oversleep ? kDelayOversleep : 0);
  }
  activity_after_delay_ = activity_;
}

[[noreturn]] void Runtime::exit_program(int code) {
  console_.refresh(screen_, true);
  console_.finish(screen_, code);
  std::exit(code);
}

// --- hardware ---

std::uint8_t Runtime::port_in(std::uint16_t port) {
  note_activity();
  interrupt_point(false);
  const std::uint8_t value = hardware_ != nullptr ? hardware_->in(port) : 0xFF;
  interrupt_point(false);
  return value;
}

void Runtime::port_out(std::uint16_t port, std::uint8_t value) {
  note_activity();
  interrupt_point(false);
  if (hardware_ != nullptr) hardware_->out(port, value);
  interrupt_point(false);
}

void Runtime::enable_interrupts() {
  interrupts_enabled_ = true;
  interrupt_point(false);
}

FarPointer Runtime::read_vector(int vector) {
  note_activity();
  return hardware_ != nullptr ? hardware_->read_vector(vector) : FarPointer{0, 0};
}

void Runtime::write_vector(int vector, FarPointer value) {
  note_activity();
  if (hardware_ != nullptr) hardware_->write_vector(vector, value);
  interrupt_point(false);
}

void Runtime::install_handler(int vector, void (*handler)()) {
  FarPointer address{0, 0};
  for (int i = 0; i < handler_count_; ++i)
    if (handlers_[i].function == handler) address = handlers_[i].address;
  if (address.segment == 0) {
    if (handler_count_ == kMaxHandlers) std::abort();
    address = FarPointer{static_cast<std::uint16_t>(kFirstHandlerOffset + 0x20 * handler_count_),
                         kProgramCodeSegment};
    handlers_[handler_count_++] = Handler{address, handler};
  }
  write_vector(vector, address);
}

std::uint16_t Runtime::read_bios_com(int index) {
  note_activity();
  return hardware_ != nullptr ? hardware_->read_bios_com(index) : 0;
}

void Runtime::write_bios_com(int index, std::uint16_t address) {
  note_activity();
  if (hardware_ != nullptr) hardware_->write_bios_com(index, address);
}

void Runtime::bios_serial_init(int index, std::uint8_t parameter) {
  note_activity();
  interrupt_point(false);
  if (hardware_ != nullptr) hardware_->bios_serial_init(index, parameter);
  interrupt_point(false);
}

}  // namespace platform
