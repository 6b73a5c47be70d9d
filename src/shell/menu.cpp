// The Menu module: the main screen, the menu bar and its "Selection Information" help panels.
// The cursor's column in the one-row bar window is the selection, and that column is also the
// code of the help panel shown for it.
#include "shell/menu.h"

#include "diagnostics/modem_command.h"
#include "interactive/keyboard.h"
#include "platform/console.h"
#include "ports/change_baud.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kMenuVersion = 15;

// The bar: columns 2 to 78 of row 2.
constexpr int kBarLeft = 2;
// Item columns and gotoxy positions in this file count from the bar window's left edge, so bar
// column 1 is screen column 2.
constexpr int kBarRight = 78;
constexpr int kBarRow = 2;

// The help state says whether the panel is open: show_help_panel draws a new frame only while it
// is kNoHelp, and select_column redraws the panel only while it is kHelpShown.
constexpr std::int16_t kHelpShown = 0;
constexpr std::int16_t kNoHelp = -1;

// code is what main_menu returns for the item; column is where its label starts and is also the
// selection and the key of its help text.
struct MenuItem {
  std::int16_t code;
  const char* label;
  std::int16_t column;  // in the bar window
};
constexpr int kItemCount = 7;
// Table order is the bar's left-to-right order, which select_next and select_previous step through
// with wrap-around.
constexpr MenuItem kMenuItems[kItemCount] = {
    {1, "Log-in", 1},  {2, "Regs", 10},  {3, "Carrier", 20},     {4, "Loopback", 30},
    {5, "Manual", 40}, {6, "Setup", 50}, {7, "End Program", 60},
};

// A column that no item starts at gives index 0, so such a selection falls back to Log-in.
int item_index_at(std::int16_t column) {
  for (int i = 0; i < kItemCount; ++i)
    if (kMenuItems[i].column == column) return i;
  return 0;
}

// An unknown item code opens the bar on the first item's column.
std::int16_t column_of_item(std::int16_t item) {
  for (const MenuItem& entry : kMenuItems)
    if (entry.code == item) return entry.column;
  return kMenuItems[0].column;
}

struct HelpText {
  std::int16_t code;
  const char* text;
};
// Keyed by bar column, not by item code: Regs (code 2) has its text under 10. Each text is five
// lines with no line end after the last, matching the five inner rows of the help panel.
constexpr HelpText kHelpTexts[] = {
    {1,
     "                    Log-in COMM Ports \r\n"
     "                   ------------------ \r\n"
     " The ROM-BIOS only looks for COMM ports 1 and 2. Use this\r\n"
     " section to manually log-in a COMM port that cannot be\r\n"
     " detected by DOS. Entries are also good after you quit"},
    {10,
     "                UART Register Diagnostics\r\n"
     "                -------------------------\r\n"
     " This test section can be used to check the contents\r\n"
     " of an 8250 UART and the 8259 Interrupt Controller mask\r\n"
     " register. White = Active, Gray = Not Active         "},
    {20,
     "                   Carrier Mode Tests \r\n"
     "                   ------------------ \r\n"
     " This tests runs a Compatible modem test of the Carrier \r\n"
     " Orignate and Answer frequencies. An AT compatible modem\r\n"
     " or one with Manual Carrier selection is required"},
    {30,
     "                  Loopback/ UART Tests \r\n"
     "                   ------------------ \r\n"
     " This test is designed to check out a RS-232 COMM port\r\n"
     " for proper operation. A Modem should not be used for this\r\n"
     " test, but your modem might work as a loopback device"},
    {40,
     "                 Manual Interactive Tests \r\n"
     "                 ------------------------- \r\n"
     " This test is designed to check out the command channels\r\n"
     " and user interface to a Compatible Modem. You can also \r\n"
     " use it with an RS-232 loop or to send your own commands."},
    {50,
     "                   Setup  Diagnostics\r\n"
     "                -------------------------\r\n"
     " Use this test section to return to the setup mode to\r\n"
     " change a Port assigment or a Baud Rate to a new value.\r\n"
     " Only Logged-in Comm ports can be accessed."},
    {60,
     "                     Exit Program\r\n"
     "                     -------------\r\n"
     " Quit the program, all vectors and interrupt tables\r\n"
     " are restored.\r\n"
     "                                             "},
};

// Any other code gives an empty text, so the panel stays blank.
const char* help_text_for(std::int16_t code) {
  for (const HelpText& help : kHelpTexts)
    if (help.code == code) return help.text;
  return "";
}

