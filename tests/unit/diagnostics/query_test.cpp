/*
 * Tests the S-register query and listing against a simulated PC whose COM1 cable ends in a modem
 * that answers from a fixed table, or against named simulated machines. Each case builds its run
 * through the fixture's start(), which opens COM1 at 2400 bit/s and then empties the log of
 * command lines. The fixture's stop() closes the port before it drops the hardware. The cases
 * check the value read, which commands were sent and in what order, the simulated time spent
 * waiting, the echo state left behind and the window drawn.
 */
#include "diagnostics/query.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interactive/keyboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sim/cable.h"
#include "platform/sim/pc.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using namespace std::string_view_literals;
using platform::sim::CableDevice;
using platform::sim::ControlLines;
using platform::sim::LineSettings;
using platform::sim::StatusLines;
using platform::sim::UartEnd;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::padded;
using testing_support::repeat;

// Base I/O address of COM1; start() gives it both to the simulated UART and to BIOS COM slot 0.
constexpr std::uint16_t kCom1 = 0x3F8;

// A modem that only knows its lines by heart: it records every command line (up to CR) and
// answers those it has a reply for, at once and at the UART's own settings.
class ScriptedModem final : public CableDevice {
 public:
  // lines_ is held by reference, so the vector must outlive the modem; the fixture declares its
  // lines_ before the PC that owns the modem, so the vector is destroyed after it.
  ScriptedModem(std::map<std::string, std::string> replies, std::vector<std::string>& lines)
      : replies_(std::move(replies)), lines_(lines) {}

  void connect(UartEnd& uart) override {
    // The UART end is stored so that receive_from_uart can send replies; CTS and DSR are raised at
    // once, so both handshake inputs read active from the start.
    uart_ = &uart;
    uart.set_status_lines(StatusLines{.cts = true, .dsr = true});
  }
  void receive_from_uart(std::uint8_t byte, const LineSettings& settings) override {
    // Bytes other than CR are gathered into line_. A CR closes the line, which is logged even when
    // no reply matches, and any reply is sent before this call returns: "ATS2?" then CR logs
    // "ATS2?" and pushes back its table entry.
    if (byte != '\r') {
      line_ += static_cast<char>(byte);
      return;
    }
    lines_.push_back(line_);
    const auto reply = replies_.find(line_);
    if (reply != replies_.end())
      for (char c : reply->second) uart_->send_to_uart(static_cast<std::uint8_t>(c), settings);
    line_.clear();
  }
  void control_lines_changed(ControlLines) override {}
  const char* description() const override { return "scripted modem"; }

 private:
  std::map<std::string, std::string> replies_;
  std::vector<std::string>& lines_;
  std::string line_;
  UartEnd* uart_ = nullptr;
};

// The reply of a modem with echo off and word results to "ATSn?".
std::string value_reply(const char* digits) {
  // For "043" this yields 13 characters: CR LF, the three digits, CR LF CR LF, then O K CR LF.
  return std::string("\r\n") + digits + "\r\n\r\nOK\r\n";
}

// The program's side of the line: COM1 opened at 2400 bit/s on a PC whose COM1 cable ends in
// a scripted modem.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
    // -1 marks a value the code under test never wrote, so a case cannot pass on a value left over
    // from an earlier one.
    for (std::int16_t& value : s_register_values) value = -1;
  }
  void TearDown() override { stop(); }

  // Closes the port and takes the machine down, so that the next case can start afresh.
  void stop() {
    if (run_ == nullptr) return;
    // The port is closed while the hardware is still attached, and the runtime is detached before
    // the PC is destroyed, so it never points at a freed machine.
    port_close();
    run_->runtime().set_hardware(nullptr);
    pc_.reset();
    run_.reset();
  }

  HeadlessRun& start(std::map<std::string, std::string> replies, std::string_view keys = "") {
    stop();
    // stop() runs first, so calling start twice in one case tears down the earlier machine before
    // building the next one.
    run_ = std::make_unique<HeadlessRun>(keys);
    pc_ = std::make_unique<platform::sim::SimulatedPc>(run_->runtime().scheduler());
    pc_->add_uart(kCom1, 4, platform::sim::UartModel::k16550A, {},
                  std::make_unique<ScriptedModem>(std::move(replies), lines_));
    pc_->write_bios_com(0, kCom1);
    run_->runtime().set_hardware(pc_.get());
    program_state.last_setup_port = 1;
    port_open(2400, 1);
    // Cleared after port_open, so only the lines sent by the code under test are compared.
    lines_.clear();
    return *run_;
  }

  std::vector<std::string> lines_;  // the command lines the modem received, in order

 private:
  std::unique_ptr<HeadlessRun> run_;
  std::unique_ptr<platform::sim::SimulatedPc> pc_;
};

// Sending "ATSn?" takes 81 ms a character and 1 ms for the CR.
constexpr double kSendAts2Ms = 5 * 81 + 1;
// The longest wait for a reply after the CR; a case that times out on "ATS2?" spends 406 + 1499 =
// 1905 ms in all.
constexpr double kReplyWaitMs = 1499;

