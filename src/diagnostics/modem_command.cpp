// The Modem Command module: the three modem profiles and the " Modems " menu that loads one of
// them into the current profile.
#include "diagnostics/modem_command.h"

#include "interactive/keyboard.h"
#include "platform/console.h"
#include "tui/window.h"

ModemProfile modem_profile{};

namespace {

constexpr std::int16_t kModemCommandVersion = 12;

constexpr ModemProfile kGenericProfile = {
    "Generic Compatible",        "AT E1 F1 Q0 V1 X1 S2=43",      "AT E1 M1 Q0 X0 V1 S16=1 A",
    "AT E1 M0 Q0 X0 V1 S16=1 A", "AT E1 M1 Q0 X0 V1 S16=1 C1 D", "AT E1 M0 Q0 X0 V1 S16=1 C1 D",
};
// Its carrier strings only ask for the carrier test driver's own "AT &T1" loopback.
constexpr ModemProfile kHayesProfile = {
    "Hayes 2400 T0 set Compatible", "AT E1 F1 Q0 V1 X1 S2=43", "&T1", "&T1", "&T1", "&T1",
};
constexpr ModemProfile kCourierProfile = {
    "Courier HST / V.32 /Dual Standard", "AT E1 F1 Q0 V1 X1 S2=43 &M0",
    "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1A",  "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1A",
    "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1D",  "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1D",
};

constexpr int kEntryCount = 4;
// One entry per row of the menu window; the row of the cursor is the selection.
struct ModemMenuEntry {
  const char* text;
  void (*load)();  // null for the way back
};
constexpr ModemMenuEntry kModemMenu[kEntryCount] = {
    {" Generic Compatible Modem", load_generic_profile},
    {" Hayes &T0/&T1 Compatible", load_hayes_profile},
    {" Courier HST/V32 Modem   ", load_courier_profile},
    {"   Return to Main Menu   ", nullptr},
};
constexpr int kReturnRow = 4;

// The cursor stays after the new entry, on its row.
void move_selection(int from, int to) {
  move_menu_selection(static_cast<std::int16_t>(from), kModemMenu[from - 1].text,
                      static_cast<std::int16_t>(to), kModemMenu[to - 1].text);
}

}  // namespace

void load_generic_profile() {
  modem_profile = kGenericProfile;
}

void load_hayes_profile() {
  modem_profile = kHayesProfile;
}

void load_courier_profile() {
  modem_profile = kCourierProfile;
}

void modem_profile_menu() {
  full_screen_window();
  open_frame_window(40, 4, 67, 9, 15, 1, 1, " Modems ", 15, 0, 0);
  set_highlight_colors();
  cputs(kModemMenu[0].text);
  cputs("\r\n");
  set_normal_colors();
  for (int row = 2; row <= kEntryCount; ++row) {
    cputs(kModemMenu[row - 1].text);
    if (row < kEntryCount) cputs("\r\n");
  }
  gotoxy(1, 1);

  for (bool chosen = false; !chosen;) {
    const int key = wait_for_key();
    const int row = wherey();
    switch (key) {
      case kKeyUp:
        move_selection(row, row == 1 ? kEntryCount : row - 1);
        break;
      case kKeyDown:
        move_selection(row, row == kEntryCount ? 1 : row + 1);
        break;
      case kKeyEscape:
        gotoxy(1, kReturnRow);
        chosen = true;
        break;
      case kKeyEnter:
        chosen = true;
        break;
      default:
        break;
    }
  }

  const int row = wherey();
  if (row >= 1 && row <= kEntryCount && kModemMenu[row - 1].load != nullptr)
    kModemMenu[row - 1].load();
}

std::int16_t modem_command_version() {
  return kModemCommandVersion;
}
