// An operating-system serial device: a port with the kernel's driver (a motherboard or PCI
// UART, a USB adapter) through libserialport, or a pseudo-terminal (which libserialport does
// not take) through termios. It is opened exclusively and never blocks.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/host/serial_device.h"
#include "platform/sim/uart.h"

struct sp_port;

namespace platform::host {

class OsSerialDevice final : public SerialDevice {
 public:
  // Opens `path`; on failure null, with `error` saying why in words for the user (no such
  // device, no permission and the group that grants it, busy and who holds it, not a serial
  // port).
  static std::unique_ptr<OsSerialDevice> open(const std::string& path, std::string* error);
  ~OsSerialDevice() override;
  OsSerialDevice(const OsSerialDevice&) = delete;
  OsSerialDevice& operator=(const OsSerialDevice&) = delete;

  const std::string& name() const override { return path_; }
  bool present() const override { return fd_ >= 0; }
  bool reopen() override;
  bool apply_line(const sim::LineSettings& settings) override;
  bool set_outputs(bool dtr, bool rts) override;
  bool set_break(bool on) override;
  bool set_driver_loop(bool on) override;
  int read(std::uint8_t* buffer, int capacity) override;
  int write(const std::uint8_t* data, int count) override;
  int output_waiting() override;
  void discard_input() override;
  std::optional<sim::StatusLines> modem_lines() override;
  std::optional<ErrorCounts> error_counts() override;
  // The UART the kernel's driver reports for the port; nothing where it reports none (USB
  // adapters, pseudo-terminals).
  std::optional<sim::UartModel> uart_model() const override;
  int descriptor() const override { return fd_; }

 private:
  explicit OsSerialDevice(std::string path) : path_(std::move(path)) {}
  bool open_device(std::string* error);
  void close_device();
  void gone();

  std::string path_;
  int fd_ = -1;
  sp_port* port_ = nullptr;  // null for a pseudo-terminal
};

// The user-facing reason why `path` cannot be opened, or empty when nothing stands in the way
// that a look at the file can tell.
std::string serial_path_problem(const std::string& path);

}  // namespace platform::host
