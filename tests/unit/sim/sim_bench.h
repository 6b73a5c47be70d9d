// Test benches for the simulated PC's parts: a virtual clock with its scheduler, and a cable
// device that records what the UART sends and can answer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock_source.h"
#include "platform/scheduler.h"
#include "platform/sim/cable.h"

namespace sim_test {

using platform::kNanosPerMs;
using platform::Nanos;

struct Bench {
  platform::VirtualClock clock;
  platform::Scheduler scheduler{clock};

  // Runs the events up to `time` in order, the clock following them.
  void run_until(Nanos time) {
    for (auto next = scheduler.next_event_time(); next && *next <= time;
         next = scheduler.next_event_time()) {
      clock.wait_until(*next);
      scheduler.run_one_due(*next);
    }
    clock.wait_until(time);
  }
  void run_for(Nanos length) { run_until(clock.now() + length); }
  Nanos now() const { return clock.now(); }
};

class RecordingDevice final : public platform::sim::CableDevice {
 public:
  struct Received {
    std::uint8_t byte;
    platform::sim::LineSettings settings;
    Nanos at;
  };

  void connect(platform::sim::UartEnd& uart) override {
    end = &uart;
    uart.set_status_lines(status);
  }
  void receive_from_uart(std::uint8_t byte, const platform::sim::LineSettings& settings) override {
    received.push_back(Received{byte, settings, end->scheduler().now()});
  }
  void control_lines_changed(platform::sim::ControlLines lines) override {
    control.push_back(lines);
  }
  const char* description() const override { return "recorder"; }

  void set_status(platform::sim::StatusLines lines) {
    status = lines;
    end->set_status_lines(lines);
  }

  platform::sim::UartEnd* end = nullptr;
  platform::sim::StatusLines status{};
  std::vector<Received> received;
  std::vector<platform::sim::ControlLines> control;
};

}  // namespace sim_test