TEST_F(QueryTest, QueryReadsTheThreeDigitsOfTheReply) {
  struct Case {
    const char* what;
    std::string_view reply;  // to "ATS2?"
    std::int16_t value;
    bool full_wait;
  };
  // The first case and the sign case each deliver 13 characters, which ends the wait early; a
  // shorter reply, or none, runs the full wait. The echo case also ends early, yet it yields 0
  // although it holds "043". In the last case the zero byte ends the reply text before the digits.
  const Case cases[] = {
      {"13 characters end the wait", "\r\n043\r\n\r\nOK\r\n", 43, false},
      {"no reply", "", 0, true},
      {"the echo comes first", "ATS2?\r\r\n043\r\n\r\nOK\r\n", 0, false},
      {"a short numeric reply", "\r\n7\r\n", 7, true},
      {"a sign", "\r\n-12\r\n\r\nOK\r\n", -12, false},
      {"ERROR", "\r\nERROR\r\n", 0, true},
      {"digits only after a zero byte",
       "\r\0"
       "555"sv,
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessRun& run = start({{"ATS2?", std::string(c.reply)}});
    // With echo already off, no ATE0/ATE1 pair is sent, so the log must hold just the one query.
    echo_off = true;
    const double began = run.now_ms();
    EXPECT_EQ(query_s_register("ATS2?"), c.value);
    const double took = run.now_ms() - began;
    // A timed-out case must take exactly the full wait; an early end must finish within 100 ms of
    // the query being sent.
    if (c.full_wait)
      EXPECT_EQ(took, kSendAts2Ms + kReplyWaitMs);
    else
      EXPECT_LT(took, kSendAts2Ms + 100);
    // The reply has been consumed, so nothing is left queued for the next reader.
    EXPECT_EQ(rxq_has_data(), 0);
    EXPECT_EQ(lines_, std::vector<std::string>{"ATS2?"});
    EXPECT_TRUE(echo_off);
    stop();
  }
}

TEST_F(QueryTest, QuerySwitchesTheEchoOffAroundItselfOnlyWhenItWasOn) {
  // The ATE0 reply carries its own echo, as a modem that still has echo on would send it; the ATE1
  // reply has none.
  const std::map<std::string, std::string> replies = {
      {"ATE0", "ATE0\r\r\nOK\r\n"}, {"ATE1", "\r\nOK\r\n"}, {"ATS7?", value_reply("030")}};
  {
    HeadlessRun& run = start(replies);
    echo_off = false;
    const double began = run.now_ms();
    EXPECT_EQ(query_s_register("ATS7?"), 30);
    EXPECT_EQ(lines_, (std::vector<std::string>{"ATE0", "ATS7?", "ATE1"}));
    EXPECT_FALSE(echo_off);
    // Each switch: the four characters, the CR, then 1000 ms; the switch's "OK" is gone.
    EXPECT_GE(run.now_ms() - began, 2 * (4 * 81 + 1 + 1000) + kSendAts2Ms + 1);
    // Nothing of the echo switches' replies or of the query's reply is left in the receive text.
    EXPECT_EQ(rxq_text_length(), 0);
    stop();
  }
  // Second pass: with echo already off, only the query line goes out.
  start(replies);
  echo_off = true;
  EXPECT_EQ(query_s_register("ATS7?"), 30);
  EXPECT_EQ(lines_, std::vector<std::string>{"ATS7?"});
  EXPECT_TRUE(echo_off);
}

// The program looks at the keyboard through the BIOS before its next prompt, which abandons the
// second half of an extended key that ended the listing.
TEST_F(QueryTest, AnExtendedKeyEndingTheListingAnswersNoLaterPrompt) {
  for (const char* key : {"Up", "Space"}) {
    SCOPED_TRACE(key);
    start({}, std::string(key) + " x");
    echo_off = true;
    show_s_registers();
    // With Up, the listing took only the first byte; had the second byte stayed queued, getch
    // would return it instead of 'x'.
    flush_keyboard();
    EXPECT_EQ(getch(), 'x');
    stop();
  }
}

std::vector<std::string> all_queries() {
  std::vector<std::string> out;
  // One "ATSn?" line per register, with n counting from 0, in the order the listing sends them.
  for (int n = 0; n < kSRegisterCount; ++n) out.push_back("ATS" + std::to_string(n) + "?");
  return out;
}

TEST_F(QueryTest, ListingSendsEchoOffOnceAndEchoOnOnlyWhenItWasOn) {
  for (bool was_off : {false, true}) {
    SCOPED_TRACE(was_off ? "echo off before" : "echo on before");
    // The modem has no replies, so every query times out; "x" answers the listing's key prompt.
    start({}, "x");
    echo_off = was_off;
    show_s_registers();
    // ATE0 is expected even when echo was already off, unlike the single query above.
    std::vector<std::string> expected = {"ATE0"};
    for (const std::string& query : all_queries()) expected.push_back(query);
    if (!was_off) expected.push_back("ATE1");
    EXPECT_EQ(lines_, expected);
    EXPECT_EQ(echo_off, was_off);
    stop();
  }
}

TEST_F(QueryTest, ListingShowsEachValueRightAlignedInTheRedWindow) {
  std::map<std::string, std::string> replies;
  const char* const digits[kSRegisterCount] = {"000", "000", "043", "013", "010", "008",
                                               "002", "050", "002", "006", "014", "095",
                                               "050", "000", "170", "000", "000", "255"};
  for (int n = 0; n < kSRegisterCount; ++n)
    replies["ATS" + std::to_string(n) + "?"] = value_reply(digits[n]);
  HeadlessRun& run = start(replies);
  // Running until the script runs out leaves the window on screen while it is being read.
  EXPECT_EQ(run.run_until_end(show_s_registers).reason,
            platform::RunEnded::Reason::kScriptExhausted);

  const char* const rows[] = {
      "Answer on Ring      Register  0 =   0", "Ring Count          Register  1 =   0",
      "Escape Character    Register  2 =  43", "Carriage Return     Register  3 =  13",
      "Line Feed Char      Register  4 =  10", "Backspace Char      Register  5 =   8",
      "Wait For Dial Tone  Register  6 =   2", "Wait For Carrier    Register  7 =  50",
      "Pause for Comma     Register  8 =   2", "Carrier Detect Time Register  9 =   6",
      "Carrier Loss/Hangup Register 10 =  14", "Touch Tone Timing   Register 11 =  95",
      "Escape Guard Time   Register 12 =  50", "Bit Mapped #1       Register 13 =   0",
      "Bit Mapped #2       Register 14 = 170", "Bit Mapped #3       Register 15 =   0",
      "Self Test           Register 16 =   0", "Bit Mapped #4       Register 17 = 255",
      "      PRESS ANY KEY TO CONTINUE",
  };
  // The frame spans columns 40 to 79 and rows 2 to 22; on every row its inside, columns 41 to 78,
  // must carry attribute 0x4F.
  EXPECT_EQ(run.text(40, 79, 2), "╒[ S - Register Values ]" + repeat("═", 15) + "╕");
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(run.text(40, 79, 3 + i), "│" + padded(rows[i], 38) + "│") << "row " << 3 + i;
    for (int x = 41; x <= 78; ++x) EXPECT_EQ(run.attr(x, 3 + i), 0x4F) << x << "," << 3 + i;
  }
  EXPECT_EQ(run.text(40, 79, 22), "└" + repeat("─", 38) + "┘");
  // The columns on either side of the top border stay blank.
  EXPECT_EQ(run.text(39, 39, 2), " ");
  EXPECT_EQ(run.text(80, 80, 2), " ");
  // Each reply is stored as a number, so "043" becomes 43 and "255" stays 255.
  for (int n = 0; n < kSRegisterCount; ++n) EXPECT_EQ(s_register_values[n], std::atoi(digits[n]));
}

