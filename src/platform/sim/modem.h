// A Hayes-compatible modem at the far end of a simulated UART's cable.
//
// Its command processor reads "AT" command lines at the speed and frame of the "AT" it sees
// (up to its top speed), echoes them, carries them out and answers with result codes. No
// telephone line is attached: a call finds no dial tone and no carrier, unless the self-test
// bit of S16 makes the modem answer itself; &T1 loops it back locally. In data mode the
// guard-timed escape returns to command mode. DTR drops act per &D. The class (speed and
// identification) and the fault are construction options.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sim/cable.h"
#include "platform/sim/modem_commands.h"
#include "platform/sim/modem_model.h"
#include "platform/sim/modem_registers.h"

namespace platform::sim {

class Modem final : public CableDevice {
 public:
  explicit Modem(ModemOptions options = {});
  ~Modem() override;
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  void connect(UartEnd& uart) override;
  void receive_from_uart(std::uint8_t byte, const LineSettings& settings) override;
  void control_lines_changed(ControlLines lines) override;
  const char* description() const override { return description_.c_str(); }

 private:
  enum class Input { awaiting_a, awaiting_t, in_line };
  enum class Call { on_hook, calling, connected };
  enum class Connection { none, self_test, analog_loopback };

  struct DelayedByte {
    Nanos due;
    std::uint8_t byte;
  };

  bool powered() const { return options_.fault != ModemFault::off; }
  bool listening() const;
  Scheduler& scheduler() { return *scheduler_; }

  void receive_command_character(std::uint8_t byte, const LineSettings& sender);
  void end_of_line();
  void execute_line(std::string_view line);
  void send(std::string_view text);
  void send_result(ModemResult result);

  void start_call(ModemCommandKind kind, std::string_view dial);
  Nanos dialing_time(std::string_view dial) const;
  void finish_call(ModemResult result);
  void connect_to(Connection connection);
  void enter_data_mode();
  void hang_up();
  void load_stored_profile();

  void receive_data(std::uint8_t byte, const LineSettings& sender);
  void track_escape(std::uint8_t character, Nanos silence);
  void loop_back(std::uint8_t byte);
  void send_next_delayed_byte();

  void dtr_lost();
  void update_status();

  ModemOptions options_;
  std::string description_;
  std::string checksum_;
  UartEnd* uart_ = nullptr;
  // The UART's scheduler, kept apart: the UART may go before the modem, the scheduler does not.
  Scheduler* scheduler_ = nullptr;
  ModemSettings settings_;
  LineSettings dte_;  // the speed and frame of the last command

  Input input_ = Input::awaiting_a;
  char a_case_ = 'A';
  std::string line_;
  bool line_overflow_ = false;
  std::string last_line_;
  int register_pointer_ = 0;

  Call call_ = Call::on_hook;
  Connection connection_ = Connection::none;
  bool data_mode_ = false;
  Scheduler::EventId call_event_ = 0;

  Nanos last_data_end_ = 0;
  int plus_count_ = 0;
  Scheduler::EventId escape_event_ = 0;

  std::deque<DelayedByte> delayed_;
  Scheduler::EventId delayed_event_ = 0;
  std::uint32_t noise_ = 0x2545F491u;

  ControlLines control_;
  Scheduler::EventId dtr_event_ = 0;
  int dtr_drops_ = 0;
  bool awake_ = false;
  StatusLines status_;
  bool status_sent_ = false;
};

// A factory for the machine descriptions' table of cable devices.
template <const ModemClass* modem_class, ModemFault fault = ModemFault::none>
std::unique_ptr<CableDevice> make_modem() {
  return std::make_unique<Modem>(ModemOptions{modem_class, fault});
}

}  // namespace platform::sim
