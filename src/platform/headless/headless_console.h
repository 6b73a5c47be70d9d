// The console of the tests and the script mode: the screen model kept in memory, keys from a
// script, the screen printed where the script asks and when the run ends.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_backend.h"
#include "platform/headless/script.h"
#include "platform/runtime.h"

namespace platform {

// How a run ended, for the tests that drive the program in-process.
struct RunEnded {
  enum class Reason { kExit, kScriptExhausted, kStalled };
  Reason reason;
  int code;
};

class HeadlessConsole final : public ConsoleBackend {
 public:
  enum class OnEnd {
    kExitProcess,  // script mode: print "=== end: ..." and end the process
    kThrow,        // tests: throw RunEnded, so that the test can look at what the program did
  };
  struct Options {
    bool print_attributes = false;
    OnEnd on_end = OnEnd::kExitProcess;
    std::FILE* output = stdout;
    // Not empty: every printed screen is also drawn into this directory (made when missing) as
    // screen-001.svg, screen-002.svg, ...
    std::string svg_directory;
  };

  HeadlessConsole(std::vector<ScriptStep> steps, Options options);

  void attach(Runtime& runtime) override { runtime_ = &runtime; }
  // More steps for a test that goes on after the script it started with.
  void append(const std::vector<ScriptStep>& steps);
  bool script_done() const { return next_ >= steps_.size(); }
  int bells() const { return bells_; }

  void refresh(const TextScreen&, bool) override {}
  void supply_keys(KeyboardLook look, const TextScreen& screen) override;
  std::optional<Nanos> next_wakeup() const override;
  void bell() override { ++bells_; }
  void time_passed(Nanos now, Nanos last_look) override;
  void finish(const TextScreen& screen, int code) override;

  void print_screen(const TextScreen& screen);

 private:
  [[noreturn]] void end(const TextScreen* screen, RunEnded ended);
  void draw_picture(const TextScreen& screen);

  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
  Options options_;
  Runtime* runtime_ = nullptr;
  std::optional<Nanos> wait_until_;   // a wait:MS before the next step
  std::optional<Nanos> until_since_;  // when an until:"TEXT" began to wait
  Nanos last_key_time_ = 0;
  int bells_ = 0;
  int pictures_ = 0;
};

}  // namespace platform
