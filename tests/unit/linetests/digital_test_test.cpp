/*
 * Drives loopback_menu and run_loopback_tests through scripted key presses on simulated machines.
 * It then checks the screen, the shared line_test_state and the UART registers they leave behind.
 * Each HeadlessRun feeds its key script and exposes the text and attributes of the screen.
 * open_port records a port the way the Setup does, so each run starts from a UART opened at 2400
 * bit/s. The menu tests cover wrapping, ignored keys, the drawn box and the restored work area;
 * the run tests cover each verdict, the error count on row 25, the abort path and the port being
 * left as opened.
 */
#include "linetests/digital_test.h"

#include <gtest/gtest.h>

#include <string>

#include "linetests/analog_test.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::current_info;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::trimmed;

// The entries in menu order, each padded to one width; choice n is entry n - 1, and the drawn row
// is the entry followed by one blank.
const char* const kEntries[4] = {
    " Analog Loopback using a PLUG ",
    " Digital Loopback 8250 UARTS  ",
    " Loopback Plug Technical Data ",
    "     Return To Main Menu      ",
};

// Each test starts from the program records as they are right after start-up.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
  }

  // The port as the Setup opens it, at 2400 bit/s.
  static void open_port(std::int16_t port) {
    // Speed and port go into program_state, then the UART is opened, then the port is marked set
    // up; expect_port_as_opened later compares the registers with what this port_open wrote.
    program_state.speed = 2400;
    program_state.port_number = port;
    port_open(2400, port);
    program_state.last_setup_port = port;
    program_state.port_set_up = 1;
  }
};

// --- the menu ---

using LoopbackMenu = LoopbackTest;

