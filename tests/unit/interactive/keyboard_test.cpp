/*
 * Drives interactive_mode, the terminal that sends each key to COM1 and writes each received byte
 * to rows 2 to 24 below a title row and above a row-25 key line. Most cases run on a
 * RecordingHardware whose transmitter is always ready; tests in this group feed received bytes by
 * writing straight into rx_queue, as the receive interrupt would. The later cases run on a
 * simulated PC with a modem, so the echo and reply come through the real serial path. Every script
 * ends with Alt-X, or else runs out while the program still waits, which shows that the mode had
 * not ended.
 */
#include "interactive/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/pc_keys.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::padded;
using testing_support::RecordingHardware;
using testing_support::repeat;

constexpr std::uint16_t kCom1 = 0x3F8;
// Row 25 while the terminal is up, drawn in 0x70.
constexpr char kKeyLine[] =
    " ALT B = Baud | ALT C = Clear Scr | ALT R = Regs | ALT H = Help | ALT X = EXIT";
constexpr char kContinueLine[] = "                PRESS  ANY  KEY  TO  CONTINUE  INTERACTIVE  MODE";

// The 22-character title plus 57 rules and a trailing blank make the 80 columns of row 1.
std::string title_row() {
  return "══[ Interactive Mode ]" + repeat("═", 57) + " ";
}

// Bytes as if the receive interrupt had stored them.
void queue_bytes(const std::string& bytes) {
  // The UART is never touched here; only the queue indices move, so interactive_mode finds the
  // bytes as already received.
  for (char byte : bytes) {
    rx_queue.buffer[rx_queue.write_index] = static_cast<std::uint8_t>(byte);
    rx_queue.write_index = static_cast<std::uint16_t>(rx_queue.write_index + 1);
  }
}

// size is added before the modulo so that the count stays non-negative once the write index has
// wrapped below the read index; in AltXLeavesAtOnce, 10 bytes were written and 1 was read, giving
// 9.
int unread_bytes() {
  return (rx_queue.write_index - rx_queue.read_index + rx_queue.size) % rx_queue.size;
}

class InteractiveTest : public ::testing::Test {
 protected:
  // Records are reset to their state after start-up, and uart_base points the serial engine at
  // COM1, where the hardware below answers.
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
    uart_base = kCom1;
  }
};

// A transmitter that is always ready; what the terminal writes to the port is recorded.
class TerminalKeys : public InteractiveTest {
 protected:
  void SetUp() override {
    InteractiveTest::SetUp();
    // On the line status register, 0x60 sets the two transmitter-empty bits, so every byte the
    // terminal sends goes out at once and is recorded.
    hardware.set_value(kCom1 + 5, 0x60);
  }
  RecordingHardware hardware;
};

