/*
 * Tests the port hardware check, the modem tests of the Setup dialog and the dialog itself. The
 * register cases run on RecordingHardware: each case sets the register values it needs, and the
 * log of port reads and writes is compared. The modem and dialog cases run on named simulated
 * machines. Keys are scripted for each run. A run that ends with its script exhausted shows the
 * window still waiting for the next key, while a call that returns shows what it leaves behind.
 * SetupTest restores the program records before each test, and loops call start_afresh again
 * because every Setup changes the shared program state.
 */
#include "diagnostics/setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/modem_command.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::centred;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::padded;
using testing_support::PortAccess;
using testing_support::RecordingHardware;
using testing_support::repeat;

// COM1's base address; the register constants below are offsets from it, while kPicMask is the
// interrupt controller's mask port.
constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kLsr = kCom1 + 5;
constexpr std::uint16_t kLcr = kCom1 + 3;
constexpr std::uint16_t kMcr = kCom1 + 4;
constexpr std::uint16_t kMsr = kCom1 + 6;
constexpr std::uint16_t kIir = kCom1 + 2;
constexpr std::uint16_t kIer = kCom1 + 1;
constexpr std::uint16_t kPicMask = 0x21;

// What the diagnosis windows say, line by line.
const std::vector<std::string> kLsrDiagnosis = {"Line Status register readings show",
                                                "that the Tx Holding Register THE",
                                                "or the Tx Shift Register TSE is not",
                                                "resetting properly. UART is suspect",
                                                "or connections to the UART from the",
                                                "computer.",
                                                "",
                                                "   PRESS ANY KEY TO CONTINUE"};
// The lines are kept word for word, trailing blanks included, because expect_diagnosis compares
// whole padded rows.
const std::vector<std::string> kLcrDiagnosis = {
    "Line Control register readings show", "show that the word length selected",
    "incorrect. WS1 and WS0 should both",  "be on indicating that 8 bit words ",
    "are to be used. The UART is ",        "defective or communications",
    "to the UART are suspect. ",           "   PRESS ANY KEY TO CONTINUE"};
const std::vector<std::string> kMcrDiagnosis = {"Modem Control register readings",
                                                "show that either DTR,RTS or OT2 ",
                                                "signals are not set properly.",
                                                "DTR & RTS are essential. OT2 is ",
                                                "essential for interrupts. UART is",
                                                "suspect or connections to the UART",
                                                "from the computer",
                                                "   PRESS ANY KEY TO CONTINUE"};
const std::vector<std::string> kMsrDiagnosis = {
    "Modem Status Register readings show", "that there is no status coming back",
    "from the modem to the UART. Neither", "RTS/CTS or DTR/DSR Pairs are active",
    "Your external cable may be wired",    "wrong, or if this is an external",
    "modem, check that the cable is",      "plugged in.",
    "   PRESS ANY KEY TO CONTINUE"};
const std::vector<std::string> kIirDiagnosis = {"Interrupt ID register readings show",
                                                "that an interrupt is pending when",
                                                "none should be. UART is suspect or",
                                                "connections to the UART from the",
                                                "computer.",
                                                "",
                                                "",
                                                "   PRESS ANY KEY TO CONTINUE"};
const std::vector<std::string> kIerDiagnosis = {"Interrupt Enable register readings",
                                                "show that ERI Enable Receiver ints ",
                                                "is not set properly. Suspect UART ",
                                                "or connections to the UART from the",
                                                "computer.",
                                                "",
                                                "",
                                                "   PRESS ANY KEY TO CONTINUE"};
const std::vector<std::string> kIrq4Diagnosis = {"8259 Interrupt Controller has not",
                                                 "responded to setting the IRQ4 line.",
                                                 "This problem is on the system board",
                                                 "of your computer. Run your computer",
                                                 "diagnostics program to locate",
                                                 "the error.",
                                                 "",
                                                 "   PRESS ANY KEY TO CONTINUE"};

// Used for every IRQ but 4, whose text breaks its last two lines differently.
std::vector<std::string> irq_diagnosis(int irq) {
  return {"8259 Interrupt Controller has not",
          "responded to setting the IRQ" + std::to_string(irq) + " line.",
          "This problem is on the system board",
          "of your computer. Run your computer",
          "diagnostics program to locate the",
          "error",
          "",
          "   PRESS ANY KEY TO CONTINUE"};
}

// The diagnosis window at (40,10)-(77,20) holds exactly these lines.
void expect_diagnosis(const HeadlessRun& run, const std::vector<std::string>& lines) {
  // The title bar is 38 columns wide: a corner, the 15-column title, 21 fill characters and a
  // corner.
  EXPECT_EQ(run.text(40, 77, 10), "╒[ Diagnostics ]" + repeat("═", 21) + "╕");
  for (int i = 0; i < 9; ++i) {
    // Lines past the end of the list are compared as blank, so a shorter diagnosis must leave the
    // rest of the nine rows empty.
    const std::string line = i < static_cast<int>(lines.size()) ? lines[i] : "";
    EXPECT_EQ(run.text(40, 77, 11 + i), "│" + padded(line, 36) + "│") << "line " << i;
    // ASSERT stops this helper at the first wrong attribute instead of reporting up to 36 failures
    // per row.
    for (int x = 41; x <= 76; ++x) ASSERT_EQ(run.attr(x, 11 + i), 0x4F) << x << "," << 11 + i;
  }
  EXPECT_EQ(run.text(40, 77, 20), "└" + repeat("─", 36) + "┘");
}

