// A serial device of the host as a host port's register file sees it: an operating-system
// serial port (libserialport), a port on a console server reached over the network (RFC 2217),
// or a fake one in the tests. Nothing here ever waits: a read takes what has arrived, a write
// what the device's queue takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim/cable.h"
#include "platform/sim/uart.h"

namespace platform::host {

// The driver's counts of receive errors since the port was opened.
struct ErrorCounts {
  std::uint32_t overrun = 0;
  std::uint32_t parity = 0;
  std::uint32_t frame = 0;
  std::uint32_t brk = 0;
  friend bool operator==(const ErrorCounts&, const ErrorCounts&) = default;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // What the user called it (a device path), for messages.
  virtual const std::string& name() const = 0;
  // False once the device went away (unplugged); every call then fails until reopen.
  virtual bool present() const = 0;
  // Tries to open the same device again; true when it is back.
  virtual bool reopen() = 0;
  // What row 25 says when the device goes away and when it is back.
  virtual std::string gone_text() const { return name() + " is gone"; }
  virtual std::string back_text() const { return name() + " is back"; }
  // A line for the user that the device has not told yet (each told once), or empty.
  virtual std::string take_notice() { return {}; }

  virtual bool apply_line(const sim::LineSettings& settings) = 0;
  virtual bool set_outputs(bool dtr, bool rts) = 0;
  virtual bool set_break(bool on) = 0;
  // The driver's own loop mode; false where the driver has none (the caller loops by itself).
  virtual bool set_driver_loop(bool on) = 0;

  // Bytes that arrived, at most `capacity`: how many, 0 for none, -1 when the device is gone.
  virtual int read(std::uint8_t* buffer, int capacity) = 0;
  // How many of `count` bytes the device's output queue took, -1 when the device is gone.
  virtual int write(const std::uint8_t* data, int count) = 0;
  // Bytes in the output queue not yet sent; -1 when unknown.
  virtual int output_waiting() = 0;
  // Drops what arrived and was not read yet.
  virtual void discard_input() = 0;
  // The status inputs; nothing when the device has none (a pseudo-terminal).
  virtual std::optional<sim::StatusLines> modem_lines() = 0;
  // MSR's delta bits for the changes the device reported itself since the last call, such as a
  // pulse that two looks at the lines would miss; 0 where it reports none.
  virtual std::uint8_t take_status_changes() { return 0; }
  // Nothing when the driver keeps no counts (most USB adapters).
  virtual std::optional<ErrorCounts> error_counts() = 0;
  // The UART that the device reports for itself; nothing where it reports none.
  virtual std::optional<sim::UartModel> uart_model() const { return std::nullopt; }
  // Readable when bytes arrived or the device went away; -1 while it is gone.
  virtual int descriptor() const = 0;
};

}  // namespace platform::host
