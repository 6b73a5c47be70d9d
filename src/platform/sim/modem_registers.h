// The modem's settings: its S-registers S0 to S27. As on the real thing, the letter options
// (E, Q, V, F, C, L, M, X, &C, &D, &B, &M) are bit fields of S14, S21, S22 and S27, so that
// "Sn?" shows them and "Sn=" changes them:
//   S14  bit 1 E, bit 2 Q, bit 3 V (bits 5 and 7, tone dialing and originate, are always set)
//   S21  bits 3-4 &D, bit 5 &C, bit 6 C, bit 7 F
//   S22  bits 0-1 L, bits 2-3 M, bits 4-6 X
//   S27  bits 0-1 &B, bits 2-4 &M
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock_source.h"
#include "platform/sim/modem_model.h"

namespace platform::sim {

inline constexpr int kModemRegisterCount = 28;

// Registers the modem itself reads.
enum ModemRegister : int {
  kEscapeCharacter = 2,
  kLineEnd = 3,
  kLineFeed = 4,
  kBackspace = 5,
  kDialToneWait = 6,    // seconds
  kCarrierWait = 7,     // seconds
  kCommaPause = 8,      // seconds
  kCarrierDetect = 9,   // 1/10 s
  kToneDuration = 11,   // ms
  kGuardTime = 12,      // 1/50 s
  kSelfTest = 16,       // bit 0: calls are answered by the modem's own carrier
  kDtrDetectTime = 25,  // 1/100 s
};

enum class ModemOption {
  echo,            // E
  quiet,           // Q
  verbose,         // V
  full_duplex,     // F
  carrier,         // C: the transmitter sends a carrier
  speaker_volume,  // L
  speaker_mode,    // M
  result_set,      // X
  dcd_mode,        // &C: 0 DCD always on, 1 DCD shows the carrier
  dtr_mode,        // &D
  dte_rate,        // &B
  error_control,   // &M
};

struct ModemSettings {
  std::array<std::uint8_t, kModemRegisterCount> s{};
};

// The stored profile of a modem of that class: what power-on, Z and &F load.
ModemSettings factory_settings(const ModemClass& modem_class);

int modem_option(const ModemSettings& settings, ModemOption option);
void set_modem_option(ModemSettings& settings, ModemOption option, int value);

// Register values in time.
Nanos seconds_register(const ModemSettings& settings, int index);
Nanos guard_time(const ModemSettings& settings);
// The escape character, or -1 when S2 above 127 turns the escape off.
int escape_character(const ModemSettings& settings);

}  // namespace platform::sim
