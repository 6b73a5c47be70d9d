// The modem's command language: a command line parsed into its commands, and the result codes
// and information texts the modem answers with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/modem_model.h"
#include "platform/sim/modem_registers.h"

namespace platform::sim {

// The command buffer holds 40 characters after "AT", blanks not counted.
inline constexpr int kCommandLineLength = 40;

enum class ModemCommandKind {
  setting,          // a letter option: E, F, C, L, M, Q, V, X, &C, &D, &B, &M
  answer,           // A
  dial,             // D
  hook,             // H0 hangs up, H1 goes off hook
  identify,         // I0 product code, I1 checksum
  online,           // O
  reset,            // Z
  factory_reset,    // &F
  test,             // &T0 ends a test, &T1 starts the local analog loopback
  select_register,  // Sn
  read_register,    // Sn?
  write_register,   // Sn=v
};

struct ModemCommand {
  ModemCommandKind kind = ModemCommandKind::setting;
  ModemOption option = ModemOption::echo;  // of a setting
  int value = 0;                           // the command's number, or the value written
  int reg = 0;                             // of S commands
  std::string_view dial;                   // of D: the rest of the line
};

struct ModemCommandLine {
  std::array<ModemCommand, kCommandLineLength> commands;
  int count = 0;
};

// Parses what followed "AT" (blanks already left out; either case). A, D, O and Z end the line:
// what follows A, O or Z is ignored, what follows D is its dial string. An S command without a
// number means the register referenced last, `current_register` before the line. False when
// the modem answers the line with ERROR and carries out none of it: an unknown command, a
// number out of range, a command its class lacks, and the faults that refuse lines.
bool parse_command_line(std::string_view line, const ModemOptions& options, int current_register,
                        ModemCommandLine& out);

enum class ModemResult { ok, connect, ring, no_carrier, error, no_dialtone, busy, no_answer };

// The result code as the settings frame it: a word between S3 S4 pairs (V1) or a number and
// S3 (V0), from the code set that X chooses: X0 gives CONNECT without the speed, and a code
// outside the set (NO DIALTONE but with X2 and X4, BUSY below X3) comes as NO CARRIER; empty
// with Q1. `speed` is the connection's.
std::string result_text(const ModemSettings& settings, ModemResult result, std::uint32_t speed);
// An information text (I0, I1, Sn?), framed per V; Q1 does not silence it.
std::string information_text(const ModemSettings& settings, std::string_view text);
// X2 and X4 wait for a dial tone; the other code sets dial blind.
bool detects_dial_tone(const ModemSettings& settings);

}  // namespace platform::sim