// The title frame: rows 1 to 3, columns 1 to 79, with the program's name in the top line.
constexpr std::uint8_t kTitleTopLeft = 0xDA;
constexpr std::uint8_t kTitleTopRight = 0xBF;
constexpr std::uint8_t kTitleBottomLeft = 0xC0;
constexpr std::uint8_t kTitleBottomRight = 0xD9;
constexpr std::uint8_t kTitleLine = 0xC4;
constexpr std::uint8_t kTitleSide = 0xB3;
constexpr char kTitle[] = " The Baudwrangler ";
// The top line spans columns 1 to 79: 1 corner + 29 + the 18-character title + 30 + 1 corner = 79.
constexpr int kLineBeforeTitle = 29;
constexpr int kLineAfterTitle = 30;
constexpr int kTitleRightColumn = 79;

void put_line(int count) {
  for (int i = 0; i < count; ++i) putch(kTitleLine);
}

// Uses full-screen coordinates, so the caller must set the full-screen window first. Row 2 only
// gets its two sides; the bar window lies between them.
void draw_title_frame() {
  gotoxy(1, 1);
  putch(kTitleTopLeft);
  put_line(kLineBeforeTitle);
  cputs(kTitle);
  put_line(kLineAfterTitle);
  putch(kTitleTopRight);
  gotoxy(1, 2);
  putch(kTitleSide);
  gotoxy(kTitleRightColumn, 2);
  putch(kTitleSide);
  gotoxy(1, 3);
  putch(kTitleBottomLeft);
  // 77 line characters between the two corners fill columns 2 to 78.
  put_line(kTitleRightColumn - 2);
  putch(kTitleBottomRight);
}

// Inside this one-row window, gotoxy(column, 1) marks the selection and wherex reads it back.
void bar_window() {
  window(kBarLeft, kBarRow, kBarRight, kBarRow);
}

// The actions of the bar's keys: each gets the selected column and the help state and returns
// what menu_bar_key returns.
using BarKeyAction = std::int16_t (*)(std::int16_t column, std::int16_t& help_state);

// Blanks rows 9 to 20, columns 9 to 72, which covers the help frame (rows 10 to 16). The welcome
// lines are then redrawn because they share that area. Setting kNoHelp makes the next help request
// draw a new frame.
std::int16_t clear_help(std::int16_t, std::int16_t& help_state) {
  save_window();
  full_screen_window();
  window(9, 9, 72, 20);
  textbackground(kColorBlack);
  clrscr();
  full_screen_window();
  draw_welcome_lines();
  help_state = kNoHelp;
  restore_window();
  return 0;
}

// The old state is passed first, so the first Down or PgDn draws the frame and later presses only
// rewrite the text.
std::int16_t open_help(std::int16_t column, std::int16_t& help_state) {
  show_help_panel(column, help_state);
  help_state = kHelpShown;
  return 0;
}

// The help panel follows the selection only while it is open.
std::int16_t select_column(std::int16_t column, std::int16_t& help_state) {
  gotoxy(column, 1);
  draw_menu_bar(column);
  if (help_state == kHelpShown) show_help_panel(column, help_state);
  return 0;
}

std::int16_t select_next(std::int16_t column, std::int16_t& help_state) {
  // Wraps around: from End Program (index 6), (6 + 1) % 7 = 0 selects Log-in at column 1.
  return select_column(kMenuItems[(item_index_at(column) + 1) % kItemCount].column, help_state);
}

std::int16_t select_previous(std::int16_t column, std::int16_t& help_state) {
  // Adding kItemCount keeps the index non-negative: from Log-in, (0 + 7 - 1) % 7 = 6 selects End
  // Program.
  return select_column(kMenuItems[(item_index_at(column) + kItemCount - 1) % kItemCount].column,
                       help_state);
}

// Ends the key loop; main_menu passes this code through without mapping it to an item.
std::int16_t version_screen(std::int16_t, std::int16_t&) {
  return kVersionScreenCode;
}

// Returns 0, so the bar stays open. The status line is redrawn to show the new speed.
std::int16_t change_speed(std::int16_t, std::int16_t&) {
  save_window();
  full_screen_window();
  change_baud();
  draw_port_status();
  restore_window();
  hide_cursor();
  return 0;
}

// Only sets the flag to on. No key here turns it off.
std::int16_t force_micro_online(std::int16_t, std::int16_t&) {
  save_window();
  full_screen_window();
  program_state.micro_flag = kMicroOn;
  draw_port_status();
  restore_window();
  hide_cursor();
  return 0;
}

// Ends the key loop, because every item column is at least 1. For example, Enter at column 20
// makes main_menu return code 3.
std::int16_t choose(std::int16_t column, std::int16_t&) {
  return column;
}

struct BarKey {
  std::uint16_t code;
  BarKeyAction action;
};
// The first matching entry runs; any other key returns 0 and the bar keeps waiting.
constexpr BarKey kBarKeys[] = {
    {kKeyUp, clear_help},         {kKeyEscape, clear_help}, {kKeyDown, open_help},
    {kKeyPgDn, open_help},        {kKeyRight, select_next}, {kKeyLeft, select_previous},
    {kKeyShift3, version_screen}, {kKeyAltB, change_speed}, {kKeyAltF, force_micro_online},
    {kKeyEnter, choose},
};

}  // namespace

