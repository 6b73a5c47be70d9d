// The Screen module: the hardware cursor, hidden by giving it a start line past the cell and
// shown again with the shape the video BIOS reported the first time it was needed.
#include "tui/screen.h"

#include "platform/console.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kScreenVersion = 11;
constexpr std::uint8_t kHiddenCursorLine = 0x20;

}  // namespace

void save_cursor_shape() {
  const CursorShape shape = bios_read_cursor_shape();
  screen_state.cursor_start = shape.start;
  screen_state.cursor_end = shape.end;
  screen_state.cursor_known = 1;
}

void hide_cursor() {
  if (screen_state.cursor_known == 0) save_cursor_shape();
  bios_set_cursor_shape(kHiddenCursorLine, kHiddenCursorLine);
}

void show_cursor() {
  bios_set_cursor_shape(screen_state.cursor_start, screen_state.cursor_end);
}

std::int16_t screen_version() {
  return kScreenVersion;
}
