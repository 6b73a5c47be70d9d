/*
 * Tests the carrier tests: the row-25 status bar, the loop-count and carrier dialogs, the
 * originate and answer exchanges on an EchoLine whose echoes each case decides, and whole runs on
 * a simulated PC whose transmitted AT commands a TappedMachine collects. Every fixture resets the
 * records to a port set up at 2400 bit/s on COM1 with a compatible modem, and cases inside a loop
 * reset them again so counters and flags don't carry over. StatusRowHistory samples row 25 every
 * millisecond and can press a key when a text first appears, which times Escape to a given stage.
 * carrier_tests_returned tells a run that returns apart from one left waiting on a key.
 */
#include "linetests/carrier_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/hardware.h"
#include "support/console_window.h"
#include "support/screen_rows.h"
#include "unit/linetests/carrier_test_support.h"

namespace {

using carrier_testing::cells;
using carrier_testing::EchoLine;
using carrier_testing::HeadlessRun;
using carrier_testing::SimulatedRun;
using carrier_testing::StatusRowHistory;
using testing_support::centred;
using testing_support::current_info;
using testing_support::padded;
using testing_support::repeat;
using Fate = EchoLine::Fate;

// The BIOS key word for Escape: scan code 0x01 in the high byte, ASCII 0x1B in the low byte.
constexpr std::uint16_t kEscape = 0x011B;
// Scan code 0x2D with ASCII 'x'.
constexpr std::uint16_t kLetterX = 0x2D78;

// Row-25 texts, compared after StatusRowHistory has trimmed the blanks around them.
const std::string kAllPassed =
    "Modem Carrier Test passed without any errors in Originate and Answer modes";
const std::string kAbortingAll = "ESCAPE KEY PRESSED....ABORTING ALL CARRIER TESTS";
const std::string kAbortingRemaining = "ESCAPE KEY PRESSED....ABORTING REMAINING TEST LOOPS";
const std::string kInconclusive = "You pressed Escape During a Test...results are inconclusive";
const std::string kWaitingForCarrier =
    "Modem Setup....waiting for Carrier Detect or RLS Signal to go Active";
const std::string kEarlyCarrierNote =
    "NOTE.Carrier (RLS Line) active, it should not be..test may not be valid";
const std::string kClearing = "Clearing all test Parameters from Modem";

// The status text that callers put after two spaces; mode names are padded to 21 characters, as in
// "CARRIER ON  ANSWER   ".
std::string status_of(const char* mode, int errors, int pass) {
  return "Baud Rate = 2400 |  Mode = " + std::string(mode) +
         " | Errors = " + std::to_string(errors) + " | Pass = " + std::to_string(pass);
}

bool screen_shows(const HeadlessRun& run, const std::string& text) {
  for (int y = 1; y <= 25; ++y)
    if (run.row(y).find(text) != std::string::npos) return true;
  return false;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// True when `wanted` appear in `texts` in this order, others between them allowed.
bool in_order(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  // Each wanted text is matched at its first appearance after the previous match, so a repeated
  // message still lets later ones be found.
  std::size_t next = 0;
  for (const std::string& t : texts)
    if (next < wanted.size() && t == wanted[next]) ++next;
  return next == wanted.size();
}

// The test values as the panes show them, in rows of 78: 1 to 254 without the bell, line feed
// and return; the backspace, 8, moves back over the 6, which the 9 then covers.
std::string pattern_rows(int rows) {
  // 254 values minus the four that are not drawn and the one popped leave 249 characters: three
  // full rows of 78 plus 15 on the fourth, and the rest padded with blanks.
  std::string pattern;
  for (int v = 1; v <= 254; ++v) {
    if (v == 8) pattern.pop_back();
    if (v != 7 && v != 8 && v != 10 && v != 13) pattern += static_cast<char>(v);
  }
  pattern.resize(static_cast<std::size_t>(78 * rows), ' ');
  return pattern;
}

// Columns 2 to 79 are the 78 cells inside a pane's side borders, joined row by row to match
// pattern_rows.
std::string pane_rows(const HeadlessRun& run, int top, int rows) {
  std::string out;
  for (int y = top; y < top + rows; ++y) out += cells(run, 2, 79, y);
  return out;
}

// The records as at program start, a port set up on COM1, a compatible modem on line.
class CarrierTest : public ::testing::Test {
 protected:
  void SetUp() override { carrier_testing::reset_records(); }
};

// --- row 25 ---

using CarrierStatusRow = CarrierTest;

// For three different caller windows, a status message and a test status change only row 25; the
// window, attribute, cursor and rows 1 to 24 come back exactly as they were.
TEST_F(CarrierStatusRow, MessagesLeaveTheCallersWindowColoursAndCursorAsTheyWere) {
  struct Caller {
    const char* name;
    int left, top, right, bottom;
    int attribute;
    int x, y;
  };
  const Caller callers[] = {
      {"received pane", 2, 15, 79, 23, 0x1F, 7, 3},
      {"small window", 10, 5, 30, 8, 0x4E, 3, 2},
      {"whole screen", 1, 1, 80, 25, 0x07, 12, 20},
  };
  for (const Caller& c : callers) {
    SCOPED_TRACE(c.name);
    HeadlessRun run;
    textattr(0x2A);
    // 24 rows of letters in 0x2A, so any stray write above row 25 shows.
    for (int i = 0; i < 24 * 80; ++i) putch('a' + i % 26);
    window(c.left, c.top, c.right, c.bottom);
    textattr(c.attribute);
    gotoxy(c.x, c.y);
    const text_info before = current_info();
    std::vector<std::string> above;
    for (int y = 1; y <= 24; ++y) above.push_back(run.row(y));

    show_status_message("Clearing all test Parameters from Modem");
    EXPECT_EQ(run.row(25), centred("Clearing all test Parameters from Modem"));
    // The arguments are errors 3, then the mode, then pass 2, matching status_of(mode, 3, 2).
    show_test_status(3, "CARRIER ON  ANSWER   ", 2);
    EXPECT_EQ(run.row(25), padded("  " + status_of("CARRIER ON  ANSWER   ", 3, 2), 80));
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(run.attr(x, 25), 0x70) << x;

    const text_info after = current_info();
    EXPECT_EQ(std::vector<int>({after.winleft, after.wintop, after.winright, after.winbottom,
                                after.attribute, after.curx, after.cury}),
              std::vector<int>({before.winleft, before.wintop, before.winright, before.winbottom,
                                before.attribute, before.curx, before.cury}));
    for (int y = 1; y <= 24; ++y) EXPECT_EQ(run.row(y), above[y - 1]) << y;
  }
}

// A bell rings once and blanks the bar, and a single blank blanks it too; either way the whole bar
// keeps 0x70.
TEST_F(CarrierStatusRow, ABlankOrABellLeavesAnEmptyBar) {
  HeadlessRun run;
  show_status_message("Some earlier message");
  show_status_message("\a");
  EXPECT_EQ(run.row(25), std::string(80, ' '));
  EXPECT_EQ(run.console().bells(), 1);
  show_status_message("Another one");
  show_status_message(" ");
  EXPECT_EQ(run.row(25), std::string(80, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(run.attr(x, 25), 0x70) << x;
}

// --- the dialogs ---

using CarrierDialogs = CarrierTest;

// The number is read from its leading digits: anything below 1 or above 254 gives 1, Escape and
// Backspace inside the field edit it, and a field of at most five characters can hold values that
// wrap as a 16-bit word.
TEST_F(CarrierDialogs, LoopCountFromWhatIsTyped) {
  struct Case {
    const char* keys;
    std::int16_t count;
  };
  const Case cases[] = {
      {"", 1},
      {"0", 1},
      {"- 5", 1},
      {"a b c", 1},
      {"1 2 a b", 12},
      {"2 5 4", 254},
      {"2 5 5", 1},
      {"3 0 0", 1},
      {"Space 4 2", 42},
      {"+ 7", 7},
      {"Esc 9", 9},
      {"9 Backspace 8", 8},
      {"1 2 3 4 5 6", 1},  // the field keeps 12345, above 254
      {"6 5 7 9 0", 254},  // taken as a 16-bit word: 65790 - 65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys ") + c.keys);
    HeadlessRun run(c.keys);
    // Enter ends the field and Space answers the key asked for after the number; only Escape there
    // would set aborted.
    run.keys("Enter Space");
    // ask_loop_count draws over a saved area, so the window is set and saved first, as a caller
    // would do.
    window(1, 4, 80, 24);
    save_window();
    EXPECT_EQ(ask_loop_count(), c.count);
    EXPECT_FALSE(line_test_state.aborted);
  }
}

TEST_F(CarrierDialogs, LoopCountPromptAndEscape) {
  HeadlessRun run("1 2 3 4 5 6 Enter Esc");
  window(1, 4, 80, 24);
  textattr(0x0F);
  clrscr();
  save_window();
  // The run is stopped by throwing once ask_loop_count returns, so the screen is looked at before
  // anything else redraws it.
  std::int16_t count = 0;
  // Looked at while the program waits for the key after the number.
  run.run_until_end([&count] {
    count = ask_loop_count();
    throw platform::RunEnded{platform::RunEnded::Reason::kExit, 0};
  });
  EXPECT_EQ(count, 1);  // 12345
  EXPECT_TRUE(line_test_state.aborted);
  EXPECT_EQ(run.row(25), centred(kAbortingAll));
  // The abort message stays on row 25 for at least 3000 ms before the function returns.
  EXPECT_GE(run.now_ms(), 3000);
  // The screen under the prompt is back.
  for (int y = 4; y <= 24; ++y) EXPECT_EQ(run.row(y), std::string(80, ' ')) << y;

  // A second run, in which only "7" is typed, shows that the count survives Escape.
  HeadlessRun typed("\"7\" Enter Esc");
  window(1, 4, 80, 24);
  save_window();
  EXPECT_EQ(ask_loop_count(), 7);  // the number typed, even after Escape
  EXPECT_TRUE(line_test_state.aborted);
}

TEST_F(CarrierDialogs, LoopCountWindowAsDrawn) {
  // No Enter is given, so the script runs out while the field still waits and the dialog is seen
  // as drawn.
  HeadlessRun run("1 2 3 4 5 6");
  window(1, 4, 80, 24);
  save_window();
  run.run_until_end([] { ask_loop_count(); });
  // The 25-character title, 32 rules and the corner make the 58 cells of columns 12 to 69.
  EXPECT_EQ(run.text(12, 69, 5), "╒[  Loop Count Request  ]" + repeat("═", 32) + "╕");
  EXPECT_EQ(run.text(13, 68, 6), padded("      Set the Loop Counter for testing mode   ", 56));
  EXPECT_EQ(run.text(13, 68, 8), padded("  Enter a number 1-254 [ > 254 = 1 by default]", 56));
  // Five characters at most; the sixth is not taken.
  EXPECT_EQ(run.text(13, 68, 10), padded("  Test Value ? [1-254] :12345", 56));
  // The prompt takes columns 13 to 36, so the field starts at column 37, drawn in 0x1F.
  EXPECT_EQ(run.attr(37, 10), 0x1F);
  EXPECT_TRUE(run.screen().cursor_visible());
}

// The EchoLine reports carrier from the start, so the check returns true at once without drawing
// anything or letting time pass.
TEST_F(CarrierDialogs, CarrierAlreadyPresentShowsNothing) {
  EchoLine line;
  HeadlessRun run("", &line);
  textattr(0x1F);
  for (int i = 0; i < 24 * 80; ++i) putch('A' + i % 26);
  std::vector<std::string> before;
  for (int y = 1; y <= 25; ++y) before.push_back(run.row(y));
  EXPECT_TRUE(check_carrier_present());
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(run.row(y), before[y - 1]) << y;
  EXPECT_EQ(run.now_ms(), 0);
}

// --- the originate and answer tests, on a line whose echoes the test decides ---

using CarrierExchange = CarrierTest;

// Members are built before the constructor body runs, so serial_isr is installed on the IRQ 4
// vector only once the run and its EchoLine exist; echoes then reach the receive queue by
// interrupt.
struct LineRun {
  LineRun() { install_interrupt_handler(carrier_testing::kIrq4Vector, serial_isr); }
  EchoLine line;
  HeadlessRun run{"", &line};
};

// Every value from 1 to 254 is sent once and in order; the sent pane (rows 2 to 11) and the
// received pane (rows 15 to 23) show the same pattern.
TEST_F(CarrierExchange, ALoopbackThatReturnsEverythingCountsNoError) {
  LineRun l;
  begin_originate_test();
  run_originate_test();
  EXPECT_EQ(line_test_state.originate_errors, 0);
  std::string all_values;
  for (int v = 1; v <= 254; ++v) all_values += static_cast<char>(v);
  EXPECT_EQ(std::string(l.line.sent.begin(), l.line.sent.end()), all_values);
  EXPECT_EQ(pane_rows(l.run, 2, 10), pattern_rows(10));
  EXPECT_EQ(pane_rows(l.run, 15, 9), pattern_rows(9));
  EXPECT_EQ(l.run.row(25), padded("  " + status_of("CARRIER ON  ORIGINATE", 0, 1), 80));
}

// With value 1 lost, the test gives up after its first echo wait, 5000 ms when originating and
// 1000 ms when answering, and counts one error only in the counter of its own mode.
TEST_F(CarrierExchange, AModemThatNeverAnswersIsReportedAfterTheFirstEchoWait) {
  struct Case {
    bool originate;
    const char* message;
    double ms;  // sync delay, the byte sent, the first-echo wait
  };
  const Case cases[] = {
      {true, "Modem not responding to the Analog originate test", 1 + 5000 + 1 + 5000},
      {false, "Modem not responding for Analog answer test", 1 + 5000 + 1 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    carrier_testing::reset_records();
    LineRun l;
    l.line.set_fate(1, Fate::kLose);
    begin_originate_test();
    const double start = l.run.now_ms();
    c.originate ? run_originate_test() : run_answer_test();
    EXPECT_NEAR(l.run.now_ms() - start, c.ms, 2);
    EXPECT_EQ(c.originate ? line_test_state.originate_errors : line_test_state.answer_errors, 1);
    EXPECT_EQ(c.originate ? line_test_state.answer_errors : line_test_state.originate_errors, 0);
    // The sent pane holds value 1, drawn as its glyph, and then the message; the received pane
    // stays empty.
    EXPECT_EQ(cells(l.run, 2, 79, 2), padded("\x01" + std::string(c.message), 78));
    EXPECT_EQ(cells(l.run, 2, 79, 15), std::string(78, ' '));
    EXPECT_EQ(l.line.sent.size(), 1u);
  }
}

// With RLSD off, CONNECT in the queue is enough to count as a carrier; with a zero byte before it,
// it is not, and the test runs as carrier not detected, still without errors.
TEST_F(CarrierExchange, ConnectReceivedSinceTheQueueWasResetEndsTheCarrierWait) {
  struct Case {
    const char* name;
    std::string received;  // comes in while the panes are drawn; RLSD stays off
    const char* mode;
    const char* message;
  };
  const Case cases[] = {
      {"CONNECT after the echoed command", "ATD\r\r\nCONNECT 2400\r\n", "CARRIER ON  ORIGINATE",
       "Carrier Detected......5 Sec Sync Delay till start of Originate test"},
      {"a zero byte before it", std::string("\0CONNECT\r\n", 10), "CARRIER NOT DETECTED ",
       "Carrier Not Detected..5 Sec Sync Delay till start of Originate test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    // Without the fallback, CONNECT is the only way the carrier wait can succeed.
    program_state.modem_2400_flag = -1;  // no fallback to the "AT &T1" loopback
    LineRun l;
    l.line.carrier = false;
    l.line.deliver(c.received);
    StatusRowHistory history(l.run);
    begin_originate_test();
    run_originate_test();
    EXPECT_STREQ(line_test_state.mode_name, c.mode);
    EXPECT_TRUE(contains(history.texts(), c.message));
    EXPECT_EQ(line_test_state.originate_errors, 0);
  }
}

// Over 20 errors stop the exchange after the value that crossed the limit: errors on 20 to 40 make
// 21 and stop at 40; a count of 20 carried in reaches 21 at 50. after is the counter, shown is the
// count on row 25, and they can differ, as they do for a missing echo.
TEST_F(CarrierExchange, ErrorCounting) {
  struct Faults {
    Fate fate;
    int first, last;  // the values that meet it
  };
  struct Case {
    const char* name;
    std::int16_t before;  // the counter from earlier passes
    std::vector<Faults> faults;
    int jam_at;  // the value whose sending times out, or 0
    std::int16_t after;
    int last_sent;  // 0: nothing sent
    int shown;      // the error count on row 25
    const char* message;
  };
  const Case cases[] = {
      {"wrong echo", 0, {{Fate::kAlter, 100, 100}}, 0, 1, 254, 1, nullptr},
      {"wrong first echo", 0, {{Fate::kAlter, 1, 1}}, 0, 1, 254, 1, nullptr},
      {"missing echo", 0, {{Fate::kLose, 100, 100}}, 0, 1, 100, 0, "Modem Queue Failure"},
      {"echo without interrupt", 0, {{Fate::kNoInterrupt, 100, 100}}, 0, 0, 254, 0, nullptr},
      {"time-out on the first value", 0, {}, 1, 1, 0, 0, "Modem Transmit Error"},
      {"time-out on a later value", 0, {}, 100, 2, 99, 2, "Modem Transmit Error"},
      // 191 comes back as 255, which matches the end value the time-out writes.
      {"time-out after an echo of 255",
       0,
       {{Fate::kAlter, 191, 191}},
       192,
       2,
       191,
       1,
       "Modem Transmit Error"},
      {"limit reached in the exchange", 0, {{Fate::kAlter, 20, 60}}, 0, 21, 40, 21, nullptr},
      {"limit reached over the passes", 20, {{Fate::kAlter, 50, 50}}, 0, 21, 50, 21, nullptr},
      {"counter above the limit", 25, {{Fate::kAlter, 30, 30}}, 0, 26, 30, 26, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    LineRun l;
    for (const Faults& f : c.faults)
      for (int v = f.first; v <= f.last; ++v) l.line.set_fate(static_cast<std::uint8_t>(v), f.fate);
    // The transmitter jams once value jam_at − 1 has gone out, so jam_at 100 sends 99 last and 1
    // sends nothing.
    if (c.jam_at != 0) l.line.jam_transmitter_at(c.jam_at);
    line_test_state.originate_errors = c.before;
    begin_originate_test();
    run_originate_test();
    EXPECT_EQ(line_test_state.originate_errors, c.after);
    EXPECT_EQ(line_test_state.answer_errors, 0);
    // An empty sent list compares as 0, the value the table uses for nothing sent.
    EXPECT_EQ(l.line.sent.empty() ? 0 : l.line.sent.back(), c.last_sent);
    EXPECT_NE(l.run.row(25).find("| Errors = " + std::to_string(c.shown) + " |"), std::string::npos)
        << l.run.row(25);
    if (c.message != nullptr) {
      EXPECT_TRUE(screen_shows(l.run, c.message));
    }
  }
}

// Escape is pressed the moment pass 1's status appears; only values 1 and 2 go out, and pass is
// set to loop_count, 3, so no further pass runs.
TEST_F(CarrierExchange, EscapeEndsTheExchangeAndAllPasses) {
  LineRun l;
  StatusRowHistory history(l.run);
  history.press_when(status_of("CARRIER ON  ORIGINATE", 0, 1), kEscape);
  line_test_state.loop_count = 3;
  begin_originate_test();
  run_originate_test();
  EXPECT_TRUE(line_test_state.aborted);
  EXPECT_EQ(line_test_state.pass, 3);
  EXPECT_EQ(l.line.sent, std::vector<std::uint8_t>({1, 2}));
  EXPECT_EQ(line_test_state.originate_errors, 0);
  EXPECT_TRUE(contains(history.texts(), kAbortingAll));
  EXPECT_EQ(cells(l.run, 2, 4, 2), "\x01\x02 ");
}

// Without a carrier, a 2400 modem (flag 0) is sent AT &T0 and then AT &T1 before the 254 values,
// with the answer test sending CR LF CR first; any other modem gets nothing extra. Because every
// byte is still echoed, no errors are counted either way.
TEST_F(CarrierExchange, NoCarrierFallsBackToT1LoopbackOnA2400Modem) {
  struct Case {
    const char* name;
    std::int16_t modem_2400_flag;
    bool originate;
    std::string sent_before_data;
    const char* message;  // row 25 before the sync delay ends
  };
  const Case cases[] = {
      {"2400 originate", 0, true, "AT &T0\rAT &T1\r",
       "&T1 Loopback signal Sent...waiting 5 seconds to start of test"},
      {"2400 answer", 0, false, "\r\n\rAT &T0\rAT &T1\r",
       "&T1 Loopback signal Sent...waiting 5 seconds to start of test"},
      {"other modem", -1, true, "",
       "Carrier Not Detected..5 Sec Sync Delay till start of Originate test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    program_state.modem_2400_flag = c.modem_2400_flag;
    LineRun l;
    l.line.carrier = false;
    StatusRowHistory history(l.run);
    begin_originate_test();
    c.originate ? run_originate_test() : run_answer_test();
    const std::string sent(l.line.sent.begin(), l.line.sent.end());
    EXPECT_EQ(sent.substr(0, c.sent_before_data.size()), c.sent_before_data);
    EXPECT_EQ(sent.size(), c.sent_before_data.size() + 254);
    EXPECT_EQ(line_test_state.t1_loopback, c.modem_2400_flag == 0);
    EXPECT_EQ(line_test_state.mode_name, std::string("CARRIER NOT DETECTED "));
    EXPECT_TRUE(contains(history.texts(), c.message));
    EXPECT_TRUE(contains(history.texts(), status_of("CARRIER NOT DETECTED ", 0, 1)));
    EXPECT_EQ(line_test_state.originate_errors + line_test_state.answer_errors, 0);
  }
}

// --- the whole run on the simulated PC ---

using CarrierRun = CarrierTest;

// The commands of one pass: reset, the originate string, S16=0, reset, the answer string, S16=0,
// and a final reset.
std::vector<std::string> one_pass(const std::string& originate, const std::string& answer) {
  return {"ATZ", originate, "AT S16=0", "ATZ", answer, "AT S16=0", "ATZ"};
}

// A single loop uses the speaker-on strings (M1) and two loops use the speaker-off strings (M0);
// each pass repeats the same seven commands.
TEST_F(CarrierRun, PassesSendTheProfileStringsForTheirSpeaker) {
  struct Case {
    const char* loops;
    const char* originate;
    const char* answer;
    int passes;
  };
  const Case cases[] = {
      {"1", "AT E1 M1 Q0 X0 V1 S16=1 C1 D", "AT E1 M1 Q0 X0 V1 S16=1 A", 1},
      {"2", "AT E1 M0 Q0 X0 V1 S16=1 C1 D", "AT E1 M0 Q0 X0 V1 S16=1 A", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    carrier_testing::reset_records();
    // Space passes the introduction, then the loop count, Enter, and Space for the key asked for
    // after the number.
    SimulatedRun sim("default", std::string("Space ") + c.loops + " Enter Space");
    StatusRowHistory history(sim.run);
    ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));

    std::vector<std::string> expected;
    for (int p = 0; p < c.passes; ++p)
      for (const std::string& command : one_pass(c.originate, c.answer))
        expected.push_back(command);
    EXPECT_EQ(sim.tap->commands(), expected);
    EXPECT_EQ(line_test_state.originate_errors, 0);
    EXPECT_EQ(line_test_state.answer_errors, 0);
    EXPECT_EQ(history.texts().back(), kAllPassed);
    // Both panes: the originate traffic, two empty lines, the answer traffic.
    EXPECT_EQ(pane_rows(sim.run, 2, 4), pattern_rows(4));
    EXPECT_EQ(pane_rows(sim.run, 7, 4), pattern_rows(4));
    // The received pane, rows 15 to 23, matches the sent pane row for row.
    EXPECT_EQ(pane_rows(sim.run, 2, 9), pane_rows(sim.run, 15, 9));
    EXPECT_TRUE(sim.run.screen().cursor_visible());
  }
}

// On the default machine a pass follows this order of messages, and the early-carrier note never
// appears.
TEST_F(CarrierRun, APassGoesThroughItsStepsInOrder) {
  SimulatedRun sim("default", "Space 1 Enter Space");
  StatusRowHistory history(sim.run);
  ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
  EXPECT_TRUE(
      in_order(history.texts(),
               {"Setting up the modem for the Originate Mode Carrier Test...please wait",
                "Modem Reset.....Sending Command Strings to Microprocessor", kWaitingForCarrier,
                "Carrier Detected......5 Sec Sync Delay till start of Originate test",
                status_of("CARRIER ON  ORIGINATE", 0, 1),
                "Setting up the modem for the Answer Mode Carrier Test......please wait",
                "Modem Reset.....Sending Command Strings to Microprocessor", kWaitingForCarrier,
                "Carrier Detected......5 Sec Sync Delay till start of Answer test",
                status_of("CARRIER ON  ANSWER   ", 0, 1), kClearing, kAllPassed}));
  EXPECT_FALSE(contains(history.texts(), kEarlyCarrierNote));
}

TEST_F(CarrierRun, AT1ProfileUsesTheT1LoopbackForEveryTest) {
  // With this profile every test goes straight to the AT &T1 loopback, so there is never a wait
  // for carrier and the mode stays CARRIER NOT DETECTED.
  load_hayes_profile();
  SimulatedRun sim("default", "Space 1 Enter Space");
  StatusRowHistory history(sim.run);
  ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
  const std::vector<std::string> expected = {
      "ATZ",    "AT &T0",   "AT &T1", "AT &T0", "AT &T1",  // originate: driver, then the test
      "AT &T0", "AT S16=0", "ATZ",                         // answer set-up
      "AT &T0", "AT &T1",   "AT &T0", "AT &T1",            // driver, then the test
      "AT &T0", "AT S16=0", "ATZ",                         // clean-up
  };
  EXPECT_EQ(sim.tap->commands(), expected);
  EXPECT_FALSE(contains(history.texts(), kWaitingForCarrier));
  EXPECT_TRUE(contains(history.texts(), status_of("CARRIER NOT DETECTED ", 0, 1)));
  EXPECT_EQ(history.texts().back(), kAllPassed);
}

// Two loops with two tests each give four notes; the run then stops on the RLS warning panel in
// 0x4F, which waits for a key.
TEST_F(CarrierRun, ACarrierForcedHighIsNotedBeforeEachTestAndWarnedOfAtTheEnd) {
  SimulatedRun sim("forced-carrier", "Space 2 Enter Space");
  StatusRowHistory history(sim.run);
  EXPECT_FALSE(carrier_testing::carrier_tests_returned(sim.run));  // waits on the warning
  EXPECT_EQ(history.count(kEarlyCarrierNote), 4);
  EXPECT_TRUE(in_order(history.texts(), {kEarlyCarrierNote, kAllPassed}));
  EXPECT_EQ(sim.run.row(25),
            centred("Check your modem to make sure that Carrier isnt forced high"));
  EXPECT_EQ(sim.run.text(20, 61, 5), "╒[  RLS Warning ]" + repeat("═", 24) + "╕");
  EXPECT_EQ(sim.run.text(21, 60, 6), padded(" The Received Line Signal of your Modem", 40));
  EXPECT_EQ(sim.run.text(21, 60, 16), padded("       PRESS ANY KEY TO CONTINUE", 40));
  EXPECT_EQ(sim.run.attr(30, 10), 0x4F);
}

// A test passes only when the modem showed that it was in its loopback: a carrier that came
// after the set-up, CONNECT, or the "AT &T1" loopback. A modem that refused its strings stays
// in command mode and echoes the bytes all the same.
TEST_F(CarrierRun, ATestWhoseModemNeverShowedItsLoopbackFails) {
  const char* const kRefused = "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1A";  // &B: a 2400 modem says ERROR
  struct Case {
    const char* name;
    const char* machine;
    std::int16_t modem_2400_flag;
    bool originate_refused;
    bool answer_refused;
    bool waits_on_rls_warning;
    std::string report;
  };
  const Case cases[] = {
      {"both refused", "default", -1, true, true, false,
       "Carrier Not Detected in both Modes..the echo proves nothing..Test FAILED"},
      {"originate refused", "default", -1, true, false, false,
       "Carrier Not Detected in Originate Mode..the echo proves nothing..Test FAILED"},
      {"answer refused", "default", -1, false, true, false,
       "Carrier Not Detected in Answer Mode..the echo proves nothing..Test FAILED"},
      {"a 2400 modem falls back to AT &T1", "default", 0, true, true, false, kAllPassed},
      {"an HST modem takes them", "courier", -1, true, true, false, kAllPassed},
      // Its carrier was on before the set-up: only CONNECT could have shown the loopback.
      {"carrier forced on", "forced-carrier", -1, true, true, true,
       "Carrier Not Detected in both Modes..the echo proves nothing..Test FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    program_state.modem_2400_flag = c.modem_2400_flag;
    // Only the speaker-on strings are replaced, as used with one loop.
    if (c.originate_refused) std::strcpy(modem_profile.originate_speaker_on, kRefused);
    if (c.answer_refused) std::strcpy(modem_profile.answer_speaker_on, kRefused);
    SimulatedRun sim(c.machine, "Space 1 Enter Space");
    StatusRowHistory history(sim.run);
    EXPECT_EQ(carrier_testing::carrier_tests_returned(sim.run), !c.waits_on_rls_warning);
    EXPECT_TRUE(contains(history.texts(), c.report));
    EXPECT_FALSE(c.report != kAllPassed && contains(history.texts(), kAllPassed));
    EXPECT_EQ(line_test_state.originate_errors + line_test_state.answer_errors, 0);
  }
}

// Escape during pass 1 of 3 skips the answer test and the later passes, yet the clean-up commands
// still go out; the run ends waiting on the abort warning.
TEST_F(CarrierRun, EscapeDuringAnExchangeSkipsTheRestAndWarns) {
  SimulatedRun sim("default", "Space 3 Enter Space");
  StatusRowHistory history(sim.run);
  history.press_when(status_of("CARRIER ON  ORIGINATE", 0, 1), kEscape);
  EXPECT_FALSE(carrier_testing::carrier_tests_returned(sim.run));  // waits on the warning
  // No answer test; the clean-up still runs; no further pass.
  EXPECT_EQ(sim.tap->commands(),
            std::vector<std::string>({"ATZ", "AT E1 M0 Q0 X0 V1 S16=1 C1 D", "AT S16=0", "ATZ"}));
  EXPECT_TRUE(in_order(history.texts(), {kAbortingAll, kClearing}));
  EXPECT_FALSE(contains(history.texts(), kAllPassed));
  EXPECT_EQ(sim.run.row(25), centred(kInconclusive));
  EXPECT_EQ(sim.run.text(20, 61, 5), "╒[  ABORT Warning ]" + repeat("═", 22) + "╕");
  EXPECT_EQ(sim.run.text(21, 60, 6), padded(" Note...you hit the Escape Key during  ", 40));
  EXPECT_EQ(sim.run.text(21, 60, 12), padded("       PRESS ANY KEY TO CONTINUE", 40));
}

// A key pressed during the clean-up: Escape stops after one pass of 7 commands, unless this is the
// last pass; any other key is dropped and both passes run. aborted stays false in each case.
TEST_F(CarrierRun, AKeyAtTheEndOfAPass) {
  struct Case {
    const char* name;
    const char* loops;
    std::uint16_t key;  // pressed during the first pass's clean-up
    std::size_t commands;
    bool escape_message;
  };
  const Case cases[] = {
      {"Escape stops the remaining passes", "2", kEscape, 7, true},
      {"another key is dropped", "2", kLetterX, 14, false},
      {"Escape in the last pass waits for the report", "1", kEscape, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    SimulatedRun sim("default", std::string("Space ") + c.loops + " Enter Space");
    StatusRowHistory history(sim.run);
    history.press_when(kClearing, c.key);
    ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
    EXPECT_EQ(sim.tap->commands().size(), c.commands);
    EXPECT_EQ(contains(history.texts(), kAbortingRemaining), c.escape_message);
    EXPECT_FALSE(line_test_state.aborted);
    EXPECT_EQ(history.texts().back(), kAllPassed);
  }
}

// Escape at the key after the loop count leaves the count at 0, sends no command and ends on the
// abort warning.
TEST_F(CarrierRun, EscapeAtTheLoopCountRunsNoPass) {
  SimulatedRun sim("default", "Space 5 Enter Esc");
  StatusRowHistory history(sim.run);
  EXPECT_FALSE(carrier_testing::carrier_tests_returned(sim.run));  // waits on the warning
  EXPECT_TRUE(sim.tap->commands().empty());
  EXPECT_EQ(line_test_state.loop_count, 0);
  EXPECT_TRUE(contains(history.texts(), kAbortingAll));
  EXPECT_FALSE(contains(history.texts(), kAllPassed));
  EXPECT_EQ(sim.run.row(25), centred(kInconclusive));
  EXPECT_EQ(sim.run.text(20, 61, 5), "╒[  ABORT Warning ]" + repeat("═", 22) + "╕");
}

// Escape at the introduction returns at once, with an empty bar and the cursor shown again.
TEST_F(CarrierRun, EscapeAtTheIntroductionEndsWithAnEmptyBar) {
  SimulatedRun sim("default", "Esc");
  ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
  EXPECT_TRUE(sim.tap->commands().empty());
  EXPECT_EQ(sim.run.row(25), std::string(80, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(sim.run.attr(x, 25), 0x70) << x;
  EXPECT_TRUE(sim.run.screen().cursor_visible());
}

// With micro_flag off, no AT command is ever sent and the user is asked about the carrier; every
// case leaves loop_count at 0 and an empty 0x70 bar.
TEST_F(CarrierRun, WithoutACompatibleModemTheUserAnswersFirst) {
  struct Case {
    const char* name;
    const char* keys;
    const char* message;  // shown on row 25 on the way, or null
    bool aborted;
    bool cursor_shown;  // only a run that gets to its end shows the cursor again
  };
  const Case cases[] = {
      {"no carrier by hand", "n", nullptr, false, false},
      {"Escape at the carrier prompt", "y Esc", "ESCAPE KEY PRESSED....ABORTING ALL CARRIER TESTS",
       true, false},
      {"carrier missing", "y Space Space", nullptr, false, false},
      {"another answer", "q", nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    carrier_testing::reset_records();
    program_state.micro_flag = kMicroOff;
    SimulatedRun sim("default", c.keys);
    StatusRowHistory history(sim.run);
    ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
    EXPECT_TRUE(sim.tap->commands().empty());
    if (c.message != nullptr) {
      EXPECT_TRUE(contains(history.texts(), c.message));
    }
    EXPECT_EQ(line_test_state.aborted, c.aborted);
    EXPECT_EQ(line_test_state.loop_count, 0);
    EXPECT_EQ(sim.run.row(25), std::string(80, ' '));
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(sim.run.attr(x, 25), 0x70) << x;
    EXPECT_EQ(sim.run.screen().cursor_visible(), c.cursor_shown);
  }
}

TEST_F(CarrierRun, TheFailureReportWhenTheCarrierIsMissing) {
  program_state.micro_flag = kMicroOff;
  // y then Space reaches the carrier check, which fails on the default machine; the run ends
  // waiting on the failure report.
  SimulatedRun sim("default", "y Space");
  EXPECT_FALSE(carrier_testing::carrier_tests_returned(sim.run));  // waits on the report
  EXPECT_EQ(sim.run.console().bells(), 1);
  EXPECT_EQ(sim.run.text(40, 78, 10), "╔[  Failure Report  ]" + repeat("═", 17) + "╗");
  EXPECT_EQ(sim.run.text(41, 77, 11), padded("  RLS (Recieved Line Signal Detect)", 37));
  EXPECT_EQ(sim.run.text(41, 77, 15), padded("     PRESS ANY KEY TO CONTINUE", 37));
  // 0x4F inside the report, the same red as the other warning panels.
  EXPECT_EQ(sim.run.attr(50, 13), 0x4F);
  EXPECT_EQ(sim.run.row(25),
            centred("WARNING...CARRIER FAILURE...Status Registers Displayed above"));
}

// The forced carrier answers both waits, so both tests run without any command being sent and
// without the clean-up message; script_done shows that the final x was consumed.
TEST_F(CarrierRun, WithoutACompatibleModemTheUserSetsTheFrequencies) {
  program_state.micro_flag = kMicroOff;
  // The last key comes during the last pass; the report drops it.
  SimulatedRun sim("forced-carrier", "y Space Space 1 Enter Space Space Space x");
  StatusRowHistory history(sim.run);
  ASSERT_TRUE(carrier_testing::carrier_tests_returned(sim.run));
  EXPECT_TRUE(sim.tap->commands().empty());
  EXPECT_TRUE(in_order(
      history.texts(),
      {kWaitingForCarrier, "Carrier Detected......5 Sec Sync Delay till start of Originate test",
       kWaitingForCarrier, "Carrier Detected......5 Sec Sync Delay till start of Answer test",
       kAllPassed}));
  EXPECT_FALSE(contains(history.texts(), kEarlyCarrierNote));
  EXPECT_FALSE(contains(history.texts(), kClearing));
  EXPECT_TRUE(sim.run.console().script_done());
}

}  // namespace
