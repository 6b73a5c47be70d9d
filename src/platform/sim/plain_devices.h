// The simplest devices at the end of a UART's cable.
#pragma once

#include <memory>

#include "platform/sim/cable.h"

namespace platform::sim {

// Nothing plugged in: every status line off, characters lost.
class NothingAttached final : public CableDevice {
 public:
  void connect(UartEnd& uart) override { uart.set_status_lines(StatusLines{}); }
  void receive_from_uart(std::uint8_t, const LineSettings&) override {}
  void control_lines_changed(ControlLines) override {}
  const char* description() const override { return "nothing attached"; }
};

// The loopback plug: TX wired to RX, RTS to CTS, DTR to DSR, DCD and RI. The wire returns each
// character at the UART's own settings as it is sent, so it is received when it has been sent.
class LoopbackPlug final : public CableDevice {
 public:
  void connect(UartEnd& uart) override;
  void receive_from_uart(std::uint8_t byte, const LineSettings& settings) override;
  void control_lines_changed(ControlLines lines) override;
  const char* description() const override { return "loopback plug"; }

 private:
  UartEnd* end_ = nullptr;
};

std::unique_ptr<CableDevice> make_nothing_attached();
std::unique_ptr<CableDevice> make_loopback_plug();

}  // namespace platform::sim
