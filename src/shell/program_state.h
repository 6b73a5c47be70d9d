// ProgramState: the run-wide facts that several modules read and write. All fields are 16-bit
// words, zero when the program starts. Flags hold -1 for true and 0 for false; the Micro flag is
// the one whose ON is 0.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;
inline constexpr std::int16_t kMicroOn = 0;
inline constexpr std::int16_t kMicroOff = -1;

struct ProgramState {
  std::int16_t hangup_on_close;   // -1: shutting a port down drops all modem control lines
  std::uint16_t speed;            // bit/s; 0 = none chosen yet
  std::int16_t port_number;       // 1 to 8; 0 = none chosen yet
  std::int16_t port_set_up;       // 0 until a Setup completed, then 1 for the rest of the run
  std::int16_t last_setup_port;   // the port the last completed Setup opened; 0 = none
  std::int16_t micro_flag;        // kMicroOn when the modem's command processor is on line
  std::int16_t modem_2400_flag;   // 0 when the last identification found a 2400 bit/s modem
  std::int16_t saved_break_flag;  // the operating system's break checking found at start
};

extern ProgramState program_state;
