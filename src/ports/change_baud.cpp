// The Change Baud module: the " Ports " menu offers the COM ports whose BIOS table word is a
// positive number, the " Baud " menu the three speeds; both only record the choice in
// ProgramState. Alt-B changes the speed of the open port at once.
#include "ports/change_baud.h"

#include "interactive/keyboard.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kChangeBaudVersion = 22;

constexpr int kComPorts = 4;
constexpr const char* kPortEntries[kComPorts] = {" Use COMM 1 ", " Use COMM 2 ", " Use COMM 3 ",
                                                 " Use COMM 4 "};
constexpr char kAbsentPortEntry[] = "            ";

constexpr int kSpeedCount = 3;
struct SpeedEntry {
  const char* text;
  std::uint16_t speed;
};
constexpr SpeedEntry kSpeedEntries[kSpeedCount] = {
    {"   300 BPS ", 300}, {"  1200 BPS ", 1200}, {"  2400 BPS ", 2400}};

// Moves the selection and leaves the cursor at the start of the new row.
void move_selection(int from, const char* from_text, int to, const char* to_text) {
  move_menu_selection(static_cast<std::int16_t>(from), from_text, static_cast<std::int16_t>(to),
                      to_text);
  gotoxy(1, to);
}

// --- the ports menu ---

struct OfferedPorts {
  bool offered[kComPorts];
};

const char* port_entry(const OfferedPorts& ports, int row) {
  return ports.offered[row - 1] ? kPortEntries[row - 1] : kAbsentPortEntry;
}

// The nearest offered row from `row` on, one `step` (1 down, kComPorts - 1 up) at a time with
// wrap-around; `row` itself when no other is offered.
int next_offered_row(const OfferedPorts& ports, int row, int step) {
  int next = row;
  do {
    next = (next - 1 + step) % kComPorts + 1;
  } while (!ports.offered[next - 1]);
  return next;
}

}  // namespace

std::int16_t ports_menu() {
  OfferedPorts ports{};
  int first_offered = 0;
  for (int row = 1; row <= kComPorts; ++row) {
    ports.offered[row - 1] = static_cast<std::int16_t>(bios_com_port_address(row - 1)) > 0;
    if (ports.offered[row - 1] && first_offered == 0) first_offered = row;
  }
  if (first_offered == 0) return kNoComPort;

  full_screen_window();
  open_frame_window(20, 4, 34, 9, 15, 1, 1, " Ports ", 15, 0, 0);
  for (int row = 1; row <= kComPorts; ++row) {
    cputs(port_entry(ports, row));
    if (row < kComPorts) cputs("\r\n");
  }
  set_highlight_colors();
  write_menu_entry(static_cast<std::int16_t>(first_offered), port_entry(ports, first_offered));
  gotoxy(1, first_offered);

  for (std::uint16_t key = wait_for_key(); key != kKeyEnter; key = wait_for_key()) {
    if (key != kKeyUp && key != kKeyDown) continue;
    const int row = wherey();
    const int next = next_offered_row(ports, row, key == kKeyUp ? kComPorts - 1 : 1);
    move_selection(row, port_entry(ports, row), next, port_entry(ports, next));
  }
  program_state.port_number = static_cast<std::int16_t>(wherey());
  return 0;
}

std::int16_t baud_menu() {
  full_screen_window();
  open_frame_window(46, 4, 59, 8, 15, 1, 1, " Baud ", 15, 0, 0);
  set_highlight_colors();
  cputs(kSpeedEntries[0].text);
  cputs("\r\n");
  set_normal_colors();
  cputs(kSpeedEntries[1].text);
  cputs("\r\n");
  cputs(kSpeedEntries[2].text);
  gotoxy(1, 1);

  for (std::uint16_t key = wait_for_key(); key != kKeyEnter; key = wait_for_key()) {
    if (key != kKeyUp && key != kKeyDown) continue;
    const int row = wherey();
    const int next =
        key == kKeyUp ? (row == 1 ? kSpeedCount : row - 1) : (row == kSpeedCount ? 1 : row + 1);
    move_selection(row, kSpeedEntries[row - 1].text, next, kSpeedEntries[next - 1].text);
  }
  program_state.speed = kSpeedEntries[wherey() - 1].speed;
  return 0;
}

std::int16_t select_port_and_speed() {
  if (ports_menu() == kNoComPort) return kNoComPort;
  baud_menu();
  flush_keyboard();
  return 0;
}

// While no port is open (before any Setup, or after a Setup closed the old port and then refused
// the new address) uart_base names no open port, perhaps no UART at all: the new speed is only
// recorded, for the next Setup.
void change_baud() {
  ScreenRegion region;
  save_region(region);
  full_screen_window();
  hide_cursor();
  baud_menu();
  if (port_opened) uart_set_divisor();
  show_cursor();
  restore_region(region);
}

std::int16_t change_baud_version() {
  return kChangeBaudVersion;
}
