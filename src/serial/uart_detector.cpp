// The Uart Detector module: names the 8250-family member at uart_base with a scratch-register
// test and a FIFO probe.
#include "serial/uart_detector.h"

#include "platform/clock.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"

namespace {

constexpr std::int16_t kVersion = 14;

constexpr std::uint16_t kFcr = 2;  // written as FCR, read as IIR
constexpr std::uint16_t kScratch = 7;
constexpr unsigned kSettleMs = 100;

constexpr std::int16_t kUart8250B = 0;
constexpr std::int16_t kUart16450 = 1;
constexpr std::int16_t kUart16550A = 2;
constexpr std::int16_t kUart16550 = 3;

std::uint16_t address(std::uint16_t offset) {
  return static_cast<std::uint16_t>(uart_base + offset);
}

// Writes the value to the scratch register, waits, and reads it back; true only when it comes back
// unchanged.
bool scratch_keeps(std::uint8_t value) {
  outportb(address(kScratch), value);
  delay(kSettleMs);
  return inportb(address(kScratch)) == value;
}

}  // namespace

std::int16_t uart_type = 0;

std::int16_t detect_uart_type() {
  // Set first, so that the early return below leaves uart_type at 8250-B as well.
  uart_type = kUart8250B;
  if (!scratch_keeps(0xFA) || !scratch_keeps(0xAF)) return kUart8250B;
  // Enables the FIFO (FCR bit 0), then also sets the receive trigger bits 7 and 6; IIR then
  // reports the FIFO state in its own bits 7 and 6.
  outportb(address(kFcr), 0x01);
  delay(kSettleMs);
  outportb(address(kFcr), 0xC1);
  delay(kSettleMs);
  const std::uint8_t iir = inportb(address(kFcr));
  std::int16_t found = kUart16450;
  if ((iir & 0xC0) == 0xC0)
    found = kUart16550A;
  else if (iir & 0x80)
    found = kUart16550;
  // Turns the FIFO off again, whichever type was found.
  outportb(address(kFcr), 0x00);
  uart_type = found;
  return found;
}

std::int16_t uart_detector_version() {
  return kVersion;
}
