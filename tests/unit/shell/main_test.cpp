/*
 * Drives the program's entry and shell: program_main's start-up state and command-line switch, the
 * Control-Break handler's question window and both kinds of answer, the version screen, the set-up
 * notice and run_main_loop's dispatch from the menu bar. Each run follows a script of key names,
 * with wait: and Ctrl-C entries, and ends when the script is exhausted or the program exits, as
 * RunEnded reports. main_loop_state is set before each loop run to give the setup result and the
 * item the bar opens on. program_state and break checking are seeded so that their restoration can
 * be checked. ScreenSnapshot and expect_same compare every cell, attribute, window bound and
 * cursor position to show that a screen was put back.
 */
#include "shell/main.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "diagnostics/modem_command.h"
#include "interactive/keyboard.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/pc_keys.h"
#include "ports/change_baud.h"
#include "serial/uart_engine.h"
#include "shell/menu.h"
#include "shell/program_state.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::centred;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::placed;
using testing_support::repeat;

class MainTest : public ::testing::Test {
 protected:
  // Every case starts from cleared program records and the generic profile, which the status line
  // names as "Generic Compatible".
  void SetUp() override {
    testing_support::reset_program_records();
    load_generic_profile();
  }
};

// Everything the user could tell apart on the screen, and the console state a caller relies on.
struct ScreenSnapshot {
  std::array<std::string, 25> rows;
  std::array<std::array<std::uint8_t, 80>, 25> attrs{};
  text_info info{};

  // Reads through the run's 1-based screen coordinates and stores the values 0-based. gettextinfo
  // comes last, so info holds the window and cursor as they stand when the snapshot is taken.
  explicit ScreenSnapshot(const HeadlessRun& run) {
    for (int y = 1; y <= 25; ++y) {
      rows[y - 1] = run.row(y);
      for (int x = 1; x <= 80; ++x) attrs[y - 1][x - 1] = run.attr(x, y);
    }
    gettextinfo(&info);
  }
};

// Only the text_info fields that a restore has to bring back are compared.
void expect_same(const ScreenSnapshot& before, const ScreenSnapshot& after) {
  EXPECT_EQ(after.rows, before.rows);
  EXPECT_EQ(after.attrs, before.attrs);
  EXPECT_EQ(after.info.winleft, before.info.winleft);
  EXPECT_EQ(after.info.wintop, before.info.wintop);
  EXPECT_EQ(after.info.winright, before.info.winright);
  EXPECT_EQ(after.info.winbottom, before.info.winbottom);
  EXPECT_EQ(after.info.attribute, before.info.attribute);
  EXPECT_EQ(after.info.curx, before.info.curx);
  EXPECT_EQ(after.info.cury, before.info.cury);
}

// A busy screen with an inner window, an unusual attribute and the cursor inside.
void draw_busy_screen() {
  // Row y is drawn in attribute y so that no two rows look alike, and row 25 stops at column 79 so
  // its last cell is never written. The inner window, attribute 0x3C and cursor at (7,9) give the
  // restore checks unusual state to put back.
  for (int y = 1; y <= 25; ++y) {
    textattr(y);
    gotoxy(1, y);
    for (int x = 1; x < (y == 25 ? 80 : 81); ++x) putch('A' + (x + y) % 26);
  }
  window(5, 5, 40, 20);
  textattr(0x3C);
  gotoxy(7, 9);
}

// --- start-up ---

