// A serial port on a console server or a ser2net daemon, reached over TCP with the Telnet COM
// Port Control option (RFC 2217). The speed, the frame, DTR, RTS and break go to the server as
// its commands; the modem lines come back in NOTIFY-MODEMSTATE (with the delta bits the server
// saw) and the receive errors in NOTIFY-LINESTATE; the data travels in between with Telnet's
// IAC doubled both ways. A server that refuses the option (plain Telnet) or does not speak
// Telnet at all (raw TCP) still carries the data, and the device says once that the line
// settings and the modem lines cannot be reached.
//
// Only opening waits (for the connection and the server's first answer, a few seconds at
// most). After that the socket never blocks: what arrived is taken at each read, a lost
// connection is made again by reopen() a step at a time, and only the address resolved when
// the device was opened is contacted again.
#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/serial_device.h"

namespace platform::host {

class Rfc2217Device final : public SerialDevice {
 public:
  struct Timing {
    int connect_ms = 3000;      // a server that has not answered the connection by then is not there
    // A server that has said nothing of Telnet by then is raw TCP; one that has said nothing at
    // all in a quarter of it is asked for the option.
    int negotiation_ms = 2000;
  };
  // What the server made of the COM Port Control option.
  enum class Control { kAsking, kAgreed, kRefused, kRawTcp };

  // Connects to `address` (HOST:PORT, or [IPV6]:PORT) and waits for the server's answer to the
  // option; null with `error` saying why in words for the user.
  static std::unique_ptr<Rfc2217Device> open(const std::string& address, std::string* error,
                                             Timing timing);
  static std::unique_ptr<Rfc2217Device> open(const std::string& address, std::string* error) {
    return open(address, error, Timing{});
  }
  // Splits HOST:PORT; false when `address` is not of that form (a port from 1 to 65535).
  static bool split_address(std::string_view address, std::string* host, std::string* port);

  ~Rfc2217Device() override;
  Rfc2217Device(const Rfc2217Device&) = delete;
  Rfc2217Device& operator=(const Rfc2217Device&) = delete;

  Control control() const { return control_; }

  const std::string& name() const override { return name_; }
  bool present() const override { return connected(); }
  bool reopen() override;
  std::string gone_text() const override { return "connection to " + address_ + " lost"; }
  std::string back_text() const override { return "connection to " + address_ + " made again"; }
  std::string take_notice() override;
  bool apply_line(const sim::LineSettings& settings) override;
  bool set_outputs(bool dtr, bool rts) override;
  bool set_break(bool on) override;
  bool set_driver_loop(bool) override { return false; }
  int read(std::uint8_t* buffer, int capacity) override;
  int write(const std::uint8_t* data, int count) override;
  int output_waiting() override;
  void discard_input() override;
  std::optional<sim::StatusLines> modem_lines() override;
  std::uint8_t take_status_changes() override;
  std::optional<ErrorCounts> error_counts() override { return counts_; }
  int descriptor() const override { return connected() ? fd_ : -1; }

 private:
  using Steady = std::chrono::steady_clock;
  enum class Option : std::uint8_t { kNo, kYes, kAsked };
  enum class Parse : std::uint8_t { kData, kAfterCr, kIac, kVerb, kSub, kSubIac };

  Rfc2217Device(std::string address, Timing timing);
  bool connected() const { return fd_ >= 0 && !connecting_; }
  bool start_connect(int* error);
  void finish_connect(int* error);
  void on_connected();
  void lost();

  // The Telnet side.
  void pump();
  void take_bytes(const std::uint8_t* bytes, int count);
  void take_data(std::uint8_t byte);
  void take_verb(std::uint8_t verb, std::uint8_t option);
  void take_subnegotiation();
  void option_changed(std::uint8_t option, bool ours, bool on);
  Steady::time_point listen_until() const;
  void speak_first();
  void make_offers();
  void decide_if_silent();
  void decide_unanswered();
  void become_raw();
  void tell_unreachable(const char* what);
  void queue_verb(std::uint8_t verb, std::uint8_t option);
  void queue_command(std::uint8_t command, const std::uint8_t* value, int length);
  void queue_command(std::uint8_t command, std::uint8_t value) { queue_command(command, &value, 1); }
  void flush();

  // The COM port side: what the program asked for, sent once the server takes it.
  void send_line();
  void send_controls();
  void send_everything();

  std::string address_;  // HOST:PORT as the user wrote it
  std::string name_;     // rfc2217://HOST:PORT
  Timing timing_;
  sockaddr_storage peer_{};
  socklen_t peer_length_ = 0;
  int fd_ = -1;
  bool connecting_ = false;
  Steady::time_point connect_started_{};
  Steady::time_point connected_at_{};

  std::array<Option, 256> ours_{};    // options this side performs
  std::array<Option, 256> theirs_{};  // options the server performs
  Parse parse_ = Parse::kData;
  std::uint8_t verb_ = 0;
  std::array<std::uint8_t, 64> sub_{};
  int sub_length_ = 0;
  bool telnet_seen_ = false;
  bool listening_ = false;     // connected, and the server has sent nothing yet
  bool spoke_first_ = false;   // this side offered the option to a silent server
  bool offers_made_ = false;
  Control control_ = Control::kAsking;
  bool suspended_ = false;  // the server asked for a pause of the data
  bool told_unreachable_ = false;
  std::string notice_;

  std::optional<sim::LineSettings> line_;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  bool controls_given_ = false;
  std::optional<bool> sent_dtr_, sent_rts_, sent_break_;

  std::uint8_t modem_state_ = 0;    // MSR's upper half as the server last reported it
  std::uint8_t modem_changes_ = 0;  // its delta bits since the register file last took them
  ErrorCounts counts_{};

  std::array<std::uint8_t, 4096> in_{};  // data received and not yet read
  int in_count_ = 0;
  std::array<std::uint8_t, 8192> out_{};  // bytes for the socket, Telnet-encoded
  int out_count_ = 0;
};

}  // namespace platform::host
