/*
 * Tests loopback_menu and run_loopback_tests on simulated machines: scripted keys choose a test,
 * then checks read the screen rows, line_test_state, program_state and the UART registers. The
 * plug test and the UART test draw into windows of different heights, so plug_row and chip_row map
 * rows differently and the verdict rows differ. DivisorTap sits between the runtime and a built
 * machine and records every divisor written, exposing the plug test's speed sweep and the final
 * return to the Setup speed. Fault machines check that each broken part of a port gets its own
 * row, hint and error count.
 */
#include "linetests/loopback_tests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "linetests/carrier_tests.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/hardware_backend.h"
#include "platform/sim/machine.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"
#include "support/hardware_tap.h"

namespace {

using platform::RunEnded;
using testing_support::current_info;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::trimmed;

// Entry texts in menu order, padded to one width; each drawn row is its entry plus one blank.
const char* const kEntries[4] = {
    " Analog Loopback using a PLUG ",
    " Digital Loopback 8250 UARTS  ",
    " Loopback Plug Technical Data ",
    "     Return To Main Menu      ",
};

// Resets the program records to their state right after start-up before each test.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_program_records_after_start_up(); }

  // The port as the Setup opens it, at 2400 bit/s.
  static void open_port(std::int16_t port) {
    // Records speed and port, opens the UART, then marks the port set up, giving the code under
    // test the state a finished Setup leaves.
    program_state.speed = 2400;
    program_state.port_number = port;
    port_open(2400, port);
    program_state.last_setup_port = port;
    program_state.port_set_up = 1;
  }
};

// --- the menu ---

using LoopbackMenu = LoopbackTest;

// Key scripts with the choice each yields. Moves wrap at both ends, Esc yields 4, and keys other
// than Up, Down, Enter and Esc change nothing.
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
    HeadlessRun run(c.keys);
    EXPECT_EQ(loopback_menu(), c.choice);
  }
}