// A port whose registers all read as an open port's should.
void set_sound_registers(RecordingHardware& hardware) {
  // Each test starts from these values and changes only the registers whose checks it wants to
  // fail.
  hardware.set_value(kLsr, 0x60);
  hardware.set_value(kLcr, 0x03);
  hardware.set_value(kMcr, 0x0B);
  hardware.set_value(kMsr, 0x30);
  hardware.set_value(kIir, 0x01);
  hardware.set_value(kIer, 0x01);
  hardware.set_value(kPicMask, 0xEF);  // IRQ 4 enabled
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override { start_afresh(); }

  // The records as at program start, for each run of a test, with what start-up and the main
  // screen set before a Setup.
  static void start_afresh() {
    // The records as at start-up, then the generic modem profile and COM1 as the UART base.
    testing_support::reset_program_records_after_start_up();
    load_generic_profile();
    uart_base = kCom1;
  }
};

// --- the register checks ---

using RegisterChecks = SetupTest;

TEST_F(RegisterChecks, ReadEachRegisterExactlyOnceInOrderWhateverFails) {
  // Nine accesses: five reads, a read and a write of LCR (the write is the entry marked true),
  // then IER and the mask. The list is the same whether registers pass or fail, so a failing check
  // neither skips nor repeats another check's accesses.
  const std::vector<PortAccess> expected_reads = {
      {false, kLsr, 0}, {false, kLcr, 0}, {false, kMcr, 0}, {false, kMsr, 0},    {false, kIir, 0},
      {false, kLcr, 0}, {true, kLcr, 0},  {false, kIer, 0}, {false, kPicMask, 0}};
  struct Case {
    const char* name;
    bool sound;
    std::int16_t mode;
    const char* keys;  // one for each window
    std::int16_t result;
  };
  // Reporting needs one key for the "Hardware tests OK" window when every check passes, and seven
  // when all fail, one per failing check. Quiet mode takes no key and returns -1 on any failure.
  const Case cases[] = {
      {"sound, quiet", true, kCheckQuiet, "", 0},
      {"sound, reporting", true, kCheckReporting, "x", 0},
      {"all failing, quiet", false, kCheckQuiet, "", -1},
      {"all failing, reporting", false, kCheckReporting, "a b c d e f g", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHardware hardware;
    HeadlessRun run(c.keys, &hardware);
    program_state.port_number = 1;
    if (c.sound) {
      set_sound_registers(hardware);
    } else {
      hardware.set_value(kLsr, 0x61);
      hardware.set_value(kLcr, 0x07);
      hardware.set_value(kMcr, 0x03);
      hardware.set_value(kMsr, 0xC0);
      hardware.set_value(kIir, 0xC1);
      hardware.set_value(kIer, 0x00);
      hardware.set_value(kPicMask, 0x10);
    }
    EXPECT_EQ(check_port_hardware(c.mode), c.result);
    // script_done shows that each window consumed exactly one key.
    EXPECT_TRUE(run.console().script_done());
    std::vector<PortAccess> accesses = hardware.accesses();
    for (PortAccess& access : accesses) access.value = 0;  // the order, not the values
    EXPECT_EQ(accesses, expected_reads);
  }
}

TEST_F(RegisterChecks, EachRegisterPassesOnlyInItsExpectedState) {
  struct Case {
    std::uint16_t port;
    std::uint8_t value;
    std::int16_t result;
  };
  // Of its cases only LSR 0x60 passes, so one extra or one missing bit fails it. MSR passes with
  // 0x10 or 0x20 alone and fails with neither bit, even when other bits are set, as in 0xCF.
  const Case cases[] = {
      {kLsr, 0x60, 0},  {kLsr, 0x61, -1}, {kLsr, 0x20, -1}, {kLsr, 0x62, -1},
      {kLcr, 0x83, -1}, {kLcr, 0x07, -1}, {kMcr, 0x0F, -1}, {kMcr, 0x1B, -1},
      {kMsr, 0x10, 0},  {kMsr, 0x20, 0},  {kMsr, 0xCF, -1}, {kMsr, 0x00, -1},
      {kIir, 0xC1, -1}, {kIir, 0x04, -1}, {kIer, 0x03, -1}, {kIer, 0x00, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.port << " = " << int{c.value});
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    program_state.port_number = 1;
    set_sound_registers(hardware);
    // One register of an otherwise sound port is overridden, so the result reflects just that
    // check.
    hardware.set_value(c.port, c.value);
    EXPECT_EQ(check_port_hardware(kCheckQuiet), c.result);
  }
}

TEST_F(RegisterChecks, QuietModeDrawsNothingAndNeverWaits) {
  RecordingHardware hardware;  // every register reads 0xFF: nearly every check fails
  HeadlessRun run("", &hardware);
  program_state.port_number = 1;
  // A window and a cursor position are set so the test can see that quiet mode leaves both as it
  // found them.
  window(5, 5, 30, 12);
  gotoxy(3, 4);
  std::vector<std::string> before;
  for (int y = 1; y <= 25; ++y) before.push_back(run.row(y));
  const double start = run.now_ms();

  EXPECT_EQ(check_port_hardware(kCheckQuiet), -1);

  for (int y = 1; y <= 25; ++y) EXPECT_EQ(run.row(y), before[y - 1]) << y;
  // Equal times show that no pause or key wait happened.
  EXPECT_EQ(run.now_ms(), start);
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 4);
}