TEST_F(QueryTest, ASilentModemListsEighteenZerosAfterAFullWaitEach) {
  // The named machine's modem never answers, so every query runs the full wait.
  HeadlessRun run(Machine{"dead-modem"}, "x");
  program_state.last_setup_port = 1;
  port_open(2400, 1);
  echo_off = true;
  const double began = run.now_ms();
  show_s_registers();
  // "ATE0", then each query: its characters, the CR and the full wait.
  double expected = 4 * 81 + 1 + 1000;
  // For ATS2? this adds 5*81 + 1 + 1499 = 1905 ms; a two-digit register such as ATS10? adds 6*81 +
  // 1 + 1499 = 1986 ms.
  for (const std::string& query : all_queries())
    expected += static_cast<double>(query.size()) * 81 + 1 + kReplyWaitMs;
  // The look for the key may add a millisecond.
  EXPECT_GE(run.now_ms() - began, expected);
  EXPECT_LE(run.now_ms() - began, expected + 1);
  for (int n = 0; n < kSRegisterCount; ++n) EXPECT_EQ(s_register_values[n], 0) << n;
  // Row 15 holds register 12, the thirteenth row of the window's inside, which starts on row 3.
  EXPECT_EQ(run.text(41, 78, 15), "Escape Guard Time   Register 12 =   0 ");
  port_close();
}

TEST_F(QueryTest, TheModemOfTheDefaultMachineAnswersEveryQuery) {
  HeadlessRun run(Machine{"default"}, "x");
  program_state.last_setup_port = 1;
  port_open(2400, 1);
  show_s_registers();
  // The default machine's own values; they differ from the scripted ones above at registers 7, 14
  // and 17.
  const std::int16_t factory[kSRegisterCount] = {0, 0,  43, 13, 10, 8,   2, 30, 2,
                                                 6, 14, 95, 50, 0,  168, 0, 0,  0};
  for (int n = 0; n < kSRegisterCount; ++n) EXPECT_EQ(s_register_values[n], factory[n]) << n;
  EXPECT_FALSE(echo_off);
  // The echo is back on: a command comes back as typed.
  rxq_reset(kRxQueueSize);
  modem_send_command("AT");
  // One second of simulated time lets the whole reply arrive.
  delay(1000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx_queue.buffer), rxq_text_length()),
            "AT\r\r\nOK\r\n");
  port_close();
}

}  // namespace