TEST_F(LoopbackMenu, DrawsTheFourEntriesAndMovesTheHighlight) {
  HeadlessRun run("Up");
  // Stops while the menu waits for its next key, after a single Up has wrapped the highlight to
  // the last entry.
  EXPECT_EQ(run.run_until_end([] { loopback_menu(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.text(20, 52, 4), "╔[  Loopback Tests  ]═══════════╗");
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(run.text(21, 51, 4 + row), std::string(kEntries[row - 1]) + " ") << row;
    // Only the highlighted row, entry 4, carries 0x70; the rest keep 0x1F.
    EXPECT_EQ(run.attr(21, 4 + row), row == 4 ? 0x70 : 0x1F) << row;
  }
  EXPECT_EQ(run.text(20, 52, 9), "╚═══════════════════════════════╝");
  EXPECT_EQ(run.screen().cursor_screen_y(), 8);
  EXPECT_FALSE(run.screen().cursor_visible());
}

TEST_F(LoopbackMenu, LeavingPutsBackTheClearedWorkArea) {
  HeadlessRun run("Esc");
  // "old" on every row shows that only rows 4 to 24 are blanked, and that the window is left at
  // rows 4 to 24 with attribute 0x0F.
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
  // Stale values set before the call prove they are reset even though Esc leaves the menu with
  // choice 4.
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

// A row inside the plug test's window, (9,5)-(71,23), and inside the UART test's, (9,7)-(71,19).
std::string plug_row(const HeadlessRun& run, int row) {
  // Plug window row 1 is screen row 5, so row r is screen row 4 + r.
  return run.text(9, 71, 4 + row);
}
std::string chip_row(const HeadlessRun& run, int row) {
  // UART window row 1 is screen row 7, so row r is screen row 6 + r.
  return run.text(9, 71, 6 + row);
}

// Verdict rows within each window; the hint sits on the row after the verdict.
constexpr int kPlugVerdictRow = 17;
constexpr int kChipVerdictRow = 11;

// Expects MCR 0x0B, LCR 0x03, IER 0x01, divisor 0x0030 and an empty receive queue.
// program_state.speed must also be back at the Setup's 2400.
void expect_port_as_opened(std::uint16_t base) {
  EXPECT_EQ(uart_base, base);
  EXPECT_EQ(uart_read_mcr(), 0x0B);
  EXPECT_EQ(uart_read_lcr(), 0x03);
  EXPECT_EQ(uart_read_ier(), 0x01);
  // LCR bit 7 opens the divisor latch for the two reads (115200 / 2400 = 48 = 0x30); writing 0x03
  // afterwards closes it.
  outportb(base + 3, 0x83);
  EXPECT_EQ(inportb(base), 0x30);  // 2400 bit/s
  EXPECT_EQ(inportb(base + 1), 0x00);
  outportb(base + 3, 0x03);
  EXPECT_EQ(rxq_has_data(), 0);
  EXPECT_EQ(rxq_text_length(), 0);
  EXPECT_EQ(program_state.speed, 2400);
}

// The number before " sent" on a data row.
int sent_on(const std::string& row) {
  // Takes the three columns before " sent", so counts up to 999 are read; "  256 sent" yields 256.
  // If " sent" is absent, sent - 3 wraps and substr throws std::out_of_range, failing the test.
  const std::size_t sent = row.find(" sent");
  return std::stoi(row.substr(sent - 3, 3));
}

using LoopbackRun = LoopbackTest;

// Both tests run on several machines and ports. The long wait covers the plug test's whole speed
// sweep before Space answers the closing prompt, and row 25 names PLUG or DIGITAL by the test
// chosen.
TEST_F(LoopbackRun, EachTestGivesItsVerdictAndLeavesThePortAsOpened) {
  struct Case {
    const char* machine;
    std::int16_t port;
    std::uint16_t base;
    bool plug;
    const char* verdict;
    int errors;  // on row 25: the data's and one for each line that does not follow
  };
  const Case cases[] = {
      {"default", 2, 0x2F8, true, "LOOPBACK PLUG TEST PASSED", 0},
      {"all-ports", 4, 0x2E8, true, "LOOPBACK PLUG TEST PASSED", 0},
      {"default", 1, 0x3F8, true, "LOOPBACK PLUG TEST FAILED", 851},  // the modem echoes
      {"unplugged", 2, 0x2F8, true, "LOOPBACK PLUG TEST FAILED", 12},
      {"default", 1, 0x3F8, false, "UART LOOPBACK TEST PASSED", 0},
      {"unplugged", 2, 0x2F8, false, "UART LOOPBACK TEST PASSED", 0},
      {"all-ports", 3, 0x3E8, false, "UART LOOPBACK TEST PASSED", 0},
      {"all-ports", 4, 0x2E8, false, "UART LOOPBACK TEST PASSED", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " COM" + std::to_string(c.port) +
                 (c.plug ? " plug" : " UART"));
    // Called per case because the fixture resets only once per test, not once per loop pass.
    SetUp();
    HeadlessRun run(Machine{c.machine},
                    std::string(c.plug ? "Enter" : "Down Enter") + " wait:120000 Space");
    open_port(c.port);
    run_loopback_tests();
    EXPECT_EQ(trimmed(c.plug ? plug_row(run, kPlugVerdictRow) : chip_row(run, kChipVerdictRow)),
              c.verdict);
    EXPECT_EQ(trimmed(run.row(25)),
              "Baud Rate = 2400 |  Mode = " + std::string(c.plug ? "PLUG" : "DIGITAL") +
                  " Loopback | Errors = " + std::to_string(c.errors) + " | Pass = 1");
    EXPECT_FALSE(line_test_state.aborted);
    EXPECT_EQ(line_test_state.loopback_counter, 1);
    expect_port_as_opened(c.base);
  }
}

// The UART loop test and the plug test share no mode name: row 25 names the plug's while the
// bytes go out.
TEST_F(LoopbackRun, ThePlugTestNamesItsOwnModeOnRowTwentyFive) {
  // Row 25 is sampled 500 ms in, while the first speed, 300, is still sending; Esc at 1000 ms ends
  // the test.
  HeadlessRun run(Machine{"default"}, "Enter wait:1000 Esc");
  open_port(2);
  std::string while_sending;
  // Runs the lambda on the simulated clock, so the row is read mid-test without stopping
  // run_loopback_tests.
  run.runtime().scheduler().schedule_after(500 * platform::kNanosPerMs,
                                           [&] { while_sending = trimmed(run.row(25)); });
  run_loopback_tests();
  EXPECT_EQ(while_sending, "Baud Rate = 300 |  Mode = PLUG Loopback | Errors = 0 | Pass = 1");
}

// A byte that comes back only on the line it was sent at: the speed written into the divisor
// latch for each row, and the Setup's speed again at the end.
class DivisorTap final : public testing_support::HardwareTap {
 public:
  DivisorTap(platform::HardwareBackend& machine, std::uint16_t base)
      : HardwareTap(machine), base_(base) {}
  // Low divisor bytes in the order written; only writes made through this tap are seen.
  std::vector<std::uint8_t> divisor_lows;

  // Tracks LCR bit 7 from writes to base + 3; a write to base while that bit is set is a divisor
  // low byte. Every write is still passed on to the machine unchanged.
  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == base_ + 3) dlab_ = (value & 0x80) != 0;
    if (port == base_ && dlab_) divisor_lows.push_back(value);
    machine_.out(port, value);
  }

 private:
  std::uint16_t base_;
  // False until an LCR write sets bit 7, so earlier writes to base count as data.
  bool dlab_ = false;
};

TEST_F(LoopbackRun, ThePlugTestRunsTheDataAtEachSpeedThenPutsTheSetupSpeedBack) {
  HeadlessRun run("Enter wait:120000 Space");
  // Builds its own default machine so the tap can be placed in front of it as the runtime's
  // hardware.
  auto machine = platform::sim::build_machine("default", run.runtime().scheduler());
  DivisorTap tap(*machine, 0x2F8);
  run.runtime().set_hardware(&tap);
  open_port(2);
  // Drops the divisor port_open wrote, so only writes made by the test under run remain.
  tap.divisor_lows.clear();
  run_loopback_tests();
  const std::uint16_t speeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400};
  for (int i = 0; i < 7; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected,
                  " TX -> RX  %5u  256 sent  256 back    0 errors       PASSED  ", speeds[i]);
    EXPECT_EQ(plug_row(run, 4 + i), expected) << speeds[i];
  }
  EXPECT_EQ(trimmed(plug_row(run, 11)),
            "RTS -> CTS   follows                                  PASSED");
  // 115200 divided by each speed: 384 = 0x180 has low byte 0x80, then 96, 48, 24, 12, 6 and 3. The
  // last 0x30 is 2400 again, the Setup's speed put back.
  const std::vector<std::uint8_t> divisors = {0x80, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x30};
  EXPECT_EQ(tap.divisor_lows, divisors);
  expect_port_as_opened(0x2F8);
  // Detaches the tap before it and the machine go out of scope.
  run.runtime().set_hardware(nullptr);
}

