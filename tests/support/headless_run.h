// A headless run of the program's code in a test: a virtual clock, the headless console fed by
// a script, and optionally a hardware backend. While it lives, the doors lead to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock_source.h"
#include "platform/hardware_backend.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime.h"

namespace platform::sim {
class SimulatedPc;
}

namespace testing_support {

// A machine of the simulated PC, by preset name or description.
struct Machine {
  std::string_view description;
};

class HeadlessRun {
 public:
  explicit HeadlessRun(std::string_view script = "", platform::HardwareBackend* hardware = nullptr);
  // The run on a simulated PC built from `machine`.
  explicit HeadlessRun(Machine machine, std::string_view script = "");
  ~HeadlessRun();

  // The simulated PC of a run built on a Machine, else null.
  platform::sim::SimulatedPc* pc() { return pc_; }

  platform::Runtime& runtime() { return runtime_; }
  platform::HeadlessConsole& console() { return console_; }
  const platform::TextScreen& screen() const { return runtime_.screen(); }
  platform::Nanos now() const { return clock_.now(); }
  double now_ms() const { return static_cast<double>(clock_.now()) / platform::kNanosPerMs; }

  // Appends script tokens; the test fails when they do not parse.
  void keys(std::string_view script);

  // Screen row y (1 to 25) as UTF-8, 80 characters.
  std::string row(int y) const;
  // Columns `left` to `right` of row y.
  std::string text(int left, int right, int y) const;
  std::uint8_t attr(int x, int y) const { return screen().cell(x, y).attr; }

  // Runs `body`, which must end the run (exit, script exhausted or stall); returns how it ended.
  platform::RunEnded run_until_end(const std::function<void()>& body);

 private:
  platform::VirtualClock clock_;
  platform::HeadlessConsole console_;
  platform::Runtime runtime_;
  std::unique_ptr<platform::HardwareBackend> machine_;
  platform::sim::SimulatedPc* pc_ = nullptr;
};

}  // namespace testing_support