TEST_F(RegisterChecks, ReportingShowsOneWindowPerFailureInCheckOrderEachWaitingForAKey) {
  // Three failing registers and a masked IRQ: four windows, four keys.
  const std::vector<std::string>* const windows[] = {&kLsrDiagnosis, &kMcrDiagnosis, &kIerDiagnosis,
                                                     &kIrq4Diagnosis};
  // With `shown` keys, the first `shown` windows are answered and the run stops on the next one,
  // so each pass sees the next window in check order: LSR, MCR, IER, then the IRQ 4 mask.
  const std::string keys[] = {"", "a", "a b", "a b c"};
  for (int shown = 0; shown < 4; ++shown) {
    SCOPED_TRACE(shown);
    RecordingHardware hardware;
    HeadlessRun run(keys[shown], &hardware);
    program_state.port_number = 1;
    set_sound_registers(hardware);
    // 0x61, 0x0F and 0x05 fail the LSR, MCR and IER checks, and a mask of 0xFF masks IRQ 4.
    hardware.set_value(kLsr, 0x61);
    hardware.set_value(kMcr, 0x0F);
    hardware.set_value(kIer, 0x05);
    hardware.set_value(kPicMask, 0xFF);
    EXPECT_EQ(run.run_until_end([] { check_port_hardware(kCheckReporting); }).reason,
              RunEnded::Reason::kScriptExhausted);
    expect_diagnosis(run, *windows[shown]);
  }
  // Four keys answer all four windows, so the call returns.
  RecordingHardware hardware;
  HeadlessRun run("a b c d", &hardware);
  program_state.port_number = 1;
  set_sound_registers(hardware);
  hardware.set_value(kLsr, 0x61);
  hardware.set_value(kMcr, 0x0F);
  hardware.set_value(kIer, 0x05);
  hardware.set_value(kPicMask, 0xFF);
  EXPECT_EQ(check_port_hardware(kCheckReporting), -1);
  EXPECT_TRUE(run.console().script_done());
  // The window is left for the caller to put the screen back; its inside is current.
  expect_diagnosis(run, kIrq4Diagnosis);
}

TEST_F(RegisterChecks, TheOtherRegistersExplainThemselvesInTheirOwnWords) {
  struct Case {
    std::uint16_t port;
    std::uint8_t value;
    const std::vector<std::string>* lines;
  };
  const Case cases[] = {
      {kLcr, 0x07, &kLcrDiagnosis}, {kMsr, 0x00, &kMsrDiagnosis}, {kIir, 0xC1, &kIirDiagnosis}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    program_state.port_number = 1;
    set_sound_registers(hardware);
    hardware.set_value(c.port, c.value);
    EXPECT_EQ(run.run_until_end([] { check_port_hardware(kCheckReporting); }).reason,
              RunEnded::Reason::kScriptExhausted);
    expect_diagnosis(run, *c.lines);
  }
}

TEST_F(RegisterChecks, TheIrqCheckLooksAtTheLineOfThePort) {
  struct Case {
    std::int16_t port;
    int irq;  // -1: no IRQ check for this port number
  };
  // Ports 1 and 3 use IRQ 4, ports 2 and 4 IRQ 3, ports 5 and 6 IRQ 7, and ports 7 and 8 IRQ 5.
  // Ports 0 and 9 get no IRQ check, so even a fully masked controller passes for them.
  const Case cases[] = {{1, 4}, {2, 3}, {3, 4}, {4, 3},  {5, 7},
                        {6, 7}, {7, 5}, {8, 5}, {0, -1}, {9, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    {
      // Only the port's own line masked.
      RecordingHardware hardware;
      HeadlessRun run("", &hardware);
      program_state.port_number = c.port;
      set_sound_registers(hardware);
      // For port 2, 1u << 3 is 0x08: only its own line is masked, which must fail. For a port
      // without a check, 0xFF masks every line and must still pass.
      hardware.set_value(kPicMask, c.irq < 0 ? 0xFF : static_cast<std::uint8_t>(1u << c.irq));
      if (c.irq < 0) {
        EXPECT_EQ(check_port_hardware(kCheckQuiet), 0);
        // continue also skips the second block, whose shift needs an IRQ number of 0 or more.
        continue;
      }
      EXPECT_EQ(check_port_hardware(kCheckQuiet), -1);
      EXPECT_EQ(run.run_until_end([] { check_port_hardware(kCheckReporting); }).reason,
                RunEnded::Reason::kScriptExhausted);
      expect_diagnosis(run, c.irq == 4 ? kIrq4Diagnosis : irq_diagnosis(c.irq));
    }
    {
      // Every line masked but the port's own.
      RecordingHardware hardware;
      HeadlessRun run("", &hardware);
      program_state.port_number = c.port;
      set_sound_registers(hardware);
      // For port 2 this is 0xF7: every other line is masked and its own is open, which must pass.
      hardware.set_value(kPicMask, static_cast<std::uint8_t>(~(1u << c.irq)));
      EXPECT_EQ(check_port_hardware(kCheckQuiet), 0);
    }
  }
}

TEST_F(RegisterChecks, AllPassingReportsHardwareTestsOkAndWaitsForOneKey) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  program_state.port_number = 1;
  set_sound_registers(hardware);
  EXPECT_EQ(run.run_until_end([] { check_port_hardware(kCheckReporting); }).reason,
            RunEnded::Reason::kScriptExhausted);
  // This window is narrower than a diagnosis window: columns 40 to 66, rows 10 to 14.
  EXPECT_EQ(run.text(40, 66, 10), "╒[ Diagnostics ]" + repeat("═", 10) + "╕");
  EXPECT_EQ(run.text(40, 66, 11), "│    Hardware tests OK    │");
  EXPECT_EQ(run.text(40, 66, 12), "│Press any key to continue│");
  EXPECT_EQ(run.text(40, 66, 13), "│                         │");
  EXPECT_EQ(run.text(40, 66, 14), "└" + repeat("─", 25) + "┘");
  EXPECT_EQ(run.attr(45, 11), 0x4F);

  // The first call was left waiting; a fresh call given one key returns 0 and consumes that key.
  run.keys("x");
  EXPECT_EQ(check_port_hardware(kCheckReporting), 0);
  EXPECT_TRUE(run.console().script_done());
}

