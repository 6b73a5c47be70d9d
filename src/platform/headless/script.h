// The script of the script mode: keys and directions for the headless console.
//
// Tokens are separated by white space: key names (Enter, Esc, Up, Down, Left, Right, PgUp,
// PgDn, Home, End, Ins, Del, Tab, Backspace, Space, F1-F10), Alt-A..Alt-Z, Ctrl-A..Ctrl-Z
// (Ctrl-C is Control-Break), any single printable character, "text" in double quotes (its
// characters, one key each), wait:MS, until:"TEXT" and screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc_keys.h"

namespace platform {

struct ScriptStep {
  enum class Kind { kKey, kBreak, kWait, kScreen, kUntil };
  ScriptStep() = default;
  ScriptStep(Kind step_kind, PcKey step_key, unsigned ms, std::string until_text = {})
      : kind(step_kind), key(step_key), wait_ms(ms), text(std::move(until_text)) {}

  Kind kind = Kind::kKey;
  PcKey key{};
  unsigned wait_ms = 0;
  std::string text;  // kUntil: what must stand on the screen before the next step
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

struct ScriptParse {
  std::vector<ScriptStep> steps;
  std::string error;  // empty when the whole text parsed
};

ScriptParse parse_script(std::string_view text);

// No real script comes near this size; a longer file (or an endless one such as /dev/zero) is
// refused rather than read without end.
inline constexpr std::size_t kScriptFileLimit = 1024 * 1024;

// Reads the script file at `path` whole; false with a message naming the file in `error` when
// it cannot be read (a directory, a read error) or is longer than kScriptFileLimit.
bool read_script_file(const char* path, std::string* text, std::string* error);

}  // namespace platform
