// The Setup Option module: the Carrier submenu, a vertical menu whose selection is the cursor's
// row in the menu window.
#include "shell/setup_option.h"

#include "interactive/keyboard.h"
#include "platform/console.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kSetupOptionVersion = 10;

constexpr int kEntryCount = 3;
struct CarrierEntry {
  const char* text;
  std::int16_t result;
};
constexpr CarrierEntry kCarrierEntries[kEntryCount] = {
    {" Run the Carrier Tests ", 'A'},
    {" Select Modem Commands ", 'F'},
    {"  Return to Main Menu  ", 3},
};
constexpr std::int16_t kEscapeResult = 'E';

void write_entry(int row) {
  write_menu_entry(static_cast<std::int16_t>(row), kCarrierEntries[row - 1].text);
}

// Moves the selection and leaves the cursor at the start of the new row.
void move_selection(int from, int to) {
  move_menu_selection(static_cast<std::int16_t>(from), kCarrierEntries[from - 1].text,
                      static_cast<std::int16_t>(to), kCarrierEntries[to - 1].text);
  gotoxy(1, to);
}

}  // namespace

std::int16_t carrier_submenu() {
  hide_cursor();
  full_screen_window();
  open_frame_window(20, 4, 45, 8, 15, 1, 1, " Setup ", 15, 0, 0);
  cputs(kCarrierEntries[0].text);
  write_entry(2);
  write_entry(3);
  set_highlight_colors();
  write_entry(1);
  gotoxy(1, 1);

  for (;;) {
    const std::uint16_t key = wait_for_key();
    const int row = wherey();
    switch (key) {
      case kKeyUp:
        move_selection(row, row == 1 ? kEntryCount : row - 1);
        break;
      case kKeyDown:
        move_selection(row, row == kEntryCount ? 1 : row + 1);
        break;
      case kKeyEscape:
        return kEscapeResult;
      case kKeyEnter:
        return kCarrierEntries[row - 1].result;
      default:
        break;
    }
  }
}

std::int16_t setup_option_version() {
  return kSetupOptionVersion;
}