TEST_F(RegisterChecks, KeysTypedBeforeAWindowIsDrawnAnswerNone) {
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "Hardware tests OK" : "a diagnosis");
    {
      RecordingHardware hardware;
      // A key with a zero delay arrives before the window is drawn, and the check discards it, so
      // the run is still waiting when the script ends.
      HeadlessRun run("wait:0 a", &hardware);  // typed ahead: discarded
      program_state.port_number = 1;
      set_sound_registers(hardware);
      if (!sound) hardware.set_value(kLsr, 0x61);
      EXPECT_EQ(run.run_until_end([] { check_port_hardware(kCheckReporting); }).reason,
                RunEnded::Reason::kScriptExhausted);
    }
    RecordingHardware hardware;
    // The second key arrives after the discard and answers the window, so the call returns.
    HeadlessRun run("wait:0 a b", &hardware);
    program_state.port_number = 1;
    set_sound_registers(hardware);
    if (!sound) hardware.set_value(kLsr, 0x61);
    EXPECT_EQ(check_port_hardware(kCheckReporting), sound ? 0 : -1);
    EXPECT_TRUE(run.console().script_done());
  }
}

// --- the modem tests ---

// The modem's answer `after_ms` from now, stored as the receive interrupt stores it.
void reply_after(HeadlessRun& run, unsigned after_ms, const std::string& text) {
  // The callback appends the text at write_index once simulated time reaches after_ms, so a reply
  // can arrive while the code under test is waiting.
  run.runtime().scheduler().schedule_after(after_ms * platform::kNanosPerMs, [text] {
    for (char c : text) rx_queue.buffer[rx_queue.write_index++] = static_cast<std::uint8_t>(c);
  });
}

void use_work_area() {
  // Rows 4 to 24 form the work area, so window row 1 is screen row 4 in the run.row() checks
  // below.
  window(1, 4, 80, 24);
  gotoxy(1, 1);
}

// The modem on COM1 of `machine`, its port opened as the Setup dialog opens it.
void open_com1(std::uint16_t speed = 300) {
  program_state.port_number = 1;
  program_state.speed = speed;
  port_open(speed, 1);
  use_work_area();
}

using ModemTests = SetupTest;

TEST_F(ModemTests, ReplySearchCoversTheTextSinceTheResetAndNeverPassesTheBuffer) {
  HeadlessRun run;
  rxq_reset(kRxQueueSize);
  // The 15 bytes are the 14 characters and their terminating zero.
  std::memcpy(rx_queue.buffer, "ATI0\r240\r\nOK\r\n", 15);
  rx_queue.write_index = 15;
  // Flushing empties the queue, but the search still covers the bytes received since the last
  // reset.
  rxq_flush();  // taken out, but still in the text
  EXPECT_TRUE(modem_reply_contains("OK"));
  EXPECT_TRUE(modem_reply_contains("240"));
  // The search is case-sensitive.
  EXPECT_FALSE(modem_reply_contains("ok"));
  EXPECT_FALSE(modem_reply_contains("ERROR"));

  rx_queue.buffer[4] = 0;  // a zero byte received ends the text
  EXPECT_FALSE(modem_reply_contains("OK"));
  EXPECT_TRUE(modem_reply_contains("ATI0"));

  // Without a zero byte the search runs to the end of the buffer and no further: "KO" is found
  // only once the last byte is 'O', and "KOK" would need a byte past the end.
  std::memset(rx_queue.buffer, 'K', kRxQueueSize);  // no zero byte anywhere
  rx_queue.buffer[0] = 'O';
  EXPECT_TRUE(modem_reply_contains("OK"));
  EXPECT_FALSE(modem_reply_contains("KO"));
  rx_queue.buffer[kRxQueueSize - 1] = 'O';
  EXPECT_TRUE(modem_reply_contains("KO"));
  EXPECT_FALSE(modem_reply_contains("KOK"));

  // After a reset there is no text to search.
  rxq_reset(kRxQueueSize);
  EXPECT_FALSE(modem_reply_contains("O"));
}