// Loops until a key action returns nonzero, then turns the selected column into its item code.
std::int16_t main_menu(std::int16_t item) {
  draw_main_screen();
  draw_menu_bar(column_of_item(item));
  std::int16_t help_state = kNoHelp;
  std::int16_t chosen = 0;
  while (chosen == 0) chosen = menu_bar_key(help_state);
  show_cursor();
  full_screen_window();
  if (chosen == kVersionScreenCode) return kVersionScreenCode;
  return kMenuItems[item_index_at(chosen)].code;
}

// Leaves the bar window current, white on blue, with the cursor on its first column, ready for
// draw_menu_bar.
void draw_main_screen() {
  screen_init(15, 0);
  clear_normal();
  gotoxy(1, 1);
  full_screen_window();
  draw_port_status();
  full_screen_window();
  draw_welcome_lines();
  bar_window();
  screen_state.normal_bg = kColorBlue;
  clear_normal();
  screen_state.normal_bg = kColorBlack;
  full_screen_window();
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  draw_title_frame();
  bar_window();
  // From here on the normal colours are white on blue until the next screen_init.
  screen_state.normal_bg = kColorBlue;
  clear_normal();
  gotoxy(1, 1);
  save_window();
}

// Draws on row 25 in highlight colours and leaves that one-row window current, so callers reset
// the window afterwards.
void draw_port_status() {
  window(1, 25, 80, 25);
  set_highlight_colors();
  gotoxy(1, 1);
  clrscr();
  if (program_state.port_set_up == 0) {
    center_text(" You must setup a Comm Port in order to begin testing ");
    return;
  }
  // Two blanks before a three-digit speed, so that it ends where 1200 and 2400 end.
  const char* format = program_state.speed < 1000 ? " Port: %d | Speed:  %u | Micro: %s | Cnf: %s"
                                                  : " Port: %d | Speed: %u | Micro: %s | Cnf: %s";
  cprintf(format, program_state.port_number, static_cast<unsigned>(program_state.speed),
          program_state.micro_flag == kMicroOn ? "ON" : "OFF", modem_profile.name);
}

// Nothing is drawn until a port number is set. Otherwise the text fills rows 12 to 18, inside the
// area clear_help blanks.
void draw_welcome_lines() {
  if (program_state.port_number == 0) return;
  textbackground(kColorBlack);
  textcolor(kColorWhite);
  gotoxy(1, 12);
  center_text("The Baudwrangler Version 3.0");
  cputs("\r\n\r\n\r\n");
  center_text("Select from the menu using Left or Right Arrow Keys");
  cputs("\r\n");
  center_text("Press return to complete your selection");
  cputs("\r\n");
  center_text(" Down Arrow for Help...Up Arrow or ESCAPE Clears Help");
  cputs("\r\n");
  center_text(" ALT-F : Force Micro Online        ALT-B : Change Baud Rate");
}

// The selected label is highlighted and the cursor is left on its column, which is where
// menu_bar_key reads the selection.
void draw_menu_bar(std::int16_t column) {
  hide_cursor();
  for (const MenuItem& entry : kMenuItems) {
    gotoxy(entry.column, 1);
    if (entry.column == column)
      set_highlight_colors();
    else
      set_normal_colors();
    cputs(entry.label);
  }
  gotoxy(column, 1);
}

// The column is read before the action runs, so the bar window must be current when this is
// called.
std::int16_t menu_bar_key(std::int16_t& help_state) {
  const std::uint16_t key = wait_for_key();
  const auto column = static_cast<std::int16_t>(wherex());
  for (const BarKey& bar_key : kBarKeys)
    if (bar_key.code == key) return bar_key.action(column, help_state);
  return 0;
}

// The frame spans rows 10 to 16, columns 10 to 70. When it is already open, only its interior
// (rows 11 to 15, columns 11 to 69) is cleared. The text is then written into whichever window is
// current.
void show_help_panel(std::int16_t code, std::int16_t& help_state) {
  save_window();
  full_screen_window();
  if (help_state == kNoHelp) {
    open_frame_window(10, 10, 70, 16, 15, 1, 0, " Selection Information", 15, 0, 0);
  } else {
    textcolor(kColorWhite);
    textbackground(kColorBlue);
    window(11, 11, 69, 15);
    gotoxy(1, 1);
    clrscr();
  }
  cputs(help_text_for(code));
  restore_window();
}

// Reported on the version screen as the Menu Module's version.
std::int16_t menu_version() {
  return kMenuVersion;
}
