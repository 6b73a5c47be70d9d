// The Keyboard module.
#include "interactive/keyboard.h"

#include "platform/console.h"

namespace {

constexpr std::int16_t kKeyboardVersion = 13;

}  // namespace

void flush_keyboard() {
  while (bioskey(1) != 0) bioskey(0);
}

std::uint16_t wait_for_key() {
  while (bioskey(1) == 0) {
  }
  return static_cast<std::uint16_t>(bioskey(0));
}

std::int16_t keyboard_version() {
  return kKeyboardVersion;
}