// Extended keys such as Up and F1 send a single 0x00, and Alt letters other than Alt-C send
// nothing; Alt-C only clears, so the following 'a' is still sent.
TEST_F(TerminalKeys, EachKeySendsItsCharacterCodeAndAltKeysSendNothing) {
  struct Case {
    const char* keys;
    std::vector<std::uint8_t> sent;
  };
  const Case cases[] = {
      {"A T Enter", {0x41, 0x54, 0x0D}}, {"Up", {0x00}},     {"F1 Esc", {0x00, 0x1B}},
      {"Alt-A Alt-Q Alt-Z", {}},         {"Alt-C a", {'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Clearing the accesses makes each case compare only the bytes its own run wrote.
    hardware.clear_accesses();
    // Alt-X is appended to every script so that interactive_mode returns and the next case can
    // start.
    HeadlessRun run(std::string(c.keys) + " Alt-X", &hardware);
    interactive_mode();
    EXPECT_EQ(hardware.values_written_to(kCom1), c.sent);
  }
}

// Every row is first filled with old text, so the blank rows 2 to 24 prove that the terminal area
// was cleared, not just left empty.
TEST_F(TerminalKeys, DrawsTheTitleTheTerminalAreaAndTheKeyLine) {
  HeadlessRun run("Alt-X", &hardware);
  for (int y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    cputs("old text");
  }
  interactive_mode();
  EXPECT_EQ(run.row(1), title_row());
  EXPECT_EQ(run.attr(1, 1), 0x1F);
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(run.row(y), padded("")) << "row " << y;
  EXPECT_EQ(run.attr(80, 24), 0x1F);
  EXPECT_EQ(run.row(25), padded(kKeyLine));
  EXPECT_EQ(run.attr(1, 25), 0x70);
  EXPECT_EQ(run.screen().cursor_screen_x(), 1);
  EXPECT_EQ(run.screen().cursor_screen_y(), 2);
  EXPECT_TRUE(run.screen().cursor_visible());
}

// Alt-X is pushed before the mode starts, yet one queued byte is written before the key is seen;
// the other nine stay unread.
TEST_F(TerminalKeys, AltXLeavesAtOnceWithReceivedBytesStillQueued) {
  HeadlessRun run("", &hardware);
  queue_bytes("0123456789");
  run.runtime().push_key(*platform::key_for_alt_letter('X'));
  interactive_mode();
  EXPECT_EQ(run.text(1, 2, 2), "0 ");
  EXPECT_EQ(unread_bytes(), 9);
}

// No Alt-X is in the script, so the run ends only when the script runs out while the mode is still
// waiting.
TEST_F(TerminalKeys, OnlyAltXLeaves) {
  HeadlessRun run("\"hello\" Enter Alt-A Alt-C Esc", &hardware);
  queue_bytes("some reply\r\n");
  EXPECT_EQ(run.run_until_end(interactive_mode).reason, RunEnded::Reason::kScriptExhausted);
}

// The wait lets every byte be drawn first: backspace moves back so that X covers b, CR LF starts
// row 3, and 0x01 is drawn as its glyph, leaving the cursor at column 4.
TEST_F(TerminalKeys, ReceivedBytesAreWrittenWithTheConsoleControlCodes) {
  HeadlessRun run("wait:100 Alt-X", &hardware);
  queue_bytes("ab\bX\r\ncd\x01");
  interactive_mode();
  EXPECT_EQ(run.text(1, 3, 2), "aX ");
  EXPECT_EQ(run.text(1, 4, 3), "cd☺ ");
  EXPECT_EQ(run.screen().cursor_screen_x(), 4);
  EXPECT_EQ(run.screen().cursor_screen_y(), 3);
}

// Thirty lines scroll the 23-row terminal area; Alt-C, pressed after they have arrived, blanks
// rows 2 to 24 and homes the cursor, while the title and key line stay.
TEST_F(TerminalKeys, AltCClearsOnlyTheTerminalArea) {
  HeadlessRun run("wait:2000 Alt-C Alt-X", &hardware);
  for (int line = 0; line < 30; ++line) queue_bytes("a line of modem output\r\n");
  queue_bytes("last");
  interactive_mode();
  EXPECT_EQ(run.row(1), title_row());
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(run.row(y), padded("")) << "row " << y;
  EXPECT_EQ(run.attr(40, 12), 0x1F);
  EXPECT_EQ(run.row(25), padded(kKeyLine));
  EXPECT_EQ(run.screen().cursor_screen_x(), 1);
  EXPECT_EQ(run.screen().cursor_screen_y(), 2);
}

// The script ends on the help panel, so the run is still waiting on its continue prompt with the
// cursor hidden.
TEST_F(TerminalKeys, AltHShowsTheSummaryAndTheContinuePrompt) {
  HeadlessRun run("wait:100 Alt-H", &hardware);
  queue_bytes("typed");
  EXPECT_EQ(run.run_until_end(interactive_mode).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.text(4, 34, 4), "╔[  AT Command Mode Information");
  EXPECT_EQ(run.text(5, 67, 5), "   AT Compatible Commands that you can send to your modem from ");
  EXPECT_EQ(run.attr(5, 5), 0x4F);
  EXPECT_EQ(run.row(25), padded(kContinueLine));
  // Row 2 lies above the panel, which starts on row 4, so the received text there is not redrawn.
  EXPECT_EQ(run.text(1, 5, 2), "typed");  // the terminal beside the panel is untouched
  EXPECT_FALSE(run.screen().cursor_visible());
}

// The run ends with both register panels up and row 25 showing the continue prompt.
TEST_F(TerminalKeys, AltRShowsTheRegisterPanelsAndTheContinuePrompt) {
  HeadlessRun run("Alt-R", &hardware);
  EXPECT_EQ(run.run_until_end(interactive_mode).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.text(2, 27, 2), "╒[ Line Control Register ]");
  EXPECT_EQ(run.text(2, 29, 20), "╒[ Interrupt Mask Register ]");
  EXPECT_EQ(run.row(25), padded(kContinueLine));
  EXPECT_FALSE(run.screen().cursor_visible());
}

// For each display, the key x closes it; the terminal is then rebuilt as it was, with the modem
// reply's CR CR LF giving one new row and the blank line kept.
TEST_F(TerminalKeys, AKeyAfterADisplayBringsTheTerminalBack) {
  for (const char* display : {"Alt-H", "Alt-R"}) {
    SCOPED_TRACE(display);
    HeadlessRun run(std::string("wait:100 ") + display + " x wait:100 Alt-X", &hardware);
    queue_bytes("ATI0\r\r\n2400\r\n\r\nOK\r\n");
    interactive_mode();
    EXPECT_EQ(run.row(1), title_row());
    EXPECT_EQ(run.row(2), padded("ATI0"));
    EXPECT_EQ(run.row(3), padded("2400"));
    EXPECT_EQ(run.row(4), padded(""));
    EXPECT_EQ(run.row(5), padded("OK"));
    for (int y = 6; y <= 24; ++y) EXPECT_EQ(run.row(y), padded("")) << "row " << y;
    EXPECT_EQ(run.attr(70, 20), 0x1F);
    EXPECT_EQ(run.row(25), padded(kKeyLine));
    EXPECT_EQ(run.screen().cursor_screen_x(), 1);
    EXPECT_EQ(run.screen().cursor_screen_y(), 6);
    EXPECT_TRUE(run.screen().cursor_visible());
    // The key that closed the display went nowhere.
    for (const auto& access : hardware.accesses_to(kCom1)) EXPECT_FALSE(access.write);
  }
}

// The scheduled bytes arrive at 150 ms, while the help shown at 100 ms is still up; they are
// written only after Space closes it at about 200 ms, directly after "before ".
TEST_F(TerminalKeys, BytesArrivingDuringADisplayAreWrittenAfterIt) {
  HeadlessRun run("wait:100 Alt-H wait:100 Space wait:100 Alt-X", &hardware);
  queue_bytes("before ");
  run.runtime().scheduler().schedule_after(150 * platform::kNanosPerMs,
                                           [] { queue_bytes("during"); });
  interactive_mode();
  EXPECT_EQ(run.text(1, 14, 2), "before during ");
}

// The Alt-X that closes the first panel is not also taken as the exit key, so the second Alt-H
// opens the panel again and the run ends waiting on it.
TEST_F(TerminalKeys, AnExtendedKeyClosingADisplayDoesNotCloseTheNextOne) {
  HeadlessRun run("Alt-H Alt-X Alt-H", &hardware);
  EXPECT_EQ(run.run_until_end(interactive_mode).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.row(25), padded(kContinueLine));
  EXPECT_EQ(run.text(5, 67, 5), "   AT Compatible Commands that you can send to your modem from ");
}

// --- on the simulated PC ---

TEST_F(InteractiveTest, TheModemsEchoAndReplyAppearOnTheTerminal) {
  // A simulated PC with a modem; the 3000 ms wait gives the echo and the reply time to arrive at
  // 2400 bit/s.
  HeadlessRun run(Machine{"default"}, "A T I 0 Enter wait:3000 Alt-X");
  program_state.speed = 2400;
  port_open(2400, 1);
  interactive_mode();
  EXPECT_EQ(run.row(2), padded("ATI0"));
  EXPECT_EQ(run.row(3), padded("240"));  // the modem's identification
  EXPECT_EQ(run.row(4), padded(""));
  EXPECT_EQ(run.row(5), padded("OK"));
  EXPECT_EQ(run.screen().cursor_screen_y(), 6);
  // Nothing is left in the receive queue, so every byte the modem sent was written to the
  // terminal.
  EXPECT_EQ(rxq_has_data(), 0);
}

TEST_F(InteractiveTest, AltBChangesTheSpeedAndTheModemFollowsIt) {
  // Alt-B opens the speed choice, Down moves to the entry after the current 2400, and Enter takes
  // it; the modem must then still answer AT.
  HeadlessRun run(Machine{"default"}, "Alt-B Down Enter A T Enter wait:2000 Alt-X");
  program_state.speed = 2400;
  port_open(2400, 1);
  program_state.port_set_up = 1;
  interactive_mode();
  EXPECT_EQ(program_state.speed, 1200);
  // Setting bit 7 of the line control register (DLAB) makes 0x3F8 read the divisor latch; 0x60 is
  // 96, and 115200 / 96 = 1200 bit/s.
  outportb(0x3FB, 0x83);
  EXPECT_EQ(inportb(0x3F8), 0x60);
  // Line control goes back to 0x03 (8 data bits, no parity, 1 stop bit, DLAB off) so that 0x3F8 is
  // the data register again.
  outportb(0x3FB, 0x03);
  EXPECT_EQ(run.row(2), padded("AT"));
  EXPECT_EQ(run.row(3), padded("OK"));
  EXPECT_EQ(run.row(25), padded(kKeyLine));
  EXPECT_TRUE(run.screen().cursor_visible());
}

}  // namespace
