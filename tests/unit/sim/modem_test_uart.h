// The UART's end of a modem's cable for the modem tests: a virtual clock with its scheduler, a
// transmitter that types characters onto the line at its own settings, and a receiver that
// records what arrives and reads it at its settings, as a real UART would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock_source.h"
#include "platform/scheduler.h"
#include "platform/sim/cable.h"

namespace modem_testing {

using platform::Nanos;
using platform::sim::ControlLines;
using platform::sim::LineSettings;
using platform::sim::StatusLines;

constexpr Nanos operator""_ms(unsigned long long ms) {
  return ms * platform::kNanosPerMs;
}

class TestUart final : public platform::sim::UartEnd {
 public:
  struct Arrival {
    Nanos at;  // when the character's stop bit ended
    std::uint8_t byte;
    LineSettings settings;  // how the device sent it
  };

  TestUart() : scheduler_(clock_) {}

  // The UART's own speed and frame, for what it sends and how it reads.
  LineSettings settings;

  void attach(platform::sim::CableDevice& device) {
    device_ = &device;
    device.connect(*this);
  }

  void send_to_uart(std::uint8_t byte, const LineSettings& sent_with) override {
    const Nanos start = std::max(scheduler_.now(), receive_line_free_);
    receive_line_free_ = start + sent_with.character_time();
    arrivals_.push_back({receive_line_free_, byte, sent_with});
  }
  void echo_to_uart(std::uint8_t byte, const LineSettings& sent_with) override {
    arrivals_.push_back({scheduler_.now(), byte, sent_with});
  }
  void set_status_lines(StatusLines lines) override { status_ = lines; }
  platform::Scheduler& scheduler() override { return scheduler_; }

  Nanos now() const { return clock_.now(); }
  StatusLines status() const { return status_; }

  void set_control(bool dtr, bool rts) { device_->control_lines_changed(ControlLines{dtr, rts}); }

  // Sends `text` at the UART's settings, `gap` of idle line after each character, and lets
  // time run until the device has had the last one.
  void type(std::string_view text, Nanos gap = 0) {
    Nanos end = clock_.now();
    for (char c : text) {
      const Nanos start = std::max(clock_.now(), transmit_line_free_);
      end = start + settings.character_time();
      const LineSettings sent_with = settings;
      scheduler_.schedule_at(end, [this, c, sent_with] {
        device_->receive_from_uart(static_cast<std::uint8_t>(c), sent_with);
      });
      transmit_line_free_ = end + gap;
    }
    run_until(end);
  }

  void wait(Nanos duration) { run_until(clock_.now() + duration); }

  // What has arrived by now, read at the UART's settings, and forgotten after.
  std::string take() {
    std::string text;
    auto first_later = std::find_if(arrivals_.begin(), arrivals_.end(),
                                    [this](const Arrival& a) { return a.at > clock_.now(); });
    for (auto it = arrivals_.begin(); it != first_later; ++it) {
      const auto read = platform::sim::receive_character(it->byte, it->settings, settings);
      if (read.received) text.push_back(static_cast<char>(read.byte));
    }
    arrivals_.erase(arrivals_.begin(), first_later);
    return text;
  }

  // The arrivals not taken yet, with their times and framing.
  const std::vector<Arrival>& arrivals() const { return arrivals_; }

 private:
  void run_until(Nanos time) {
    while (auto next = scheduler_.next_event_time()) {
      if (*next > time) break;
      clock_.wait_until(*next);
      scheduler_.run_one_due(*next);
    }
    clock_.wait_until(time);
  }

  platform::VirtualClock clock_;
  platform::Scheduler scheduler_;
  platform::sim::CableDevice* device_ = nullptr;
  Nanos transmit_line_free_ = 0;
  Nanos receive_line_free_ = 0;
  std::vector<Arrival> arrivals_;
  StatusLines status_;
};

}  // namespace modem_testing