TEST_F(MainTest, StartUpPreparesTheConsoleAndShowsTheBannerBeforePortDetection) {
  // Control-Break at the first look at the keyboard, left unanswered: the screen as start-up
  // left it is under the question.
  HeadlessRun run("wait:0 Ctrl-C");
  // Break checking starts off and the port fields start non-zero, so the checks below show that
  // start-up turned checking on and cleared those fields.
  set_break_checking(0);
  program_state.port_set_up = 1;
  program_state.speed = 1200;
  program_state.port_number = 3;
  char name[] = "baudwrangler";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(run.run_until_end([&] { program_main(1, argv); }).reason,
            RunEnded::Reason::kScriptExhausted);

  // No switch was given, so output stays off the BIOS path.
  EXPECT_EQ(get_break_checking(), 1);
  EXPECT_EQ(program_state.saved_break_flag, 0);
  EXPECT_EQ(program_state.hangup_on_close, kTrue);
  EXPECT_EQ(program_state.port_set_up, 0);
  EXPECT_EQ(program_state.speed, 0);
  EXPECT_EQ(program_state.port_number, 0);
  EXPECT_FALSE(run.runtime().immediate_output());

  // The banner frame, the welcome line, the bottom line and the top edge of the question window at
  // row 10 are all on screen. The break therefore came after start-up had drawn its screen.
  EXPECT_EQ(run.row(1), "┌" + repeat("─", 29) + " The Baudwrangler " + repeat("─", 30) + "┐ ");
  EXPECT_EQ(run.row(2), "│" + placed("Welcome to the Baudwrangler", 26, 77) + "│ ");
  EXPECT_EQ(run.attr(27, 2), 0x1F);
  EXPECT_EQ(run.row(25), placed("   THE BAUDWRANGLER 3.0", 1));
  EXPECT_EQ(run.attr(80, 25), 0x70);
  EXPECT_EQ(run.attr(1, 4), 0x0F);
  EXPECT_EQ(run.text(7, 26, 10), "╒[  ABORT PROGRAM  ]");
}

