// The runtime behind the doors: one flow of control with interrupt points.
//
// The program runs on one thread. Asynchronous events (a device's interrupt request, the
// user's Control-Break) are delivered only at interrupt points: inside calls through the
// doors. There the runtime runs the simulated devices' events that are due, hands each
// deliverable interrupt to its handler (which runs to completion, as on a PC between two
// instructions) and, at console calls, runs the Control-Break handler. The screen model and
// the BIOS keyboard buffer live here; the console backend shows the one and fills the other.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock_source.h"
#include "platform/console_backend.h"
#include "platform/hardware_backend.h"
#include "platform/pc_keys.h"
#include "platform/scheduler.h"
#include "platform/text_screen.h"

namespace platform {

class Runtime {
 public:
  // `hardware` may be null: then every port reads 0xFF and interrupts never come.
  Runtime(Clock& clock, ConsoleBackend& console, HardwareBackend* hardware);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime the doors use; exactly one exists while the program runs.
  static Runtime& current();

  Clock& clock() { return clock_; }
  Scheduler& scheduler() { return scheduler_; }
  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }
  void set_hardware(HardwareBackend* hardware) { hardware_ = hardware; }

  // --- for the console backends ---
  // The BIOS keyboard buffer holds 16 keys; false when it is full and the key is lost.
  bool push_key(PcKey key);
  bool keyboard_empty() const { return key_count_ == 0; }
  bool keyboard_full() const { return key_count_ == kKeyBufferSize; }
  void raise_break() { break_pending_ = true; }
  // A Control-Break is pending and may reach its handler now: the program is neither inside
  // that handler (its question) nor inside an interrupt handler.
  bool break_deliverable() const;

  // --- for the door implementations ---
  void after_output();
  bool key_waiting();                // bioskey(1)
  PcKey read_key();                  // bioskey(0)
  std::uint8_t shift_flags() const;  // bioskey(2)
  int getch();
  void delay(unsigned ms);
  void set_immediate_output(bool on) { immediate_output_ = on; }
  bool immediate_output() const { return immediate_output_; }

  std::uint8_t port_in(std::uint16_t port);
  void port_out(std::uint16_t port, std::uint8_t value);
  void disable_interrupts() { interrupts_enabled_ = false; }
  void enable_interrupts();
  bool interrupts_enabled() const { return interrupts_enabled_; }
  FarPointer read_vector(int vector);
  void write_vector(int vector, FarPointer value);
  void install_handler(int vector, void (*handler)());
  std::uint16_t read_bios_com(int index);
  void write_bios_com(int index, std::uint16_t address);
  void bios_serial_init(int index, std::uint8_t parameter);
  const char* port_device_name(std::uint16_t base) const {
    return hardware_ != nullptr ? hardware_->device_name(base) : nullptr;
  }

  int break_checking() const { return break_checking_; }
  void set_break_checking(int on) { break_checking_ = on ? 1 : 0; }
  void set_break_handler(int (*handler)()) { break_handler_ = handler; }
  // Whether the Control-Break handler runs: it is asking the user, and keys are for it.
  bool break_in_progress() const { return in_break_handler_; }
  [[noreturn]] void exit_program(int code);

  // Runs due events and delivers interrupts (and, at console calls, Control-Break).
  void interrupt_point(bool console_call);

  // What besides its deadline ends a wait.
  enum class WakeFor {
    kDeadline,  // a delay: only its time
    kKey,       // a blocking read: a key, or the console asking to be asked for keys again
    kAnything,  // a repeated look: as kKey, and an interrupt or Control-Break handled, after
                // which what the program looks at may have changed
  };
  static constexpr Nanos kForever = ~Nanos{0};
  // Lets time pass up to `deadline` (kForever: none), running events and interrupts on the way;
  // a sleep may go on `sleep_past` beyond the deadline while nothing at all happens.
  void advance_to(Nanos deadline, bool console_call, WakeFor wake_for = WakeFor::kDeadline,
                  Nanos sleep_past = 0);

 private:
  static constexpr int kKeyBufferSize = 16;
  static constexpr int kMaxHandlers = 8;

  void note_activity() {
    if (handler_depth_ == 0) ++activity_;
  }
  void run_due_events();
  void deliver_interrupts();
  void dispatch_interrupt(int vector);
  void deliver_break();
  void idle_after_empty_look(bool repeated);
  KeyboardLook classify_look(bool blocking) const;

  Clock& clock_;
  ConsoleBackend& console_;
  HardwareBackend* hardware_;
  Scheduler scheduler_;
  TextScreen screen_;

  std::array<PcKey, kKeyBufferSize> keys_{};
  int key_head_ = 0;
  int key_count_ = 0;
  int pending_scan_code_ = -1;  // getch's second half of an extended key

  std::uint64_t activity_ = 0;
  std::uint64_t activity_at_last_look_ = ~std::uint64_t{0};
  Nanos last_look_ = 0;
  bool looked_since_wait_ = false;
  // Interrupts and Control-Break handled: what a program that only looks may notice.
  std::uint64_t handled_ = 0;
  // First looks in a row that found the virtual clock where it was.
  int looks_without_time_ = 0;
  Nanos time_of_looks_ = 0;
  Nanos delay_deadline_ = 0;
  std::uint64_t activity_after_delay_ = ~std::uint64_t{0};
  bool immediate_output_ = false;

  bool interrupts_enabled_ = true;
  int handler_depth_ = 0;
  struct Handler {
    FarPointer address;
    void (*function)();
  };
  std::array<Handler, kMaxHandlers> handlers_{};
  int handler_count_ = 0;

  bool break_pending_ = false;
  bool in_break_handler_ = false;
  int break_checking_ = 0;
  int (*break_handler_)() = nullptr;
};

}  // namespace platform