TEST_F(ModemTests, IdentificationTakesTheFirstSpeedFoundInTheReply) {
  const std::string kCourier = "Courier HST / V.32 /Dual Standard";
  const std::string kHayes = "Hayes 2400 T0 set Compatible";
  const std::string kGeneric = "Generic Compatible";
  struct Case {
    const char* reply;
    std::int16_t last_setup_port;  // the port is 1
    const char* message;
    std::int16_t modem_2400_flag;
    const std::string& profile;  // Hayes before the identification
    std::int16_t last_setup_port_after;
  };
  // Speeds are tried in a fixed order, not by their position in the reply: "9612" reads as 1200
  // and "144 96" as 9600, so 12 and 24 come before 96, and 96 before 144. A 9600 or 14400 reply
  // loads the Courier profile and sets last_setup_port to 1. Otherwise the profile is kept when
  // the port is the same and replaced by Generic when it differs, and only 2400 clears
  // modem_2400_flag.
  const Case cases[] = {
      {"\r\n240\r\n\r\nOK\r\n", 1, "Modem ID reports a 2400 bps Modem installed", 0, kHayes, 1},
      {"\r\n240\r\n", 2, "Modem ID reports a 2400 bps Modem installed", 0, kGeneric, 2},
      {"\r\n120\r\n", 1, "Modem ID reports a 1200 bps Modem installed", -1, kHayes, 1},
      {"\r\n9600\r\n", 2, "Modem reports a 9600 bps Modem installed", -1, kCourier, 1},
      {"\r\n14400\r\n", 0, "Modem reports a 9600 /1440 bps Modem installed", -1, kCourier, 1},
      {"9612", 1, "Modem ID reports a 1200 bps Modem installed", -1, kHayes, 1},
      {"96 24", 1, "Modem ID reports a 2400 bps Modem installed", 0, kHayes, 1},
      {"144 96", 1, "Modem reports a 9600 bps Modem installed", -1, kCourier, 1},
      {"\r\nERROR\r\n", 1, "No Modem ID received...using Generic driver", -1, kHayes, 1},
      {"", 3, "No Modem ID received...using Generic driver", -1, kGeneric, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    RecordingHardware hardware;
    hardware.set_value(kLsr, 0x60);
    HeadlessRun run("", &hardware);
    use_work_area();
    load_hayes_profile();
    program_state.port_number = 1;
    program_state.last_setup_port = c.last_setup_port;
    program_state.modem_2400_flag = 0;
    std::memcpy(rx_queue.buffer, "stale OK 24", 11);  // what came before is not looked at
    // The reply arrives 1000 ms later, while identify_modem is waiting for it.
    reply_after(run, 1000, c.reply);

    identify_modem();

    EXPECT_EQ(run.row(4), centred(c.message));
    // Identifying messages start with "Modem"; the fallback starts with "No", and only the
    // fallback prints the reset line below it.
    const bool identified = c.message[0] == 'M';
    EXPECT_EQ(run.row(5), identified ? padded("", 80) : centred("Software Reset Initiated"));
    EXPECT_EQ(program_state.modem_2400_flag, c.modem_2400_flag);
    EXPECT_EQ(modem_profile.name, c.profile);
    EXPECT_EQ(program_state.last_setup_port, c.last_setup_port_after);
    // A carriage return, then "ATI0" and its own.
    EXPECT_EQ(hardware.values_written_to(kCom1),
              (std::vector<std::uint8_t>{13, 'A', 'T', 'I', '0', 13}));
  }
}

TEST_F(ModemTests, CommandModeAndSoftwareResetReportWhatTheModemDid) {
  struct Case {
    const char* machine;
    std::int16_t command_mode;
    std::vector<std::string> command_mode_lines;
    std::int16_t software_reset;
    int attempts;  // messages written before an "OK" came
  };
  // late-modem answers after two reset attempts; dead-modem never answers, so its reset returns -1
  // after three attempt lines.
  const Case cases[] = {
      {"default", 0, {"Modem Microprocessor Command Bus Active"}, 0, 0},
      {"late-modem",
       -1,
       {"Modem Microprocessor Command Mode Not Detected", "Software Reset Initiated"},
       0,
       2},
      {"dead-modem",
       -1,
       {"Modem Microprocessor Command Mode Not Detected", "Software Reset Initiated"},
       -1,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    HeadlessRun run(Machine{c.machine});
    open_com1();
    EXPECT_EQ(test_command_mode(), c.command_mode);
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string expected =
          i < c.command_mode_lines.size() ? centred(c.command_mode_lines[i]) : padded("", 80);
      EXPECT_EQ(run.row(4 + static_cast<int>(i)), expected);
    }

    // Clearing the work area lets the reset's attempt lines be checked on rows 4 to 6 without the
    // command-mode lines.
    use_work_area();
    clrscr();
    EXPECT_EQ(software_reset_modem(), c.software_reset);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const std::string expected =
          attempt <= c.attempts
              ? padded("          No Response...resetting Modem Microprocessor ...attempt #" +
                           std::to_string(attempt),
                       80)
              : padded("", 80);
      EXPECT_EQ(run.row(3 + attempt), expected);
    }
  }
}

