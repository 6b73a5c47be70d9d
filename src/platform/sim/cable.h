// The serial cable between a simulated UART and the device at its far end.
//
// Each UART of the simulated PC has one attached device: nothing, a loopback plug or a modem.
// The UART gives the device the characters it finished sending, with its line settings, and the
// state of its DTR and RTS outputs; the device sends characters back and sets the four status
// lines. Both sides run on the one clock through the shared scheduler.
#pragma once

#include <cstdint>

#include "platform/clock_source.h"
#include "platform/scheduler.h"

namespace platform::sim {

// How characters look on one end of the line.
struct LineSettings {
  std::uint32_t baud = 2400;
  std::uint8_t data_bits = 8;  // 5 to 8
  char parity = 'N';           // 'N' none, 'O' odd, 'E' even, 'M' mark, 'S' space
  std::uint8_t stop_bits = 1;  // 1 or 2 (a UART's 1.5 counts as 2)

  int bits_per_character() const;  // start, data, parity and stop bits
  Nanos character_time() const;
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// What a receiver set to `receiver` makes of `byte` sent with `sender`: the receiver samples
// the sender's waveform in the middle of each of its own bit times, so a character sent at
// another speed or frame arrives garbled or with a framing error, as on a real line. Settings
// whose speeds differ by less than 3 percent with the same frame pass the byte unchanged.
struct ReceivedCharacter {
  std::uint8_t byte = 0;
  bool framing_error = false;
  bool parity_error = false;
  bool received = true;  // false when the receiver saw no start bit at all
};
ReceivedCharacter receive_character(std::uint8_t byte, const LineSettings& sender,
                                    const LineSettings& receiver);

// Status lines from the cable into the UART (its MSR inputs).
struct StatusLines {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  friend bool operator==(const StatusLines&, const StatusLines&) = default;
};

// Control lines from the UART onto the cable (its MCR outputs that leave the chip).
struct ControlLines {
  bool dtr = false;
  bool rts = false;
  friend bool operator==(const ControlLines&, const ControlLines&) = default;
};

// The UART's end of the cable, as the device sees it.
class UartEnd {
 public:
  virtual ~UartEnd() = default;
  // Starts a character towards the UART, framed by `settings`. It arrives at the end of its
  // character time; characters sent while earlier ones are still on the line follow them back
  // to back, so a device may send a whole reply at once.
  virtual void send_to_uart(std::uint8_t byte, const LineSettings& settings) = 0;
  // A character that a plain wire carried back while the UART was sending it (a loopback
  // plug): it is complete at once, with the UART's last stop bit.
  virtual void echo_to_uart(std::uint8_t byte, const LineSettings& settings) = 0;
  virtual void set_status_lines(StatusLines lines) = 0;
  virtual Scheduler& scheduler() = 0;
};

// A device at the far end of a UART's cable.
class CableDevice {
 public:
  virtual ~CableDevice() = default;
  // Called once when the machine is built; the device sets its status lines here.
  virtual void connect(UartEnd& uart) = 0;
  // A character that the UART finished sending, with the UART's line settings at the time.
  // In loop mode the UART sends nothing onto the cable.
  virtual void receive_from_uart(std::uint8_t byte, const LineSettings& settings) = 0;
  // DTR or RTS changed (in loop mode both read as off on the cable).
  virtual void control_lines_changed(ControlLines lines) = 0;
  // What the machine list and the help call it.
  virtual const char* description() const = 0;
};

}  // namespace platform::sim
