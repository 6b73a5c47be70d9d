// What the carrier tests' tests share: a line whose echoes the test decides byte by byte, a
// simulated PC whose transmitted bytes are recorded, and a record of what row 25 showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/modem_command.h"
#include "linetests/carrier_tests.h"
#include "platform/hardware_backend.h"
#include "platform/sim/machine.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/hardware_tap.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace carrier_testing {

using testing_support::HeadlessRun;

inline constexpr std::uint16_t kCom1 = 0x3F8;
inline constexpr int kIrq4Vector = 0x0C;

// The records the carrier tests read and write, as at program start, with a port set up at
// 2400 bit/s on COM1 and a compatible modem on line.
inline void reset_records() {
  testing_support::reset_program_records();
  program_state.hangup_on_close = kTrue;
  program_state.speed = 2400;
  program_state.port_number = 1;
  program_state.last_setup_port = 1;
  program_state.micro_flag = kMicroOn;
  line_test_state.pass = 1;
  line_test_state.loop_count = 1;
  load_generic_profile();
  uart_base = kCom1;
}

// COM1 on a line that echoes every byte the program sends, unless the test gives a value
// another fate. The echo arrives by interrupt (the test installs the receive handler).
class EchoLine final : public platform::HardwareBackend {
 public:
  enum class Fate { kEcho, kAlter, kLose, kNoInterrupt };

  void set_fate(std::uint8_t value, Fate fate) { fates_[value] = fate; }
  // Bytes that come in unasked, each by interrupt.
  void deliver(std::string_view bytes) {
    for (const char byte : bytes) received_.push_back({static_cast<std::uint8_t>(byte), true});
  }
  // The transmitter never empties again once the byte before `value` has gone out (1: never).
  void jam_transmitter_at(int value) {
    jam_at_ = value;
    jammed_ = value <= 1;
  }

  bool carrier = true;  // RLSD
  std::vector<std::uint8_t> sent;

  std::uint8_t in(std::uint16_t port) override {
    const bool data = !received_.empty();
    switch (port) {
      case kCom1:
        return take_received();
      case kCom1 + 2:
        return data ? 0x04 : 0x01;
      case kCom1 + 5:
        return static_cast<std::uint8_t>((jammed_ ? 0x00 : 0x60) | (data ? 0x01 : 0x00));
      case kCom1 + 6:
        return carrier ? 0xB0 : 0x30;
      default:
        return 0x00;
    }
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x20) in_service_ = false;
    if (port != kCom1) return;
    sent.push_back(value);
    if (value + 1 == jam_at_) jammed_ = true;
    const auto found = fates_.find(value);
    const Fate fate = found == fates_.end() ? Fate::kEcho : found->second;
    if (fate == Fate::kEcho) received_.push_back({value, true});
    if (fate == Fate::kAlter) received_.push_back({static_cast<std::uint8_t>(value ^ 0x40), true});
    if (fate == Fate::kNoInterrupt) received_.push_back({value, false});
  }
  FarPointer read_vector(int vector) override { return vectors_[vector]; }
  void write_vector(int vector, FarPointer value) override { vectors_[vector] = value; }
  std::uint16_t read_bios_com(int) override { return 0; }
  void write_bios_com(int, std::uint16_t) override {}
  void bios_serial_init(int, std::uint8_t) override {}
  int acknowledge_interrupt() override {
    if (in_service_ || received_.empty() || !received_.front().interrupt) return -1;
    in_service_ = true;
    return kIrq4Vector;
  }
  void default_interrupt_handler(int) override { in_service_ = false; }

 private:
  struct Received {
    std::uint8_t byte;
    bool interrupt;
  };
  std::uint8_t take_received() {
    if (received_.empty()) return 0;
    const std::uint8_t byte = received_.front().byte;
    received_.pop_front();
    return byte;
  }

  std::map<std::uint8_t, Fate> fates_;
  std::deque<Received> received_;
  int jam_at_ = -1;
  bool jammed_ = false;
  bool in_service_ = false;
  std::map<int, FarPointer> vectors_;
};

// A machine of the simulated PC with a record of every byte the program transmits on COM1.
class TappedMachine final : public testing_support::HardwareTap {
 public:
  explicit TappedMachine(platform::HardwareBackend& machine) : HardwareTap(machine) {}

  std::string transmitted;

  // The command lines among the transmitted bytes: each from its "AT" to its carriage return.
  std::vector<std::string> commands() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = transmitted.find('\r'); end != std::string::npos;
         start = end + 1, end = transmitted.find('\r', start)) {
      const std::string chunk = transmitted.substr(start, end - start);
      if (const std::size_t at = chunk.find("AT"); at != std::string::npos)
        lines.push_back(chunk.substr(at));
    }
    return lines;
  }

  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == kCom1 + 3) dlab_ = (value & 0x80) != 0;
    if (port == kCom1 && !dlab_) transmitted += static_cast<char>(value);
    machine_.out(port, value);
  }

 private:
  bool dlab_ = false;
};

// Row 25 as it changed, looked at every millisecond of the run: each text (blanks around it
// trimmed) once for every time it came up.
class StatusRowHistory {
 public:
  explicit StatusRowHistory(HeadlessRun& run) : run_(run) { look(); }

  const std::vector<std::string>& texts() const { return texts_; }
  int count(std::string_view text) const {
    int n = 0;
    for (const std::string& t : texts_) n += t == text;
    return n;
  }
  // Presses `key` the first time row 25 shows `text`.
  void press_when(std::string text, std::uint16_t key) { triggers_.push_back({text, key}); }

 private:
  struct Trigger {
    std::string text;
    std::uint16_t key;
  };

  void look() {
    const std::string row = testing_support::trimmed(run_.row(25));
    if (texts_.empty() || texts_.back() != row) {
      texts_.push_back(row);
      for (auto it = triggers_.begin(); it != triggers_.end(); ++it) {
        if (it->text != row) continue;
        run_.runtime().push_key(platform::PcKey{it->key, 0});
        triggers_.erase(it);
        break;
      }
    }
    run_.runtime().scheduler().schedule_after(platform::kNanosPerMs, [this] { look(); });
  }

  HeadlessRun& run_;
  std::vector<std::string> texts_;
  std::vector<Trigger> triggers_;
};

// A simulated PC from a preset, COM1 opened at 2400 bit/s, keys from `script`.
struct SimulatedRun {
  SimulatedRun(std::string_view machine_name, std::string_view script) : run(script) {
    machine = platform::sim::build_machine(machine_name, run.runtime().scheduler());
    tap = std::make_unique<TappedMachine>(*machine);
    run.runtime().set_hardware(tap.get());
    port_open(2400, 1);
  }
  ~SimulatedRun() { run.runtime().set_hardware(nullptr); }

  HeadlessRun run;
  std::unique_ptr<platform::HardwareBackend> machine;
  std::unique_ptr<TappedMachine> tap;
};

// Runs the carrier tests; true when they returned, false when they waited for a key the
// script does not have.
inline bool carrier_tests_returned(HeadlessRun& run) {
  bool returned = false;
  run.run_until_end([&returned] {
    run_carrier_tests();
    returned = true;
    throw platform::RunEnded{platform::RunEnded::Reason::kExit, 0};
  });
  return returned;
}

// The character codes of screen row y, columns `left` to `right`.
inline std::string cells(const HeadlessRun& run, int left, int right, int y) {
  std::string out;
  for (int x = left; x <= right; ++x) out += static_cast<char>(run.screen().cell(x, y).ch);
  return out;
}

}  // namespace carrier_testing