// Only argv[1] counts, and it must be exactly "/b" or "/B"; "/Bx", or "/B" as the second argument,
// leaves BIOS output off. Each run answers the break with y, so the program exits.
TEST_F(MainTest, OnlyAnExactFirstArgumentSwitchesToBiosOutput) {
  struct Case {
    std::vector<std::string> arguments;
    bool bios_output;
  };
  const Case cases[] = {
      {{"/b"}, true}, {{"/B"}, true}, {{}, false}, {{"x", "/B"}, false}, {{"/Bx"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.back());
    HeadlessRun run("wait:0 Ctrl-C y");
    std::vector<std::string> storage = {"baudwrangler"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of storage, which must outlive the call. The list ends with a
    // null pointer, as a C argv does.
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const RunEnded ended =
        run.run_until_end([&] { program_main(static_cast<int>(storage.size()), argv.data()); });
    EXPECT_EQ(ended.reason, RunEnded::Reason::kExit);
    EXPECT_EQ(run.runtime().immediate_output(), c.bios_output);
  }
}

// --- Control-Break ---

TEST_F(MainTest, ControlBreakAsksInItsOwnWindow) {
  // The question window spans columns 7–69 and rows 10–20 over the busy screen while the inner
  // window is still current. The cursor stands at column 38 of row 14 because the prompt starts at
  // column 8 and is 30 characters long. Two bells ring.
  HeadlessRun run;
  draw_busy_screen();
  EXPECT_EQ(run.run_until_end([] { on_control_break(); }).reason,
            RunEnded::Reason::kScriptExhausted);

  EXPECT_EQ(run.text(7, 69, 10), "╒[  ABORT PROGRAM  ]" + repeat("═", 42) + "╕");
  EXPECT_EQ(run.text(7, 69, 20), "└" + repeat("─", 61) + "┘");
  EXPECT_EQ(run.text(8, 68, 11), std::string(61, ' '));
  EXPECT_EQ(run.text(8, 68, 12), placed("Control Break Key pressed..Aborting Program Run", 1, 61));
  EXPECT_EQ(run.text(8, 68, 13), placed(std::string(47, '-'), 1, 61));
  EXPECT_EQ(run.text(8, 68, 14), placed("Do you wish to abort? [Y/N] : ", 1, 61));
  EXPECT_EQ(run.attr(8, 11), 0x70);
  EXPECT_EQ(run.attr(7, 15), 0x0F);
  EXPECT_EQ(run.console().bells(), 2);
  EXPECT_TRUE(run.screen().cursor_visible());
  EXPECT_EQ(run.screen().cursor_screen_x(), 38);
  EXPECT_EQ(run.screen().cursor_screen_y(), 14);
}

// The screen, the interrupted window, its colours and the cursor position come back; the cursor
// is hidden even when it was visible.
TEST_F(MainTest, ControlBreakAnsweredOtherThanYesPutsEverythingBack) {
  // The 'Y' pushed before the call is thrown away, so each answer here is the first key read after
  // the question. Every answer other than yes returns non-zero and restores the snapshot, but
  // leaves the cursor hidden although the 6–7 cursor shape had made it visible.
  for (const char* answer : {"N", "n", "Enter", "Esc"}) {
    SCOPED_TRACE(answer);
    HeadlessRun run(answer);
    draw_busy_screen();
    bios_set_cursor_shape(6, 7);
    const ScreenSnapshot before(run);
    // Typed before the question: discarded, it cannot answer it.
    run.runtime().push_key(*platform::key_for_character('Y'));

    EXPECT_NE(on_control_break(), 0);
    expect_same(before, ScreenSnapshot(run));
    EXPECT_FALSE(run.screen().cursor_visible());
  }
}

TEST_F(MainTest, ControlBreakAnsweredYesEndsTheProgramWithBreakCheckingPutBack) {
  // install_break_handler makes the scripted Ctrl-C during wait_for_key call on_control_break.
  // Answering y or Y exits with code 0 and sets break checking back to saved_break_flag, here 0,
  // although 1 was current. The answer is echoed before the progress text on row 14, and the
  // cursor ends at column 1 of row 23.
  for (const char* answer : {"y", "Y"}) {
    SCOPED_TRACE(answer);
    HeadlessRun run(std::string("Ctrl-C ") + answer);
    program_state.saved_break_flag = 0;
    set_break_checking(1);
    install_break_handler(on_control_break);
    const RunEnded ended = run.run_until_end([] { wait_for_key(); });

    EXPECT_EQ(ended.reason, RunEnded::Reason::kExit);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(get_break_checking(), 0);
    EXPECT_EQ(run.text(8, 68, 14), placed(std::string("Do you wish to abort? [Y/N] : ") + answer +
                                              "Flushing Buffers.......",
                                          1, 61));
    EXPECT_EQ(run.text(8, 68, 15), placed("Restoring Comm Port and Interrupt Vectors", 1, 61));
    EXPECT_EQ(run.text(8, 68, 16), std::string(61, ' '));
    EXPECT_EQ(run.text(8, 68, 17), placed("Program Aborted..all vectors restored", 1, 61));
    EXPECT_EQ(run.screen().cursor_screen_x(), 1);
    EXPECT_EQ(run.screen().cursor_screen_y(), 23);
  }
}

// The first Setup has opened the port and waits for a key when Control-Break comes: the abort
// closes that port although no Setup has completed yet.
TEST_F(MainTest, ControlBreakDuringTheFirstSetupClosesThePortItOpened) {
  // On the default machine the keys pass the start-up screens into the first Setup, which has
  // opened COM1 when Ctrl-C arrives. IRQ 4's bit 0x10 is masked at the start, so finding it masked
  // at the end shows that the close ran.
  HeadlessRun run(Machine{"default"}, "x Enter Enter Enter Ctrl-C y");
  const FarPointer vector_before = read_interrupt_vector(0x0C);
  const std::uint8_t mask_before = inportb(0x21);
  ASSERT_NE(mask_before & 0x10, 0);
  char name[] = "baudwrangler";
  char* argv[] = {name, nullptr};
  const RunEnded ended = run.run_until_end([&] { program_main(1, argv); });

  EXPECT_EQ(ended.reason, RunEnded::Reason::kExit);
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(program_state.port_set_up, 0);
  EXPECT_FALSE(port_opened);
  EXPECT_EQ(read_interrupt_vector(0x0C), vector_before);
  EXPECT_EQ(inportb(0x21), mask_before);  // IRQ 4 masked again
  EXPECT_EQ(inportb(0x3F8 + 4), 0x00);    // MCR: DTR, RTS and OUT2 dropped
  EXPECT_EQ(inportb(0x3F8 + 1), 0x00);    // IER: no receive interrupt
  EXPECT_EQ(run.text(8, 68, 17), placed("Program Aborted..all vectors restored", 1, 61));
}

// --- version screen and set-up notice ---

TEST_F(MainTest, VersionScreenListsEveryModuleAndTheBuildStamp) {
  // The full-screen window is set so that rows 4 and 24, captured here, can show that the version
  // screen draws only rows 5 to 23.
  HeadlessRun run;
  draw_busy_screen();
  full_screen_window();
  const std::string row4 = run.row(4);
  const std::string row24 = run.row(24);
  EXPECT_EQ(run.run_until_end(show_version_screen).reason, RunEnded::Reason::kScriptExhausted);

  const std::vector<std::string> lines = {
      "Baudwrangler Version        : 3007", "Auto Find Module            : 26",
      "Analog Test Module          : 60",   "Change Baud Module          : 22",
      "Digital Test Module         : 51",   "Display Regs Module         : 12",
      "Modem Command Module        : 12",   "Help Module                 : 10",
      "Keyboard Module             : 13",   "Menu Module                 : 15",
      "Query Module                : 20",   "Screen Module               : 11",
      "Setup Option Module         : 10",   "Setup Module                : 63",
      "Switch-W Module             : 10",   "Uart Detector Module        : 14",
      "Uart Engine Module          : 58",   "Utility Module              : 12",
      "Window Module               : 31",
  };
  // Rows 5 to 23 hold the 19 module lines. Row 5 carries the compile stamp from column 38 and row
  // 14 the key prompt from column 38, both written over the padding that placed adds.
  for (int i = 0; i < 19; ++i) {
    std::string expected = placed(lines[i], 1);
    if (i == 0) expected.replace(37, 30, "Compiled May 31 1990  09:14:59");
    if (i == 9) expected.replace(37, 33, "       PRESS ANY KEY TO CONTINUE ");
    EXPECT_EQ(run.row(5 + i), expected) << 5 + i;
  }
  EXPECT_EQ(run.attr(1, 5), 0x0F);
  EXPECT_EQ(run.row(4), row4);
  EXPECT_EQ(run.row(24), row24);
}

TEST_F(MainTest, VersionScreenAndSetupNoticePutTheScreenBackAfterAKey) {
  // Both screens wait for one key, 'x' here, and must put back the busy screen's cells,
  // attributes, window, colour and hidden cursor.
  for (void (*show)() : {show_version_screen, setup_notice}) {
    HeadlessRun run("x");
    draw_busy_screen();
    full_screen_window();
    gotoxy(12, 3);
    hide_cursor();
    const ScreenSnapshot before(run);
    show();
    expect_same(before, ScreenSnapshot(run));
  }
}

// The notice uses row 25 in attribute 0x70 and rings one bell. The cursor stays hidden while it
// waits.
TEST_F(MainTest, SetupNoticeRingsOnceAndAsksOnRowTwentyFive) {
  HeadlessRun run;
  draw_busy_screen();
  EXPECT_EQ(run.run_until_end(setup_notice).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.row(25),
            placed("      You Must SETUP a COMM PORT first....Press any key to continue ", 1));
  EXPECT_EQ(run.attr(1, 25), 0x70);
  EXPECT_EQ(run.console().bells(), 1);
  EXPECT_FALSE(run.screen().cursor_visible());
}

// --- the main loop ---

TEST_F(MainTest, TestItemsAreRefusedUntilASetupSucceededAndTheBarReopensOnThem) {
  // {-1, 6} is a setup result of -1 with the bar on Setup. Each Left moves one item, so four
  // presses reach Regs, item 2, at screen column 11, and each later item sits ten columns further
  // right. Each refusal rings once, reopens the bar on the refused item with Setup's column 51
  // back at 0x1F, and leaves the setup prompt on row 25.
  struct Case {
    const char* keys;  // from Setup to the item, then a key for the notice
    std::int16_t item;
    int screen_column;
  };
  const Case cases[] = {
      {"Left Left Left Left Enter x", 2, 11},
      {"Left Left Left Enter x", 3, 21},
      {"Left Left Enter x", 4, 31},
      {"Left Enter x", 5, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    main_loop_state = {-1, 6};
    EXPECT_EQ(run.run_until_end([] { run_main_loop(); }).reason,
              RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.console().bells(), 1);
    EXPECT_EQ(main_loop_state.menu_item, c.item);
    EXPECT_EQ(run.attr(c.screen_column, 2), 0x70);
    EXPECT_EQ(run.attr(51, 2), 0x1F);
    EXPECT_EQ(run.row(25), centred(" You must setup a Comm Port in order to begin testing "));
  }
}

TEST_F(MainTest, VersionScreenReopensTheBarOnThePreviousItem) {
  // Right moves from Setup to End Program, '#' opens the version screen and 'x' closes it. The bar
  // comes back on item 6 at column 51, not on End Program at column 61.
  HeadlessRun run("Right # x");
  main_loop_state = {-1, 6};
  EXPECT_EQ(run.run_until_end([] { run_main_loop(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(main_loop_state.menu_item, 6);
  EXPECT_EQ(run.attr(51, 2), 0x70);
  EXPECT_EQ(run.attr(61, 2), 0x1F);
}

TEST_F(MainTest, CarrierItemReturnsToItsSubmenuAfterAProfileChange) {
  // Carrier, " Select Modem Commands ", the Hayes profile; the submenu is shown again.
  HeadlessRun run("Enter Down Enter Down Enter");
  // The result is 0 and the item is Carrier. After the profile is chosen, the status line names
  // Hayes and the Carrier submenu is drawn again with its first entry highlighted at row 5.
  main_loop_state = {0, 3};
  program_state.port_set_up = 1;
  program_state.port_number = 1;
  program_state.speed = 2400;
  EXPECT_EQ(run.run_until_end([] { run_main_loop(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.row(25),
            placed(" Port: 1 | Speed: 2400 | Micro: ON | Cnf: Hayes 2400 T0 set Compatible", 1));
  EXPECT_EQ(run.text(21, 44, 5), " Run the Carrier Tests  ");
  EXPECT_EQ(run.attr(21, 5), 0x70);
  EXPECT_EQ(run.attr(21, 6), 0x1F);
}

// Enter on "  Return to Main Menu  " or Escape: no carrier test runs, the bar reopens on Carrier.
TEST_F(MainTest, CarrierSubmenuLeftWithoutAChoiceGoesBackToTheBar) {
  // From Regs, Right and Enter open the Carrier submenu, and Up reaches its return entry from the
  // first entry. Both ways the bar reopens on item 3 at column 21, the submenu frame is cleared,
  // and the welcome lines are drawn because port_number is set.
  for (const char* keys : {"Right Enter Up Enter", "Right Enter Esc"}) {
    SCOPED_TRACE(keys);
    HeadlessRun run(keys);
    main_loop_state = {0, 2};
    program_state.port_set_up = 1;
    program_state.port_number = 1;
    program_state.speed = 2400;
    EXPECT_EQ(run.run_until_end([] { run_main_loop(); }).reason,
              RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(main_loop_state.menu_item, 3);
    EXPECT_EQ(run.attr(21, 2), 0x70);
    EXPECT_EQ(run.row(4), std::string(80, ' '));  // the submenu's frame is gone
    EXPECT_EQ(run.row(12), centred("The Baudwrangler Version 3.0"));
  }
}

// After no COM port was found, Log-in's detection finds one and the Setup that follows opens it:
// the test items run from then on.
TEST_F(MainTest, LoginDetectionAndSetupAfterNoComPortMakeTheTestItemsAvailable) {
  // Log-in, auto-detect, two keys; Setup: COM2, 300 bit/s, the UART only, two keys; then Regs.
  HeadlessRun run(Machine{"uart=16450@2f8:loopback"},
                  "Enter Enter x x Enter Enter Down Enter x y Right Enter");
  // After the run, BIOS slot 1 holds 0x2F8, the setup result has gone from kNoComPort to 0, and
  // Regs draws its Line Control Register window with COM2 at 300 shown on the status line.
  program_state.hangup_on_close = kTrue;
  main_loop_state = {kNoComPort, 1};
  EXPECT_EQ(run.run_until_end([] { run_main_loop(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(bios_com_port_address(1), 0x2F8);
  EXPECT_EQ(main_loop_state.setup_result, 0);
  EXPECT_EQ(main_loop_state.menu_item, 1);
  EXPECT_EQ(run.text(2, 27, 2), "╒[ Line Control Register ]");  // Regs runs
  EXPECT_EQ(run.row(25),
            placed(" Port: 2 | Speed:  300 | Micro: OFF | Cnf: Generic Compatible", 1));
}

// Whether or not a Setup has completed: a port that is open is closed.
TEST_F(MainTest, EndProgramClosesWhateverPortIsOpen) {
  // COM2 is opened directly, and last_setup_port is 2 only when port_set_up is 1. From Setup,
  // Right and Enter choose End Program, which returns 0 and must leave COM2 closed with IRQ 3
  // masked in both cases.
  for (const std::int16_t set_up : {0, 1}) {
    SCOPED_TRACE(set_up);
    HeadlessRun run(Machine{"default"}, "Right Enter");
    program_state.hangup_on_close = kTrue;
    program_state.speed = 2400;
    port_open(2400, 2);
    program_state.port_number = 2;
    program_state.last_setup_port = set_up == 1 ? 2 : 0;
    program_state.port_set_up = set_up;
    main_loop_state = {0, 6};
    EXPECT_EQ(run_main_loop(), 0);
    EXPECT_FALSE(port_opened);
    EXPECT_EQ(inportb(0x2F8 + 4), 0x00);    // MCR: the control lines dropped
    EXPECT_EQ(inportb(0x2F8 + 1), 0x00);    // IER: no receive interrupt
    EXPECT_EQ(inportb(0x21) & 0x08, 0x08);  // IRQ 3 masked again
  }
}

TEST_F(MainTest, EndProgramSaysFarewellAndPutsBreakCheckingBack) {
  // The farewell clears the screen to attribute 0x0F and writes only row 6. Break checking goes
  // back to the saved 0.
  HeadlessRun run("Right Enter");
  main_loop_state = {-1, 6};
  program_state.saved_break_flag = 0;
  set_break_checking(1);
  EXPECT_EQ(run_main_loop(), 0);
  EXPECT_EQ(get_break_checking(), 0);
  for (int y = 1; y <= 25; ++y)
    EXPECT_EQ(run.row(y),
              y == 6 ? placed(" Thank you for using the Baudwrangler", 1) : std::string(80, ' '))
        << y;
  EXPECT_EQ(run.attr(1, 1), 0x0F);
}

TEST_F(MainTest, NoComPortAtTheSetupItemEndsWithCode18AndBreakCheckingPutBack) {
  HeadlessRun run;
  program_state.saved_break_flag = 0;
  set_break_checking(1);
  window(1, 4, 80, 24);
  gotoxy(1, 5);
  cputs("Setup output");
  EXPECT_EQ(end_without_com_port(), 18);
  EXPECT_EQ(get_break_checking(), 0);
  EXPECT_EQ(run.row(8), placed("Setup output", 1));
  EXPECT_EQ(run.row(9), placed(" Sorry...but I cant find a modem to use", 1));
}

}  // namespace
