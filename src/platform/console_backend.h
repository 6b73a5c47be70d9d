// What is behind the console door: a real terminal or the headless console of the tests and
// the script mode. The runtime keeps the screen model and the keyboard buffer; a backend shows
// the model and supplies keys.
#pragma once

#include <optional>

#include "platform/clock_source.h"
#include "platform/text_screen.h"

namespace platform {

class Runtime;

// How the program looks at the keyboard.
enum class KeyboardLook {
  kFirst,     // a look (bioskey(1)) after the program did something else
  kRepeated,  // a look repeated with nothing else in between: the program is waiting
  kBlocking,  // a blocking read (bioskey(0), getch): the program is waiting
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Called by the runtime when it is built: the keyboard buffer and the Control-Break line
  // that this backend fills from now on.
  virtual void attach(Runtime& runtime) = 0;

  // At every interrupt point: bring the display up to date. With `immediate` (the "/B" switch)
  // every change is drawn at once; otherwise the backend may draw in batches.
  virtual void refresh(const TextScreen& screen, bool immediate) = 0;
  // At every look at the keyboard, before the buffer is examined: the backend may push keys
  // (Runtime::push_key), raise Control-Break, or end the run.
  virtual void supply_keys(KeyboardLook look, const TextScreen& screen) = 0;
  // The program is about to wait until `until` (Runtime::kForever: for an event): what it
  // wrote may be shown before it sleeps.
  virtual void about_to_wait(const TextScreen& screen, Nanos until) {
    (void)screen;
    (void)until;
  }
  // After a wait: take in whatever input arrived, without blocking.
  virtual void pump_input() {}
  // The earliest time at which the backend wants to be asked for keys again even when no input
  // arrives (a lone Escape that may start a sequence, a script's wait).
  virtual std::optional<Nanos> next_wakeup() const { return std::nullopt; }
  virtual void bell() = 0;
  // Time passed while the program ran; `last_look` is when it last looked at the keyboard.
  virtual void time_passed(Nanos now, Nanos last_look) {
    (void)now;
    (void)last_look;
  }
  // The program ends with `code`: put the terminal back and leave the final screen readable.
  virtual void finish(const TextScreen& screen, int code) = 0;
};

}  // namespace platform