TEST_F(LoopbackRun, WithNothingAttachedThePlugTestGivesUpSoonAndSaysWhatFailed) {
  // The test stops after 8 bytes at the first speed, so the RTS -> CTS row follows the data row
  // directly. 12 = 8 data errors + one for each line that does not follow.
  HeadlessRun run(Machine{"unplugged"}, "Enter");
  open_port(1);
  const double start = run.now_ms();
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_LT(run.now_ms() - start, 5000);
  EXPECT_EQ(plug_row(run, 4), " TX -> RX    300    8 sent    0 back    8 errors       FAILED  ");
  EXPECT_EQ(trimmed(plug_row(run, 5)),
            "RTS -> CTS   stays OFF                                FAILED");
  EXPECT_EQ(trimmed(plug_row(run, 18)),
            "No plug on the port, or a faulty one: see the Technical Data");
  EXPECT_EQ(trimmed(plug_row(run, 19)), "PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(trimmed(run.row(25)),
            "Baud Rate = 2400 |  Mode = PLUG Loopback | Errors = 12 | Pass = 1");
}

TEST_F(LoopbackRun, WithAModemThePlugTestFindsTheLinesThatDoNotFollow) {
  HeadlessRun run(Machine{"default"}, "Enter");
  open_port(1);
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(trimmed(plug_row(run, 12)),
            "DTR -> DSR   stays ON                                 FAILED");
  EXPECT_EQ(trimmed(plug_row(run, 13)),
            "DTR -> DCD   stays OFF                                FAILED");
  EXPECT_EQ(trimmed(plug_row(run, kPlugVerdictRow)), "LOOPBACK PLUG TEST FAILED");
}