TEST_F(ModemTests, SetupStringIsJudgedByItsOwnAnswer) {
  struct Case {
    const char* machine;
    std::int16_t result;
    std::vector<std::string> lines;  // after the identification's line
  };
  const Case cases[] = {
      {"default", 0, {"Modem Microprocessor Accepts Setup Commands"}},
      {"noid-modem",
       0,
       {"Software Reset Initiated", "Modem Microprocessor Accepts Setup Commands"}},
      // The identification's "OK" does not count for a setup string the modem refused.
      {"reject-setup", -1, {"", "Modem Microprocessor Did Not Accept Setup Commands"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    HeadlessRun run(Machine{c.machine});
    open_com1();
    EXPECT_EQ(test_setup_commands(), c.result);
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(run.row(5 + static_cast<int>(i)),
                c.lines[i].empty() ? padded("", 80) : centred(c.lines[i]));
  }
}

TEST_F(ModemTests, TheVerdictSetsTheMicroFlag) {
  struct Case {
    const char* machine;
    std::int16_t micro_flag;
    const char* verdict;
    int bells;
  };
  const Case cases[] = {
      {"default", kMicroOn, "Modem Microprocessor ON-LINE", 0},
      {"reject-setup", kMicroOn, "Modem Microprocessor ON-LINE", 0},
      {"dead-modem", kMicroOff, "WARNING...This unit does not have a Compatible Modem attached", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    HeadlessRun run(Machine{c.machine});
    open_com1();
    // Starting from the opposite flag means a case cannot pass unless the verdict sets the flag.
    program_state.micro_flag = c.micro_flag == kMicroOn ? kMicroOff : kMicroOn;
    test_modem_microprocessor();
    EXPECT_EQ(program_state.micro_flag, c.micro_flag);
    EXPECT_EQ(run.console().bells(), c.bells);
    // Row 4 stays blank above the heading.
    EXPECT_EQ(run.row(4), padded("", 80));
    EXPECT_EQ(run.row(5), centred("Testing Modem Microprocessor"));
    EXPECT_EQ(run.row(6), centred("----------------------------"));
    // The verdict stands on its own line, with the cursor on the line below it.
    EXPECT_EQ(run.row(wherey() + 3 - 1), centred(c.verdict));
    EXPECT_EQ(wherex(), 1);
  }
}

// --- the Setup dialog ---

constexpr char kUartOnlyOnCom2[] = "Down Enter Enter Down Enter";
// A first Setup of COM2 that tests the UART only: the key after "Press any key to continue"
// and the one for the "Hardware tests OK" window.
constexpr char kFirstSetupOfCom2[] = "Down Enter Enter Down Enter x y";

// The inside of the first row of the "Hardware tests OK" window, columns 41 to 65.
bool sees_hardware_tests_ok(const HeadlessRun& run) {
  return run.text(41, 65, 11) == "    Hardware tests OK    ";
}

using SetupDialog = SetupTest;

TEST_F(SetupDialog, OptionWindowMovesWithWrapAroundAndIgnoresOtherKeys) {
  // The highlight covers only the entry's own characters; the rest of the 37-column row keeps the
  // other attribute.
  const std::string entries[] = {" Test Modem / Port 1 to 300 BPS   ",
                                 " Test the UART Hardware Only       ",
                                 " Don't set up modem, return to Menu "};
  struct Case {
    const char* keys;
    int selected;
  };
  // Up from the first entry wraps to the third, and a third Down wraps back to the first; Esc,
  // Left, Right and a letter leave the selection where it is.
  const Case cases[] = {{"", 1},      {"Up", 3},  {"Down", 2},       {"Down Down Down", 1},
                        {"Up Up", 2}, {"Esc", 1}, {"Down Esc x", 2}, {"Up Down Left Right", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    start_afresh();
    // The two Enters pick the first port and speed, which reaches the option window; each run ends
    // waiting in it.
    HeadlessRun run(Machine{"default"}, std::string("Enter Enter ") + c.keys);
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(21, 59, 12), "╒[  Select an Option  ]" + repeat("═", 15) + "╕");
    EXPECT_EQ(run.text(21, 59, 16), "└" + repeat("─", 37) + "┘");
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(run.text(21, 59, 12 + row), "│" + padded(entries[row - 1], 37) + "│");
      const int length = static_cast<int>(entries[row - 1].size());
      for (int x = 22; x <= 58; ++x) {
        // 0x70 marks the selected entry's characters; 0x1F covers the other entries and all
        // padding.
        const int expected = x < 22 + length && row == c.selected ? 0x70 : 0x1F;
        ASSERT_EQ(run.attr(x, 12 + row), expected) << x << "," << row;
      }
    }
    // The cursor's row inside the window follows the selection.
    EXPECT_EQ(wherey(), c.selected);
    // The micro flag reads off even though no option was taken.
    EXPECT_EQ(program_state.micro_flag, kMicroOff);
  }
}

TEST_F(SetupDialog, ReturnToMenuLeavesTheOpenPortAsItWas) {
  HeadlessRun run(Machine{"default"}, kFirstSetupOfCom2);
  EXPECT_EQ(run_setup(), 0);
  // A Setup of COM1 at 1200 that then takes "return to Menu".
  run.keys("Enter Down Enter Up Enter");  // COM1 at 1200, then the third option

  EXPECT_EQ(run_setup(), -1);

  // Port and speed take the new choices, but last_setup_port still names COM2, and COM2's
  // registers and its unmasked line stay as the first Setup left them.
  EXPECT_EQ(program_state.micro_flag, kMicroOff);
  EXPECT_EQ(program_state.port_number, 1);
  EXPECT_EQ(program_state.speed, 1200);
  EXPECT_EQ(program_state.last_setup_port, 2);
  EXPECT_EQ(program_state.port_set_up, 1);
  EXPECT_EQ(inportb(0x2F8 + 4), 0x0B);  // COM2 still has DTR, RTS and OUT2
  EXPECT_EQ(inportb(0x2F8 + 1), 0x01);  // and its receive interrupt
  // Bit 3 of the mask, IRQ 3, which the IRQ cases above tie to port 2, stays clear.
  EXPECT_EQ((inportb(0x21) & 0x08), 0);
  // Nothing is put back: the option window stays, and so does the hidden cursor.
  EXPECT_EQ(run.text(22, 58, 15), padded(" Don't set up modem, return to Menu ", 37));
  EXPECT_EQ(bios_read_cursor_shape().start, 0x20);
}

TEST_F(SetupDialog, NoComPortEndsTheDialogAtOnce) {
  HeadlessRun run(Machine{"bare"});
  program_state.micro_flag = kMicroOn;
  // A machine without COM ports returns 18 at once, clears the micro flag and sets up no port.
  EXPECT_EQ(run_setup(), 18);
  EXPECT_EQ(program_state.micro_flag, kMicroOff);
  EXPECT_EQ(program_state.port_set_up, 0);
  EXPECT_EQ(run.row(25), padded("   THE BAUDWRANGLER 3.0", 80));
}

TEST_F(SetupDialog, FirstSetupAlwaysShowsTheRegistersLaterSetupsOnlyForSpace) {
  struct Case {
    bool later;  // a Setup has completed before
    const char* keys;
    bool returns;  // else the run waits for a key
    const char* prompt;
    bool register_view;
  };
  // A first Setup needs one key for "Press any key to continue", which leads to the register view,
  // then one for the "Hardware tests OK" window. A later Setup returns on any key but Space, and
  // only Space leads to the register view and its window.
  const Case cases[] = {
      {false, "", false, "Press any key to continue", false},
      {false, "x", false, "Press any key to continue", true},
      {false, "x y", true, "", false},
      {true, "", false, "To View Registers press Spacebar..any other key returns", false},
      {true, "x", true, "", false},
      {true, "Space", false, "To View Registers press Spacebar..any other key returns", true},
      {true, "Space y", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.later << " " << c.keys);
    start_afresh();
    HeadlessRun run(Machine{"default"});
    // A completed first Setup of COM2 makes the next one a later Setup.
    if (c.later) {
      run.keys(kFirstSetupOfCom2);
      ASSERT_EQ(run_setup(), 0);
    }
    run.keys(std::string(kUartOnlyOnCom2) + " " + c.keys);
    if (c.returns) {
      EXPECT_EQ(run_setup(), 0);
      EXPECT_TRUE(run.console().script_done());
      EXPECT_EQ(program_state.port_set_up, 1);
      EXPECT_EQ(program_state.last_setup_port, 2);
      EXPECT_EQ(program_state.micro_flag, kMicroOff);
      // The dialog leaves nothing queued in the receive buffer.
      EXPECT_EQ(rxq_has_data(), 0);
      continue;
    }
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    if (!c.register_view) {
      EXPECT_EQ(run.row(5), centred("Preliminary Diagnostic Checks of Hardware"));
      EXPECT_EQ(run.row(6), centred("-----------------------------------------"));
      EXPECT_EQ(run.row(7), centred("A 16450 / 8250A Uart has been detected"));
      EXPECT_EQ(run.row(9), centred("Testing UART Hardware Only"));
      EXPECT_EQ(run.row(10), centred("--------------------------"));
      EXPECT_EQ(run.row(11), centred("Modem - UART Status appears correct"));
      EXPECT_EQ(run.row(12), centred(c.prompt));
    } else {
      EXPECT_EQ(run.text(2, 2, 2), "╒");  // the register panels under the window
    }
    // The status row names the chosen port, its address and its speed on both paths.
    EXPECT_EQ(run.row(25),
              padded("            Setting Port 2 , Port address 2F8 to baud rate 300", 80));
    EXPECT_EQ(run.attr(1, 25), 0x70);
    EXPECT_EQ(sees_hardware_tests_ok(run), c.register_view);
  }
}

TEST_F(SetupDialog, AnyOtherKeyAfterALaterSetupPointsToTheRegsItem) {
  HeadlessRun run(Machine{"default"}, kFirstSetupOfCom2);
  ASSERT_EQ(run_setup(), 0);
  run.keys(std::string(kUartOnlyOnCom2) + " x");
  const double start = run.now_ms();
  EXPECT_EQ(run_setup(), 0);
  EXPECT_GE(run.now_ms() - start, 1500);  // both pauses
  // The messages written after the port was opened are gone with the restored work area.
  EXPECT_EQ(run.row(7), centred("A 16450 / 8250A Uart has been detected"));
  for (int y = 8; y <= 24; ++y) EXPECT_EQ(run.row(y), padded("", 80)) << y;
}

TEST_F(SetupDialog, RefusedAddressShowsTheRegistersAndExplainsThem) {
  // COM1 has no UART at its address, while COM2 has a 16450 on a loopback cable.
  const char* kMachine = "com1=none@3f8,com2=16450@2f8:loopback";
  {
    HeadlessRun run(Machine{kMachine}, kFirstSetupOfCom2);
    ASSERT_EQ(run_setup(), 0);
    // The second Setup picks COM1 at 300 and tests the UART only.
    run.keys("Enter Enter Down Enter");
    // The run ends waiting on the first diagnosis window, after one bell and the warning row.
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.console().bells(), 1);
    EXPECT_EQ(
        run.row(25),
        padded("       WARNING...This COMM PORT MODEM STATUS & ID REGISTERS ARE DEFECTIVE", 80));
    EXPECT_EQ(run.text(2, 2, 2), "╒");  // the register panels
    expect_diagnosis(run, kLsrDiagnosis);
  }
  start_afresh();
  HeadlessRun run(Machine{kMachine}, kFirstSetupOfCom2);
  ASSERT_EQ(run_setup(), 0);
  run.keys("Enter Enter Down Enter a b c d e f");  // LSR, LCR, MCR, IIR, IER and IRQ 4
  EXPECT_EQ(run_setup(), -1);
  EXPECT_TRUE(run.console().script_done());
  expect_diagnosis(run, kIrq4Diagnosis);
  EXPECT_EQ(program_state.port_set_up, 1);
  EXPECT_EQ(bios_com_port_address(0), 0);  // the log-in cleared the entry
  EXPECT_EQ(inportb(0x2F8 + 4), 0x00);     // COM2 was closed before the log-in
  // IRQ 3's mask bit is set again once COM2 has been closed.
  EXPECT_NE((inportb(0x21) & 0x08), 0);
}

TEST_F(SetupDialog, ModemSwitchedOffIsReportedAndThePortStaysOpen) {
  {
    // The run ends at the prompt under the warning.
    HeadlessRun run(Machine{"modem-off"}, "Enter Enter Down Enter");
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.console().bells(), 1);
    EXPECT_EQ(run.row(12),
              centred("WARNING...The Modem Device appears to be off or not connected"));
    EXPECT_EQ(run.row(13), centred("Press any key to see Register Status and Diagnosis"));
  }
  {
    start_afresh();
    // The key after the warning leads on to the modem status diagnosis.
    HeadlessRun run(Machine{"modem-off"}, "Enter Enter Down Enter x");
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    expect_diagnosis(run, kMsrDiagnosis);
  }
  // Only the modem status failed: its window was the last to wait.
  start_afresh();
  HeadlessRun run(Machine{"modem-off"}, "Enter Enter Down Enter x y");
  EXPECT_EQ(run_setup(), 0);
  EXPECT_TRUE(run.console().script_done());
  EXPECT_EQ(program_state.port_set_up, 1);
  // COM1 keeps the open port's MCR and IER values.
  EXPECT_EQ(inportb(0x3F8 + 4), 0x0B);
  EXPECT_EQ(inportb(0x3F8 + 1), 0x01);
}

