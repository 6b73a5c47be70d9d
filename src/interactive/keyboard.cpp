// The Keyboard module: the keyboard flush and key wait the whole program uses, and the
// interactive terminal of the Manual item.
#include "interactive/keyboard.h"

#include "diagnostics/display_regs.h"
#include "interactive/help.h"
#include "platform/console.h"
#include "ports/change_baud.h"
#include "serial/uart_engine.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kKeyboardVersion = 13;

constexpr int kAltFlag = 0x08;  // bit 3 of the shift flags

constexpr char kInteractiveKeys[] =
    " ALT B = Baud | ALT C = Clear Scr | ALT R = Regs | ALT H = Help | ALT X = EXIT";
constexpr char kContinuePrompt[] =
    "                PRESS  ANY  KEY  TO  CONTINUE  INTERACTIVE  MODE";
// "══[ Interactive Mode ]" and 57 more double lines: 79 characters.
constexpr char kTitleLine[] =
    "\xCD\xCD[ Interactive Mode ]"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";

// A display shown over the terminal until the user presses a key. The terminal area, its
// colours and cursor are kept in the shared save slot meanwhile.
void show_over_terminal(void (*display)()) {
  save_window();
  hide_cursor();
  display();
  show_continue_prompt();
  getch();
  show_interactive_keys();
  restore_window();
  show_cursor();
}

bool leave_terminal() {
  return true;
}

bool show_registers_over_terminal() {
  show_over_terminal(show_registers);
  return false;
}

bool show_help_over_terminal() {
  show_over_terminal(show_at_command_help);
  return false;
}

bool clear_terminal() {
  clrscr();
  return false;
}

bool change_speed() {
  change_baud();
  return false;
}

// The Alt-key commands by scan code; each returns whether the terminal is to end.
struct AltCommand {
  std::uint8_t scan_code;
  bool (*run)();
};
constexpr AltCommand kAltCommands[] = {
    {0x2D, leave_terminal},                // Alt-X
    {0x13, show_registers_over_terminal},  // Alt-R
    {0x23, show_help_over_terminal},       // Alt-H
    {0x2E, clear_terminal},                // Alt-C
    {0x30, change_speed},                  // Alt-B
};

}  // namespace

void flush_keyboard() {
  while (bioskey(1) != 0) bioskey(0);
}

std::uint16_t wait_for_key() {
  while (bioskey(1) == 0) {
  }
  return static_cast<std::uint16_t>(bioskey(0));
}

void interactive_mode() {
  show_interactive_keys();
  set_normal_colors();
  window(1, 1, 80, 1);
  clrscr();
  cputs(kTitleLine);
  full_screen_window();
  window(1, 2, 80, 24);
  clear_normal();
  gotoxy(1, 1);
  show_cursor();
  for (;;) {
    const std::int16_t received = rxq_get();
    if (received != -1) putch(received);
    if (bioskey(1) != 0 && interactive_key()) return;
  }
}

bool interactive_key() {
  const int flags = bioskey(2);
  const auto key = static_cast<std::uint16_t>(bioskey(0));
  if ((flags & kAltFlag) == 0) {
    modem_send_byte(static_cast<std::uint8_t>(key & 0xFF));
    return false;
  }
  const auto scan_code = static_cast<std::uint8_t>(key >> 8);
  for (const AltCommand& command : kAltCommands)
    if (command.scan_code == scan_code) return command.run();
  return false;
}

void show_interactive_keys() {
  status_line(kInteractiveKeys);
}

void show_continue_prompt() {
  status_line(kContinuePrompt);
}

std::int16_t keyboard_version() {
  return kKeyboardVersion;
}