// A good plug or loop on a port with one fault: the part at fault gets its row and the hint,
// and the data part counts only what the port really did.
TEST_F(LoopbackRun, EachFaultOfThePortIsBlamedOnItsPart) {
  struct Case {
    const char* name;
    const char* machine;
    bool plug;
    int data_row;
    const char* data;  // trimmed
    const char* finding;
    const char* hint;
    int errors;
  };
  // The hex after lsr-stuck-off or lsr-stuck-on is the line-status bit held: 0x20 is THRE, 0x01 is
  // data ready. With a dead interrupt the data still passes at every speed, so its finding follows
  // the 38400 row (4 + 6 = 10). The stuck-on receiver counts 255 data errors plus 256 extra bytes,
  // 511 in all.
  const Case cases[] = {
      {"dead interrupt", "com1=16550a@3f8:loopback+irq-dead", true, 10,
       "TX -> RX  38400  256 sent  256 back    0 errors       PASSED",
       "RX IRQ       never came: bytes read from the UART     FAILED",
       "No interrupt reaches the program: IRQ line, OUT2 or the 8259", 1},
      {"THRE stuck off, plug", "com1=16550a@3f8:loopback+lsr-stuck-off=20", true, 4,
       "TX -> RX    300    0 sent    0 back    0 errors       FAILED",
       "THRE         stays OFF: the byte was not taken        FAILED",
       "The transmitter does not take the bytes: the UART is faulty", 1},
      {"THRE stuck off, UART", "com1=16550a@3f8:loopback+lsr-stuck-off=20", false, 5,
       "TX -> RX       0 sent    0 back    0 errors           FAILED",
       "THRE         stays OFF: the byte was not taken        FAILED",
       "The transmitter does not take the bytes: the UART is faulty", 1},
      {"data ready stuck on, UART", "com1=16550a@3f8:loopback+lsr-stuck-on=01", false, 5,
       "TX -> RX     256 sent  256 back  255 errors           FAILED",
       "RX extra     256 bytes came back unasked              FAILED",
       "The receiver gives bytes nobody sent: the UART is faulty", 511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    HeadlessRun run(Machine{c.machine}, c.plug ? "Enter" : "Down Enter");
    open_port(1);
    EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
    // Reads from the window of the test under way, so data_row and the rows after it land in the
    // right place.
    auto row = [&](int r) { return trimmed(c.plug ? plug_row(run, r) : chip_row(run, r)); };
    EXPECT_EQ(row(c.data_row), c.data);
    EXPECT_EQ(row(c.data_row + 1), c.finding);
    EXPECT_EQ(row((c.plug ? kPlugVerdictRow : kChipVerdictRow) + 1), c.hint);
    // The row after the finding holds a line check, showing the line checks still run after the
    // fault.
    EXPECT_NE(row(c.data_row + 2).find("follows"), std::string::npos);  // the lines come next
    // The blank after the number keeps a count of 1 from matching 12.
    EXPECT_NE(run.row(25).find("Errors = " + std::to_string(c.errors) + " "), std::string::npos);
    EXPECT_EQ(program_state.speed, 2400);
  }
}

// A data-ready bit stuck on does not pass for a missing interrupt: the interrupt brings every
// byte through the plug.
TEST_F(LoopbackRun, ThePlugTestPassesAPortWhoseDataReadyBitIsStuck) {
  // The same machine fails the UART test with 511 errors, yet the plug test must pass on it.
  HeadlessRun run(Machine{"com1=16550a@3f8:loopback+lsr-stuck-on=01"}, "Enter");
  open_port(1);
  EXPECT_EQ(run.run_until_end(run_loopback_tests).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(trimmed(plug_row(run, kPlugVerdictRow)), "LOOPBACK PLUG TEST PASSED");
}

TEST_F(LoopbackRun, EscapeAbortsATestAndStillPutsThePortBack) {
  // true picks the plug test and false the UART test; each is cut off by Esc 300 ms in.
  for (const bool plug : {true, false}) {
    SCOPED_TRACE(plug);
    SetUp();
    HeadlessRun run(Machine{"default"},
                    std::string(plug ? "Enter" : "Down Enter") + " wait:300 Esc");
    open_port(2);
    run_loopback_tests();
    EXPECT_TRUE(line_test_state.aborted);
    auto row = [&](int r) { return plug ? plug_row(run, r) : chip_row(run, r); };
    EXPECT_EQ(trimmed(row(plug ? kPlugVerdictRow : kChipVerdictRow)), "TEST ABORTED");
    // After an abort no closing prompt is shown.
    EXPECT_EQ(trimmed(row(plug ? 19 : 13)), "");
    EXPECT_EQ(trimmed(run.row(25)), "ESCAPE KEY PRESSED....ABORTING LOOPBACK TEST");
    // The data row, 4 in the plug window and 5 in the UART's, must show 1 to 255 sent, so the
    // abort came mid-data.
    const int sent = sent_on(row(plug ? 4 : 5));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 256);
    EXPECT_EQ(trimmed(row(plug ? 5 : 6)), "");  // no further speed, no line checked
    expect_port_as_opened(0x2F8);
    // The receive interrupt works again.
    modem_send_byte('Z');
    // One byte at 2400 bit/s takes about 4.2 ms, so 20 ms lets it arrive through the receive
    // interrupt before the queue is read.
    delay(20);
    EXPECT_EQ(rxq_get(), 'Z');
  }
}

TEST_F(LoopbackRun, TechnicalDataShowsTheWiringUntilAKey) {
  {
    // No key follows the choice, so the run ends while the wiring is shown and can be read.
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
  // Adding Space leaves the wiring screen, after which the port must be as opened.
  HeadlessRun run(Machine{"default"}, "Down Down Enter Space");
  open_port(2);
  run_loopback_tests();
  expect_port_as_opened(0x2F8);
}

}  // namespace