// Each key script feeds one menu call. Up from entry 1 wraps to 4, four Downs wrap back to 1, and
// Esc yields 4 wherever the highlight is. Left, Right, a, F1, PgDn and Tab leave the highlight
// where it was.
TEST_F(LoopbackMenu, UpAndDownWrapAndEscapeChoosesTheWayBack) {
  struct Case {
    const char* keys;
    std::int16_t choice;
  };
  const Case cases[] = {
      {"Enter", 1},           {"Down Enter", 2},   {"Down Down Enter", 3},
      {"Up Enter", 4},        {"Up Up Enter", 3},  {"Down Down Down Down Enter", 1},
      {"Down Esc", 4},        {"Up Up Up Esc", 4}, {"Left Right a F1 PgDn Tab Enter", 1},
      {"Down Left Enter", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A fresh run per case, so no key left over from one script reaches the next.
    HeadlessRun run(c.keys);
    EXPECT_EQ(loopback_menu(), c.choice);
  }
}

TEST_F(LoopbackMenu, DrawsTheFourEntriesAndMovesTheHighlight) {
  HeadlessRun run("Up");
  // The script runs out while the menu still waits for a key, which freezes the screen after one
  // Up has wrapped the highlight to entry 4.
  EXPECT_EQ(run.run_until_end([] { loopback_menu(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.text(20, 52, 4), "╔[  Loopback Tests  ]═══════════╗");
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(run.text(21, 51, 4 + row), std::string(kEntries[row - 1]) + " ") << row;
    // 0x70 marks the highlighted entry and 0x1F the others, so only entry 4 on screen row 8
    // carries 0x70.
    EXPECT_EQ(run.attr(21, 4 + row), row == 4 ? 0x70 : 0x1F) << row;
  }
  EXPECT_EQ(run.text(20, 52, 9), "╚═══════════════════════════════╝");
  // The hidden cursor stays on the highlighted row, screen row 4 + 4 = 8.
  EXPECT_EQ(run.screen().cursor_screen_y(), 8);
  EXPECT_FALSE(run.screen().cursor_visible());
}

TEST_F(LoopbackMenu, LeavingPutsBackTheClearedWorkArea) {
  HeadlessRun run("Esc");
  // Writing "old" on all 25 rows lets the checks tell which rows the menu cleared: rows 4 to 24
  // must come back blank while rows 3 and 25 keep their text.
  for (int y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    cputs("old");
  }
  loopback_menu();
  EXPECT_EQ(run.text(1, 3, 3), "old");
  for (int y = 4; y <= 24; ++y) EXPECT_EQ(run.text(1, 80, y), std::string(80, ' ')) << y;
  EXPECT_EQ(run.text(1, 3, 25), "old");
  const text_info info = current_info();
  EXPECT_EQ(info.wintop, 4);
  EXPECT_EQ(info.winbottom, 24);
  EXPECT_EQ(info.attribute, 0x0F);
}

TEST_F(LoopbackMenu, EscapeStillPreparesTheTestState) {
  HeadlessRun run("Down Down Esc");
  // Stale values set first prove run_loopback_tests resets them even when Esc picks the way back
  // (choice 4) and no test runs.
  line_test_state.aborted = true;
  line_test_state.loopback_counter = 7;
  line_test_state.mode_name = "CARRIER ON  ORIGINATE";
  run_loopback_tests();
  EXPECT_FALSE(line_test_state.aborted);
  EXPECT_EQ(line_test_state.loopback_counter, 0);
  EXPECT_STREQ(line_test_state.mode_name, "DIGITAL Loopback");
  EXPECT_EQ(line_test_state.loopback_choice, 4);
}

// --- the tests ---

// The screen row inside the result window, (9,7)-(71,19).
std::string window_row(const HeadlessRun& run, int row) {
  // Window row 1 is screen row 7, so row r is screen row 6 + r, read across columns 9 to 71.
  return run.text(9, 71, 6 + row);
}

// Expects MCR 0x0B (DTR, RTS, OUT2), LCR 0x03 (8 data bits, no parity, one stop bit), IER 0x01
// (receive-data interrupt only), the 2400 bit/s divisor and an empty receive queue.
void expect_port_as_opened(std::uint16_t base) {
  EXPECT_EQ(uart_base, base);
  EXPECT_EQ(uart_read_mcr(), 0x0B);
  EXPECT_EQ(uart_read_lcr(), 0x03);
  EXPECT_EQ(uart_read_ier(), 0x01);
  // LCR bit 7 (0x83) maps base and base + 1 to the divisor latch: 115200 / 2400 = 48 = 0x0030. The
  // write of 0x03 afterwards closes the latch again.
  outportb(base + 3, 0x83);
  EXPECT_EQ(inportb(base), 0x30);  // 2400 bit/s
  EXPECT_EQ(inportb(base + 1), 0x00);
  outportb(base + 3, 0x03);
  EXPECT_EQ(rxq_has_data(), 0);
  EXPECT_EQ(rxq_text_length(), 0);
}

using LoopbackRun = LoopbackTest;

// Both tests run on several machines and ports. The script picks the test, waits 60000 ms for it
// to finish, then Space answers its closing prompt; each case must count exactly one pass.
TEST_F(LoopbackRun, EachTestGivesItsVerdictAndLeavesThePortAsOpened) {
  struct Case {
    const char* machine;
    std::int16_t port;
    std::uint16_t base;
    const char* keys;  // the menu choice
    const char* verdict;
    int errors;  // on row 25: the data's and one for each line that does not follow
  };
  const Case cases[] = {
      {"default", 2, 0x2F8, "Enter", "LOOPBACK PLUG TEST PASSED", 0},
      {"all-ports", 4, 0x2E8, "Enter", "LOOPBACK PLUG TEST PASSED", 0},
      {"default", 1, 0x3F8, "Enter", "LOOPBACK PLUG TEST FAILED", 3},  // the modem echoes
      {"unplugged", 2, 0x2F8, "Enter", "LOOPBACK PLUG TEST FAILED", 12},
      {"default", 1, 0x3F8, "Down Enter", "UART LOOPBACK TEST PASSED", 0},
      {"unplugged", 2, 0x2F8, "Down Enter", "UART LOOPBACK TEST PASSED", 0},
      {"all-ports", 3, 0x3E8, "Down Enter", "UART LOOPBACK TEST PASSED", 0},
      {"all-ports", 4, 0x2E8, "Down Enter", "UART LOOPBACK TEST PASSED", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " COM" + std::to_string(c.port) + " " + c.keys);
    // Called by hand because the loop runs several cases inside one test, while the fixture resets
    // only before the first.
    SetUp();
    HeadlessRun run(Machine{c.machine}, std::string(c.keys) + " wait:60000 Space");
    open_port(c.port);
    run_loopback_tests();
    EXPECT_EQ(trimmed(window_row(run, 11)), c.verdict);
    EXPECT_EQ(trimmed(run.row(25)), "Baud Rate = 2400 |  Mode = DIGITAL Loopback | Errors = " +
                                        std::to_string(c.errors) + " | Pass = 1");
    EXPECT_FALSE(line_test_state.aborted);
    EXPECT_EQ(line_test_state.loopback_counter, 1);
    expect_port_as_opened(c.base);
  }
}

// With nothing attached, the plug test must stop after 8 bytes, well inside 5000 ms of simulated
// time. The 12 errors on row 25 are the 8 data errors plus one for each line that does not follow.
TEST_F(LoopbackRun, WithNothingAttachedThePlugTestGivesUpSoonAndSaysWhatFailed) {
  HeadlessRun run(Machine{"unplugged"}, "Enter");
  open_port(1);
  const double start = run.now_ms();
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_LT(run.now_ms() - start, 5000);
  EXPECT_EQ(window_row(run, 5), " TX -> RX       8 sent    0 back    8 errors           FAILED  ");
  EXPECT_EQ(trimmed(window_row(run, 6)),
            "RTS -> CTS   stays OFF                                FAILED");
  EXPECT_EQ(trimmed(window_row(run, 12)),
            "No plug on the port, or a faulty one: see the Technical Data");
  EXPECT_EQ(trimmed(window_row(run, 13)), "PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(trimmed(run.row(25)),
            "Baud Rate = 2400 |  Mode = DIGITAL Loopback | Errors = 12 | Pass = 1");
}

TEST_F(LoopbackRun, WithAModemThePlugTestFindsTheLinesThatDoNotFollow) {
  HeadlessRun run(Machine{"default"}, "Enter");
  open_port(1);
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(trimmed(window_row(run, 7)),
            "DTR -> DSR   stays ON                                 FAILED");
  EXPECT_EQ(trimmed(window_row(run, 8)),
            "DTR -> DCD   stays OFF                                FAILED");
  EXPECT_EQ(trimmed(window_row(run, 11)), "LOOPBACK PLUG TEST FAILED");
}

TEST_F(LoopbackRun, AUartWhoseDataReadyBitIsStuckFailsItsOwnLoopTest) {
  HeadlessRun run(Machine{"broken-uart"}, "Down Enter");
  open_port(1);
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(trimmed(window_row(run, 11)), "UART LOOPBACK TEST FAILED");
  EXPECT_EQ(trimmed(window_row(run, 12)),
            "The UART does not pass its own data or lines: it is faulty");
}

// Each test runs 300 ms and then gets Esc. The port must still end as opened, with its receive
// interrupt working.
TEST_F(LoopbackRun, EscapeAbortsATestAndStillPutsThePortBack) {
  for (const char* choice : {"Enter", "Down Enter"}) {
    SCOPED_TRACE(choice);
    SetUp();
    HeadlessRun run(Machine{"default"}, std::string(choice) + " wait:300 Esc");
    open_port(2);
    run_loopback_tests();
    EXPECT_TRUE(line_test_state.aborted);
    EXPECT_EQ(trimmed(window_row(run, 11)), "TEST ABORTED");
    EXPECT_EQ(trimmed(window_row(run, 13)), "");
    EXPECT_EQ(trimmed(run.row(25)), "ESCAPE KEY PRESSED....ABORTING LOOPBACK TEST");
    // Columns 13 to 16 of the data row hold the sent count right-aligned; std::stoi skips the
    // leading blanks. A count from 1 to 255 shows the abort came in the middle of the data.
    const int sent = std::stoi(window_row(run, 5).substr(13, 4));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 256);
    expect_port_as_opened(0x2F8);
    // The receive interrupt works again.
    modem_send_byte('Z');
    // One byte of 10 bits at 2400 bit/s takes about 4.2 ms, so 20 ms lets it arrive through the
    // interrupt before the queue is read.
    delay(20);
    EXPECT_EQ(rxq_get(), 'Z');
  }
}

TEST_F(LoopbackRun, TechnicalDataShowsTheWiringUntilAKey) {
  {
    // No key follows the choice, so the run ends while the wiring is still shown and can be read.
    HeadlessRun run(Machine{"default"}, "Down Down Enter");
    open_port(2);
    EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(4, 38, 5), "╔[  Loopback Plug Technical Data  ]");
    EXPECT_EQ(trimmed(run.text(5, 76, 9)), "DB-25 connector        DB-9 connector");
    EXPECT_EQ(trimmed(run.text(5, 76, 10)), "TX  -> RX          2 to 3                 3 to 2");
    EXPECT_EQ(trimmed(run.text(5, 76, 14)), "DTR -> RI         20 to 22                4 to 9");
    EXPECT_EQ(trimmed(run.text(5, 76, 22)), "PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(run.text(4, 5, 23), "╚═");
  }
  // With Space the wiring screen is left, and the port must come back as opened.
  HeadlessRun run(Machine{"default"}, "Down Down Enter Space");
  open_port(2);
  run_loopback_tests();
  expect_port_as_opened(0x2F8);
}

}  // namespace
