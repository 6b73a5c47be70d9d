// What the shell's tests share: the run-wide records put back to their state at program start,
// and the rows of the 80-column screen as the tests expect them.
#pragma once

#include <string>

#include "diagnostics/modem_command.h"
#include "shell/main.h"
#include "shell/program_state.h"
#include "tui/window.h"

namespace shell_testing {

inline void reset_program_records() {
  program_state = {};
  screen_state = {};
  modem_profile = {};
  main_loop_state = {};
}

inline std::string repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// `text` from screen column `column`, blanks around it, `width` columns in all.
inline std::string placed(const std::string& text, int column, int width = 80) {
  std::string row(static_cast<std::size_t>(column - 1), ' ');
  row += text;
  row.resize(static_cast<std::size_t>(width), ' ');
  return row;
}

// A row with `text` as center_text places it on an 80-column line.
inline std::string centred(const std::string& text) {
  return placed(text, (80 - static_cast<int>(text.size())) / 2);
}

}  // namespace shell_testing
