/*
 * Checks the main screen and its menu bar: the layout and colours that draw_main_screen and
 * draw_menu_bar produce, draw_port_status's line for each profile, the welcome lines, the codes
 * main_menu returns, and how menu_bar_key handles help panels, Alt-F and Alt-B. menu_bar_key is
 * driven one key at a time with a help_state that the caller keeps between calls; it goes from -1
 * with no panel open to 0 while a panel is shown. The bar window stays current between keys, so
 * the column that wherex reads tells which item is selected, and the screen column is one more.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/modem_command.h"
#include "platform/console.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using testing_support::centred;
using testing_support::expect_window;
using testing_support::HeadlessRun;
using testing_support::placed;
using testing_support::RecordingHardware;
using testing_support::repeat;

// The items start at screen columns 2, 11, 21, 31, 41, 51 and 61. The row ends with the frame's
// right edge and a blank last cell.
const std::string kBarRow =
    "│Log-in   Regs      Carrier   Loopback  Manual    Setup     End Program       │ ";

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records();
    load_generic_profile();
  }
};

// With item 1 selected, only its six cells, columns 2–7, are 0x70. The rest of the bar up to
// column 78 is 0x1F and the frame is 0x0F. Rows 4–24 stay blank, and row 25 shows the setup prompt
// because no port is set up.
TEST_F(MenuTest, MainScreenLayout) {
  HeadlessRun run;
  draw_main_screen();
  draw_menu_bar(1);

  EXPECT_EQ(run.row(1), "┌" + repeat("─", 29) + " The Baudwrangler " + repeat("─", 30) + "┐ ");
  EXPECT_EQ(run.row(2), kBarRow);
  EXPECT_EQ(run.row(3), "└" + repeat("─", 77) + "┘ ");
  for (int x = 1; x <= 80; ++x) {
    const bool bar = x >= 2 && x <= 78;
    const bool selected = x >= 2 && x <= 7;
    EXPECT_EQ(run.attr(x, 1), 0x0F) << x;
    EXPECT_EQ(run.attr(x, 2), selected ? 0x70 : bar ? 0x1F : 0x0F) << x;
    EXPECT_EQ(run.attr(x, 12), 0x0F) << x;
    EXPECT_EQ(run.attr(x, 25), 0x70) << x;
  }
  for (int y = 4; y <= 24; ++y) EXPECT_EQ(run.row(y), std::string(80, ' ')) << y;
  EXPECT_EQ(run.row(25), centred(" You must setup a Comm Port in order to begin testing "));

  // The bar window is current, the cursor hidden on the selection, the normal colours blue.
  EXPECT_EQ(run.screen().cursor_screen_x(), 2);
  EXPECT_EQ(run.screen().cursor_screen_y(), 2);
  EXPECT_FALSE(run.screen().cursor_visible());
  EXPECT_EQ(screen_state.normal_bg, 1);
}

TEST_F(MenuTest, StatusLineShowsThePortOnceOneIsSetUp) {
  struct Case {
    std::int16_t port_set_up;
    std::uint16_t speed;
    std::int16_t micro_flag;
    void (*load)();
    std::string expected;
  };
  // Until port_set_up is 1 the status line is the centred prompt, whatever the speed. After that
  // the speed is printed four wide, so 300 gets a leading space while 38400 makes the line longer,
  // and the loaded profile names the configuration. Row 24 stays blank.
  const Case cases[] = {
      {0, 2400, kMicroOn, load_generic_profile,
       centred(" You must setup a Comm Port in order to begin testing ")},
      {1, 300, kMicroOff, load_generic_profile,
       placed(" Port: 2 | Speed:  300 | Micro: OFF | Cnf: Generic Compatible", 1)},
      {1, 1200, kMicroOn, load_hayes_profile,
       placed(" Port: 2 | Speed: 1200 | Micro: ON | Cnf: Hayes 2400 T0 set Compatible", 1)},
      {1, 38400, kMicroOff, load_courier_profile,
       placed(" Port: 2 | Speed: 38400 | Micro: OFF | Cnf: Courier HST / V.32 /Dual Standard", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    HeadlessRun run;
    program_state.port_number = 2;
    program_state.port_set_up = c.port_set_up;
    program_state.speed = c.speed;
    program_state.micro_flag = c.micro_flag;
    c.load();
    draw_port_status();
    EXPECT_EQ(run.row(25), c.expected);
    EXPECT_EQ(run.row(24), std::string(80, ' '));
  }
}

TEST_F(MenuTest, WelcomeLinesOnlyOncePortIsChosen) {
  // Rows 12–18 stay blank while port_number is 0. Any chosen port draws the title, two blank lines
  // and four usage lines.
  for (const std::int16_t port : {0, 1}) {
    SCOPED_TRACE(port);
    HeadlessRun run;
    program_state.port_number = port;
    draw_main_screen();
    const std::vector<std::string> expected = {
        centred("The Baudwrangler Version 3.0"),
        std::string(80, ' '),
        std::string(80, ' '),
        centred("Select from the menu using Left or Right Arrow Keys"),
        centred("Press return to complete your selection"),
        centred(" Down Arrow for Help...Up Arrow or ESCAPE Clears Help"),
        centred(" ALT-F : Force Micro Online        ALT-B : Change Baud Rate"),
    };
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(run.row(12 + i), port == 0 ? std::string(80, ' ') : expected[i]) << 12 + i;
  }
}

// item is where main_menu starts, keys is the scripted input and code is the value expected back.
struct MenuCase {
  std::int16_t item;
  const char* keys;
  std::int16_t code;
};

TEST_F(MenuTest, MainMenuReturnsTheChosenItem) {
  // Left from item 1 wraps to 7 and Right from 7 wraps to 1. '#' returns kVersionScreenCode at
  // once, and keys the bar does not use leave the selection where it was. After every return the
  // cursor is visible and the window is the full screen.
  const MenuCase cases[] = {
      {6, "Enter", 6},
      {0, "Enter", 1},  // any other item starts on Log-in
      {1, "Left Enter", 7},
      {7, "Right Enter", 1},
      {3, "Right Right Left Enter", 4},
      {2, "#", kVersionScreenCode},
      {1, "Down Right Enter", 2},  // Enter with a help panel open
      {4, "x F1 PgUp Home Tab Enter", 4},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    EXPECT_EQ(main_menu(c.item), c.code);
    EXPECT_TRUE(run.screen().cursor_visible());
    expect_window(1, 1, 80, 25);
  }
}

// The help texts, one panel per bar column, walking right from Log-in and wrapping round.
const std::vector<std::vector<std::string>> kHelpPanels = {
    {"                    Log-in COMM Ports ", "                   ------------------ ",
     " The ROM-BIOS only looks for COMM ports 1 and 2. Use this",
     " section to manually log-in a COMM port that cannot be",
     " detected by DOS. Entries are also good after you quit"},
    {"                UART Register Diagnostics", "                -------------------------",
     " This test section can be used to check the contents",
     " of an 8250 UART and the 8259 Interrupt Controller mask",
     " register. White = Active, Gray = Not Active         "},
    {"                   Carrier Mode Tests ", "                   ------------------ ",
     " This tests runs a Compatible modem test of the Carrier ",
     " Orignate and Answer frequencies. An AT compatible modem",
     " or one with Manual Carrier selection is required"},
    {"                  Loopback/ UART Tests ", "                   ------------------ ",
     " This test is designed to check out a RS-232 COMM port",
     " for proper operation. A Modem should not be used for this",
     " test, but your modem might work as a loopback device"},
    {"                 Manual Interactive Tests ", "                 ------------------------- ",
     " This test is designed to check out the command channels",
     " and user interface to a Compatible Modem. You can also ",
     " use it with an RS-232 loop or to send your own commands."},
    {"                   Setup  Diagnostics", "                -------------------------",
     " Use this test section to return to the setup mode to",
     " change a Port assigment or a Baud Rate to a new value.",
     " Only Logged-in Comm ports can be accessed."},
    {"                     Exit Program", "                     -------------",
     " Quit the program, all vectors and interrupt tables", " are restored.", std::string(45, ' ')},
};

// Down or PgDn opens the panel for the selected item, and each Right moves the selection and the
// panel together; after seven moves both wrap back to Log-in, hence step % 7. Every call returns 0
// with help_state 0, the panel's five lines fill columns 11–69 from row 11 in 0x1F, and the bar is
// current again on the selected item.
TEST_F(MenuTest, HelpPanelFollowsTheSelectionAroundTheBar) {
  for (const char* open_key : {"Down", "PgDn"}) {
    SCOPED_TRACE(open_key);
    HeadlessRun run(std::string(open_key) + " Right Right Right Right Right Right Right");
    draw_main_screen();
    draw_menu_bar(1);
    std::int16_t help_state = -1;
    const int columns[] = {1, 10, 20, 30, 40, 50, 60, 1};
    for (int step = 0; step < 8; ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(menu_bar_key(help_state), 0);
      EXPECT_EQ(help_state, 0);
      EXPECT_EQ(run.text(10, 36, 10), "╒[  Selection Information ]");
      for (int line = 0; line < 5; ++line)
        EXPECT_EQ(run.text(11, 69, 11 + line), placed(kHelpPanels[step % 7][line], 1, 59));
      EXPECT_EQ(run.attr(11, 11), 0x1F);
      // The bar is current again, on the selected item.
      EXPECT_EQ(wherex(), columns[step]);
      EXPECT_EQ(run.screen().cursor_screen_y(), 2);
      EXPECT_EQ(run.attr(1 + columns[step], 2), 0x70);
    }
  }
}

// Right then Down opens the Regs panel, and Up or Esc closes it and sets help_state back to -1.
// The whole help area, rows 9–20 and columns 9–72, must lose every background bit (0x70). The
// welcome lines come back because port_number is 1, and Regs stays selected at window column 10.
TEST_F(MenuTest, UpOrEscapeClearsTheHelpAreaAndRedrawsTheWelcomeLines) {
  for (const char* clear_key : {"Up", "Esc"}) {
    SCOPED_TRACE(clear_key);
    HeadlessRun run(std::string("Right Down ") + clear_key);
    program_state.port_number = 1;
    draw_main_screen();
    draw_menu_bar(1);
    std::int16_t help_state = -1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(menu_bar_key(help_state), 0);
    EXPECT_EQ(help_state, -1);
    for (int y = 9; y <= 20; ++y)
      for (int x = 9; x <= 72; ++x) EXPECT_EQ(run.attr(x, y) & 0x70, 0) << x << "," << y;
    EXPECT_EQ(run.row(10), std::string(80, ' '));
    EXPECT_EQ(run.row(12), centred("The Baudwrangler Version 3.0"));
    EXPECT_EQ(run.row(18), centred(" ALT-F : Force Micro Online        ALT-B : Change Baud Rate"));
    EXPECT_EQ(run.row(2), kBarRow);
    EXPECT_EQ(wherex(), 10);
    EXPECT_EQ(run.attr(11, 2), 0x70);
  }
}

TEST_F(MenuTest, AltFForcesTheMicroFlagOnAndRedrawsTheStatusLine) {
  // Alt-F sets micro_flag to kMicroOn whether or not a port is set up, but only a set-up port
  // shows it on the status line. The selection at column 30 and the hidden bar cursor stay as they
  // were.
  for (const std::int16_t set_up : {0, 1}) {
    SCOPED_TRACE(set_up);
    HeadlessRun run("Alt-F");
    program_state.port_set_up = set_up;
    program_state.port_number = 1;
    program_state.speed = 2400;
    program_state.micro_flag = kMicroOff;
    draw_main_screen();
    draw_menu_bar(30);
    std::int16_t help_state = -1;
    EXPECT_EQ(menu_bar_key(help_state), 0);
    EXPECT_EQ(program_state.micro_flag, kMicroOn);
    EXPECT_EQ(run.row(25),
              set_up == 0
                  ? centred(" You must setup a Comm Port in order to begin testing ")
                  : placed(" Port: 1 | Speed: 2400 | Micro: ON | Cnf: Generic Compatible", 1));
    EXPECT_EQ(wherex(), 30);
    EXPECT_EQ(run.screen().cursor_screen_y(), 2);
    EXPECT_FALSE(run.screen().cursor_visible());
  }
}

TEST_F(MenuTest, AltBChangesTheSpeedAndReturnsToTheSameSelection) {
  // port_opened and uart_base make the engine treat COM1 as open. In the speed menu, Down then
  // Enter picks 1200 in place of 2400. Only the divisor's low byte 0x60 reaches base+0, since the
  // high byte goes to base+1, and the bar returns to the selection at column 40.
  RecordingHardware hardware;  // the open port on COM1
  HeadlessRun run("Alt-B Down Enter", &hardware);
  hardware.set_value(0x3F8 + 3, 0x03);
  uart_base = 0x3F8;
  port_opened = true;
  program_state.port_set_up = 1;
  program_state.port_number = 1;
  program_state.speed = 2400;
  draw_main_screen();
  draw_menu_bar(40);
  std::int16_t help_state = -1;
  EXPECT_EQ(menu_bar_key(help_state), 0);

  EXPECT_EQ(program_state.speed, 1200);
  EXPECT_EQ(hardware.values_written_to(0x3F8), std::vector<std::uint8_t>{0x60});  // divisor 96
  EXPECT_EQ(run.row(25), placed(" Port: 1 | Speed: 1200 | Micro: ON | Cnf: Generic Compatible", 1));
  EXPECT_EQ(run.text(46, 59, 4), std::string(14, ' '));  // the speed menu is gone
  EXPECT_EQ(run.row(2), kBarRow);
  EXPECT_EQ(run.attr(41, 2), 0x70);
  EXPECT_EQ(wherex(), 40);
  EXPECT_EQ(run.screen().cursor_screen_y(), 2);
  EXPECT_FALSE(run.screen().cursor_visible());
}

}  // namespace
