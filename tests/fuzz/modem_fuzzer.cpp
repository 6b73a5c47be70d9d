// Fuzzes the simulated modem with what a terminal can put on the line. The first byte chooses
// the modem (its class and its fault); the rest is typed on the line as it stands, but for the
// directions that 0xFF introduces:
//   FF FF       the byte FF itself
//   FF 'L' a b  the terminal's line from then on: speed a (of kSpeeds), 5 + (b & 3) data bits,
//               parity "NOEMS"[(b >> 2) % 5], 1 + ((b >> 5) & 1) stop bits
//   FF 'D' a    DTR is bit 0 of a, RTS bit 1
//   FF 'W' a    the line stays idle a * 20 ms (a guard time, a call's progress)
// At the end the line stays idle long enough for any call or test in progress to end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/modem.h"
#include "unit/sim/modem_test_uart.h"

namespace {

using namespace modem_testing;
using platform::sim::ModemClass;
using platform::sim::ModemFault;

constexpr std::uint8_t kDirection = 0xFF;
constexpr std::uint32_t kSpeeds[] = {110, 300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 115200};
constexpr const ModemClass* kClasses[] = {&platform::sim::kModem1200, &platform::sim::kModem2400,
                                          &platform::sim::kModemHst, &platform::sim::kModemV32bis};
constexpr int kFaults = static_cast<int>(ModemFault::slow_echo) + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::sim::ModemOptions options{kClasses[data[0] & 3],
                                            static_cast<ModemFault>((data[0] >> 2) % kFaults)};
  TestUart uart;
  platform::sim::Modem modem(options);
  uart.attach(modem);
  uart.set_control(true, true);

  std::string typed;
  auto type_what_came = [&] {
    uart.type(typed);
    typed.clear();
    uart.take();
  };
  std::size_t i = 1;
  while (i < size) {
    const std::uint8_t byte = data[i++];
    if (byte != kDirection || i >= size) {
      typed.push_back(static_cast<char>(byte));
      continue;
    }
    const std::uint8_t direction = data[i++];
    if (direction == kDirection) {
      typed.push_back(static_cast<char>(kDirection));
      continue;
    }
    type_what_came();
    const std::uint8_t a = i < size ? data[i++] : 0;
    if (direction == 'L') {
      const std::uint8_t b = i < size ? data[i++] : 0;
      uart.settings.baud = kSpeeds[a % std::size(kSpeeds)];
      uart.settings.data_bits = static_cast<std::uint8_t>(5 + (b & 3));
      uart.settings.parity = "NOEMS"[(b >> 2) % 5];
      uart.settings.stop_bits = static_cast<std::uint8_t>(1 + ((b >> 5) & 1));
    } else if (direction == 'D') {
      uart.set_control((a & 1) != 0, (a & 2) != 0);
    } else if (direction == 'W') {
      uart.wait(a * 20_ms);
    }
  }
  type_what_came();
  // S7 and S8 reach 255 s; a dial string of commas takes up to forty S8 pauses.
  uart.wait(256 * 41 * 1000_ms);
  return 0;
}
