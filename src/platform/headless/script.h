// The script of the script mode: keys and directions for the headless console.
//
// Tokens are separated by white space: key names (Enter, Esc, Up, Down, Left, Right, PgUp,
// PgDn, Home, End, Ins, Del, Tab, Backspace, Space, F1-F10), Alt-A..Alt-Z, Ctrl-A..Ctrl-Z
// (Ctrl-C is Control-Break), any single printable character, "text" in double quotes (its
// characters, one key each), wait:MS, until:"TEXT" and screen.
#pragma once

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

}  // namespace platform
