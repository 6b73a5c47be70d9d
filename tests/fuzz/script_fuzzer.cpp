// Fuzzes the script mode's parser: any bytes (a script file can hold anything) are parsed. A
// refusal is a short message that writes no raw byte to the terminal: the piece it quotes is
// escaped and cut after 40 bytes, whatever the script holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/headless/script.h"

namespace {

// The longest message: its longest lead-in and 40 quoted bytes, each escaped as \xHH, and "...".
constexpr std::size_t kLongestError = 64 + 40 * 4 + 3;

void require(bool condition) {
  if (!condition) std::abort();
}

bool printable_ascii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::ScriptParse parse = platform::parse_script(text);
  if (!parse.error.empty()) {
    require(printable_ascii(parse.error));
    require(parse.error.size() <= kLongestError);
    return 0;
  }
  for (const platform::ScriptStep& step : parse.steps)
    if (step.kind == platform::ScriptStep::Kind::kUntil) require(!step.text.empty());
  return 0;
}