TEST_F(SetupDialog, UartOnlySetupKeepsAChosenProfileOnlyForTheSamePort) {
  // With last_setup_port 1, the Courier profile survives a UART-only Setup of COM1; with 2, it
  // gives way to Generic.
  const std::pair<std::int16_t, const char*> cases[] = {{1, "Courier HST / V.32 /Dual Standard"},
                                                        {2, "Generic Compatible"}};
  for (const auto& [last_setup_port, profile] : cases) {
    SCOPED_TRACE(last_setup_port);
    start_afresh();
    HeadlessRun run(Machine{"default"}, "Enter Enter Down Enter x y");  // COM1, UART only
    program_state.last_setup_port = last_setup_port;
    load_courier_profile();
    EXPECT_EQ(run_setup(), 0);
    EXPECT_TRUE(run.console().script_done());
    EXPECT_STREQ(modem_profile.name, profile);
    EXPECT_EQ(program_state.last_setup_port, 1);
  }
}

TEST_F(SetupDialog, ModemSetupEndsOnLineWithTheSRegisters) {
  {
    // COM1, 300 and the first option; the key after the modem tests brings up the S-register
    // window.
    HeadlessRun run(Machine{"default"}, "Enter Enter Enter x");
    EXPECT_EQ(run.run_until_end([] { run_setup(); }).reason, RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(40, 63, 2), "╒[ S - Register Values ]");
  }
  start_afresh();
  HeadlessRun run(Machine{"default"}, "Enter Enter Enter x y");
  // last_setup_port 2 with Courier loaded shows that a modem Setup on another port ends with the
  // Generic profile.
  program_state.last_setup_port = 2;
  load_courier_profile();
  EXPECT_EQ(run_setup(), 0);
  EXPECT_TRUE(run.console().script_done());
  EXPECT_EQ(program_state.micro_flag, kMicroOn);
  EXPECT_EQ(program_state.modem_2400_flag, 0);
  EXPECT_EQ(program_state.port_set_up, 1);
  EXPECT_EQ(program_state.last_setup_port, 1);
  EXPECT_STREQ(modem_profile.name, "Generic Compatible");  // another port than before
  EXPECT_EQ(rxq_has_data(), 0);
}

}  // namespace
