/*
 * Implements the loopback plug. It keeps a pointer to the UART end it was connected to, returns
 * each sent byte at the sender's settings, and turns the control lines into the status lines.
 */
#include "platform/sim/plain_devices.h"

namespace platform::sim {

void LoopbackPlug::connect(UartEnd& uart) {
  end_ = &uart;
  control_lines_changed(ControlLines{});
}

void LoopbackPlug::receive_from_uart(std::uint8_t byte, const LineSettings& settings) {
  if (end_ != nullptr) end_->echo_to_uart(byte, settings);
}

void LoopbackPlug::control_lines_changed(ControlLines lines) {
  if (end_ != nullptr)
    end_->set_status_lines(StatusLines{lines.rts, lines.dtr, lines.dtr, lines.dtr});
}

std::unique_ptr<CableDevice> make_nothing_attached() {
  return std::make_unique<NothingAttached>();
}

std::unique_ptr<CableDevice> make_loopback_plug() {
  return std::make_unique<LoopbackPlug>();
}

}  // namespace platform::sim
