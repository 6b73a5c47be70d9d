// The kinds of simulated Hayes-compatible modem: a speed class with its identification, and the
// fault a unit may have. Both are construction options of the one modem (modem.h).
#pragma once

#include <cstdint>

#include "platform/clock_source.h"

namespace platform::sim {

struct ModemClass {
  const char* name;           // how a machine description names it
  const char* description;    // for the machine list
  const char* product_code;   // what I0 answers
  std::uint32_t top_speed;    // the fastest line (bit/s) its command processor can read
  std::uint8_t carrier_wait;  // S7 at power-on, in seconds
  Nanos handshake;            // how long it trains against its own carrier in a self-test call
  bool hst_settings;          // accepts &B (DTE rate) and &M (error control)
};

extern const ModemClass kModem1200;
extern const ModemClass kModem2400;
extern const ModemClass kModemHst;     // 9600 bit/s HST
extern const ModemClass kModemV32bis;  // 14400 bit/s V.32bis, of the dual-standard family

enum class ModemFault {
  none,
  no_identification,  // I0 answers ERROR
  dead,               // powered (DSR, CTS) but its command processor never answers
  off,                // switched off: no status line at all, no answer
  late,               // silent until the second DTR drop after power-on wakes it
  reject_setup,       // answers ERROR to every command line that sets S2
  forced_carrier,     // DCD strapped on whatever happens
  noisy_line,         // in data mode about one byte in fifty comes back altered
  slow_echo,          // in data mode every byte comes back 1.5 s late
};

struct ModemOptions {
  const ModemClass* modem_class = &kModem2400;
  ModemFault fault = ModemFault::none;
};

}  // namespace platform::sim
