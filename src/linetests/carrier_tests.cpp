// The Analog Test module: the carrier tests. The modem, in analog loopback, hears its own
// carrier on the originate and then on the answer frequencies while the bytes 1 to 254 go
// through it one by one; the traffic is shown in two panes and the errors are counted over the
// passes the user asks for. Also the line tests' shared state, their messages on row 25 and
// the dialogs with which a carrier test run opens.
#include "linetests/carrier_tests.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "diagnostics/display_regs.h"
#include "diagnostics/modem_command.h"
#include "diagnostics/setup.h"
#include "interactive/keyboard.h"
#include "linetests/switch_w.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/utility.h"
#include "tui/window.h"

LineTestState line_test_state{};

namespace {

constexpr std::int16_t kAnalogTestVersion = 60;

// --- screen areas ---

constexpr int kScreenColumns = 80;
constexpr int kStatusRow = 25;
constexpr int kWorkTop = 4;
constexpr int kWorkBottom = 24;

// --- the modem's lines and registers ---

constexpr std::uint16_t kMcrDtrRtsOut2 = 0x0B;
constexpr std::uint16_t kMsrCarrier = 0x80;  // RLSD, received line signal detect
constexpr std::uint16_t kIirReceivedData = 0x04;

// --- keys ---

constexpr int kEscapeCharacter = 27;

// --- the test pattern and the waits, in 1 ms steps ---

constexpr std::int16_t kFirstTestValue = 1;
constexpr std::int16_t kLastTestValue = 254;
constexpr std::int16_t kPastLastValue = 255;  // written to end the exchange after this value
constexpr std::int16_t kNothingReceived = -1;
constexpr std::int16_t kErrorLimit = 20;

constexpr int kCarrierWaitTries = 15000;
constexpr int kEchoTries = 1000;
constexpr unsigned kSyncDelayMs = 5000;
constexpr unsigned kNoticeMs = 3000;
constexpr unsigned kResultMs = 4000;
constexpr unsigned kT1SettleMs = 1000;

constexpr std::int16_t kLowestLoopCount = 1;
constexpr std::int16_t kHighestLoopCount = 254;
constexpr std::int16_t kLoopCountField = 6;  // 5 characters and the terminator

// Bytes the panes leave out: the bell, line feed and carriage return would disturb them.
bool is_left_out(std::int16_t value) {
  return value == 7 || value == 10 || value == 13;
}

// --- texts ---

constexpr char kModeOriginate[] = "CARRIER ON  ORIGINATE";
constexpr char kModeAnswer[] = "CARRIER ON  ANSWER   ";
constexpr char kModeNoCarrier[] = "CARRIER NOT DETECTED ";

constexpr char kTestStatusFormat[] = "  Baud Rate = %u |  Mode = %s | Errors = %d | Pass = %d";
constexpr char kBell[] = "\a";
constexpr char kEmptyBar[] = " ";
constexpr char kAbortingAllTests[] = "ESCAPE KEY PRESSED....ABORTING ALL CARRIER TESTS";
constexpr char kAbortingRemainingLoops[] = "ESCAPE KEY PRESSED....ABORTING REMAINING TEST LOOPS";

constexpr char kCarrierInfo[] =
    "  This routine will send characters to the modem on the\r\n"
    " Originate and Answer frequencies to check the Modem\r\n"
    " Analog Channels for proper operation.\r\n"
    "\r\n"
    " Before beginning this test, make sure that the phone\r\n"
    " line is disconnected from the modem, or incorrect\r\n"
    " results might be detected\r\n"
    "\r\n"
    " When you are ready, press any key to start test\r\n"
    "    Or PRESS ESC to ABORT from this test Now ";

constexpr char kManualCarrierInfo[] =
    "  This routine will send characters to the modem on the\r\n"
    " Originate and Answer frequencies to check the Modem\r\n"
    " Analog Channels for proper operation.\r\n"
    "\r\n"
    " You are not using a Compatible Modem, so your modem\r\n"
    " must be capable of generating a carrier by itself.\r\n"
    " Otherwise this test will not give correct results.\r\n"
    "\r\n"
    " Can Your modem generate a Carrier [Y/N] ?: ";

constexpr const char* kCarrierRequest[] = {
    "   Please generate a Carrier with your modem so that",
    "\r\n",
    "   I can test it, or raise the RLS line to the UART",
    "\r\n",
    "\r\n",
    "   Normally this is done with a Front-Panel Switch",
    "\r\n",
    "\r\n",
    "       Press ESCAPE to Abort all Carrier Testing",
    "\r\n",
    "    Press any other key to allow the test to start",
};

constexpr char kCarrierFailure[] = "WARNING...CARRIER FAILURE...Status Registers Displayed above";
constexpr const char* kFailureReport[] = {
    "  RLS (Recieved Line Signal Detect)", "\r\n  indicates that a carrier has ",
    "\r\n  not been received by the UART", "\r\n  Check modem or connector wiring",
    "\r\n     PRESS ANY KEY TO CONTINUE",
};

constexpr char kLoopCountRequest[] =
    "      Set the Loop Counter for testing mode   \r\n"
    "    ------------------------------------------\r\n"
    "  Enter a number 1-254 [ > 254 = 1 by default]\r\n"
    "\r\n"
    "  Test Value ? [1-254] :";
constexpr char kStartOrAbort[] = "  Press any key to start..ESCAPE to ABORT Testing ";

constexpr char kUartStatusListed[] =
    " Current UART status listed above...press any key to continue";
constexpr char kOriginateSetUp[] =
    "  Setting up the modem for the Originate Mode Carrier Test...please wait ";
constexpr char kAnswerSetUp[] =
    "  Setting up the modem for the Answer Mode Carrier Test......please wait ";
constexpr char kEarlyCarrierNote[] =
    "NOTE.Carrier (RLS Line) active, it should not be..test may not be valid";
constexpr char kSendingCommands[] = "Modem Reset.....Sending Command Strings to Microprocessor";
constexpr char kSetOriginateFrequency[] =
    "SET YOUR MODEM TO ORIGINATE CARRIER FREQUENCY...PRESS TO CONTINUE";
constexpr char kSetAnswerFrequency[] =
    "SET YOUR MODEM TO ANSWER CARRIER FREQUENCY...PRESS TO CONTINUE";
constexpr char kSettingUp[] = "Setting Up for test...Please Wait                                ";
constexpr char kWaitingForCarrier[] =
    "Modem Setup....waiting for Carrier Detect or RLS Signal to go Active";
constexpr char kClearingTestParameters[] = "Clearing all test Parameters from Modem";
constexpr char kSelfTestOff[] = "AT S16=0";

constexpr char kT1Off[] = "AT &T0";
constexpr char kT1On[] = "AT &T1";
constexpr char kT1Marker[] = "&T1";
constexpr char kT1Sent[] = " &T1 Loopback signal Sent...waiting 5 seconds to start of test";
constexpr char kLineEnd[] = "\r\n";
constexpr char kConnect[] = "CONNECT";
constexpr char kTransmitError[] = "Modem Transmit Error\r\n";
constexpr char kQueueFailure[] = "Modem Queue Failure\r\n";

constexpr char kAllPassed[] =
    "  Modem Carrier Test passed without any errors in Originate and Answer modes";
constexpr char kErrorTotals[] = " You had a total of %d Orignate Errors  and  %d  Answer Errors";
constexpr char kNoLoopback[] = " Carrier Not Detected in %s..the echo proves nothing..Test FAILED";
constexpr const char* kRlsWarning[] = {
    " The Received Line Signal of your Modem",     "\r\n Stayed Active throughout the testing.",
    "\r\n Some Modems have a jumper or switch",    "\r\n that should be set to Carrier is ",
    "\r\n active only when a signal is detected.", "\r\n",
    "\r\n Check your manual to change this ",      "\r\n setting so the Baudwrangler and Comm",
    "\r\n programs will work properly.",           "\r\n",
    "\r\n       PRESS ANY KEY TO CONTINUE",
};
constexpr char kForcedCarrier[] = "Check your modem to make sure that Carrier isnt forced high";
constexpr const char* kAbortWarning[] = {
    " Note...you hit the Escape Key during  ",     "\r\n testing. This means the results of    ",
    "\r\n this test is inconclusive. You should ", "\r\n run these tests again without escaping",
    "\r\n for a valid performance check.        ", "\r\n",
    "\r\n       PRESS ANY KEY TO CONTINUE",
};
constexpr char kInconclusive[] = "You pressed Escape During a Test...results are inconclusive";

// What sets the originate test apart from the answer test.
struct CarrierTest {
  const char* carrier_not_detected;
  const char* carrier_detected;
  bool line_end_before_t1;  // the answer test ends any half-typed line first
  int first_echo_tries;
  const char* not_responding;
};

constexpr CarrierTest kOriginateTest = {
    "Carrier Not Detected..5 Sec Sync Delay till start of Originate test ",
    "Carrier Detected......5 Sec Sync Delay till start of Originate test ",
    false,
    5000,
    "Modem not responding to the Analog originate test",
};

constexpr CarrierTest kAnswerTest = {
    "Carrier Not Detected..5 Sec Sync Delay till start of Answer test    ",
    "Carrier Detected......5 Sec Sync Delay till start of Answer test    ",
    true,
    1000,
    "Modem not responding for Analog answer test",
};

// --- state of one run of the driver ---

bool early_carrier = false;  // RLSD was active right after a modem reset
bool report_wanted = false;  // the user went through the introduction to the tests
// A test in which the modem never showed that it was in its loopback: a modem left in command
// mode echoes the bytes as well, so such a test counts as failed, whatever its echoes.
bool originate_unproven = false;
bool answer_unproven = false;

// RLSD was active right after the modem reset of the test that runs: its carrier then shows
// nothing about the set-up that follows.
bool carrier_at_set_up = false;

// Texts written one after the other, each with its own line ends.
template <std::size_t N>
void write_lines(const char* const (&lines)[N]) {
  for (const char* line : lines) cputs(line);
}

bool micro_on() {
  return program_state.micro_flag == kMicroOn;
}

bool carrier_present() {
  return (uart_read_msr() & kMsrCarrier) != 0;
}

bool is_escape(int key) {
  return static_cast<std::uint16_t>(key) == kKeyEscape;
}

void set_work_area() {
  window(1, kWorkTop, kScreenColumns, kWorkBottom);
  gotoxy(1, 1);
}

// --- row 25 ---

// Row 25 as the current window, cleared in the highlight colours.
void enter_status_row() {
  full_screen_window();
  window(1, kStatusRow, kScreenColumns, kStatusRow);
  set_highlight_colors();
  clrscr();
}

// Saves the caller's window and enters row 25.
void begin_status_row(ScreenRegion& caller) {
  save_region(caller);
  enter_status_row();
}

// Puts the caller's window, colours and cursor back. A caller's window that reaches row 25
// would bring back the old row with its contents, so the new row is kept over it.
void end_status_row(const ScreenRegion& caller) {
  if (caller.info.winbottom < kStatusRow) {
    restore_region(caller);
    return;
  }
  std::uint8_t status_row[kScreenColumns * 2];
  gettext(1, kStatusRow, kScreenColumns, kStatusRow, status_row);
  restore_region(caller);
  puttext(1, kStatusRow, kScreenColumns, kStatusRow, status_row);
}

// --- dialogs ---

// "1-254" as the user types it: leading blanks, a sign, digits up to the first other
// character, the value taken as a 16-bit word; anything outside 1 to 254 gives 1.
std::int16_t loop_count_from(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10 + (*p - '0'));
  const auto number = static_cast<std::int16_t>(negative ? -value : value);
  return number < kLowestLoopCount || number > kHighestLoopCount ? kLowestLoopCount : number;
}

// Escape noticed at a prompt or during an exchange: no test runs after this one.
void abort_all_tests() {
  show_status_message(kAbortingAllTests);
  line_test_state.aborted = true;
}

// --- the test loops ---

bool reads_as_2400_modem() {
  return program_state.modem_2400_flag == 0;
}

bool carrier_came() {
  for (int i = 0; i < kCarrierWaitTries; ++i) {
    delay(1);
    if (modem_reply_contains(kConnect) || carrier_present()) return true;
  }
  return false;
}

// The next received byte within `tries` 1 ms steps; a byte whose interrupt was not serviced is
// fetched from the UART.
std::int16_t await_echo(int tries) {
  std::int16_t received = kNothingReceived;
  for (int i = 0; i < tries && received == kNothingReceived; ++i) {
    delay(1);
    received = rxq_get();
  }
  if (received == kNothingReceived && uart_read_iir() == kIirReceivedData) {
    uart_poll_receive();
    received = rxq_get();
  }
  return received;
}

bool low_bytes_differ(std::int16_t a, std::int16_t b) {
  return (a & 0xFF) != (b & 0xFF);
}

// CONNECT anywhere in what the RxQueue stored since the test began. Unlike the carrier wait's
// search, a zero byte stored before it (a stale receiver read at the start) does not hide it.
bool connect_stored() {
  const std::string_view stored(reinterpret_cast<const char*>(rx_queue.buffer), rx_queue.size);
  return stored.find(kConnect) != std::string_view::npos;
}

// What shows that the modem is in its loopback: CONNECT since the test began, a carrier that
// came after the set-up, or the "AT &T1" loopback.
bool loopback_shown(bool carrier_detected) {
  return line_test_state.t1_loopback || connect_stored() ||
         (carrier_detected && !carrier_at_set_up);
}

void exchange_through_modem(const CarrierTest& test, std::int16_t& errors, bool detected) {
  LineTestState& state = line_test_state;
  if (detected) {
    show_status_message(test.carrier_detected);
  } else {
    state.mode_name = kModeNoCarrier;
    if (reads_as_2400_modem() || state.t1_loopback) {
      if (test.line_end_before_t1) modem_send_command(kLineEnd);
      start_t1_loopback();
    } else {
      show_status_message(test.carrier_not_detected);
    }
  }
  delay(kSyncDelayMs);
  show_test_status(errors, state.mode_name, state.pass);
  rxq_flush();

  state.test_value = kFirstTestValue;
  putch(state.test_value);
  if (modem_send_byte(static_cast<std::uint8_t>(state.test_value)) != 0) {
    state.test_value = kPastLastValue;
    cputs(kTransmitError);
    ++errors;
    return;
  }
  state.last_received = await_echo(test.first_echo_tries);
  if (state.last_received != kNothingReceived) {
    exchange_test_bytes(errors);
  } else {
    cputs(test.not_responding);
    ++errors;
    rxq_flush();
  }
}

// Returns whether the modem showed that it was in its loopback; CONNECT may still come while
// the bytes go through.
bool run_carrier_test(const CarrierTest& test, std::int16_t& errors) {
  const bool detected = !line_test_state.t1_loopback && carrier_came();
  exchange_through_modem(test, errors, detected);
  return loopback_shown(detected);
}

// --- the driver ---

// RLSD active right after a reset: the modem may hold its carrier high.
void note_early_carrier() {
  carrier_at_set_up = carrier_present();
  if (!carrier_at_set_up) return;
  show_status_message(kEarlyCarrierNote);
  delay(kNoticeMs);
  early_carrier = true;
}

// After a reset: the modem's own strings for the test, or its "AT &T1" loopback.
void start_test_carrier(const char* speaker_on, const char* speaker_off) {
  note_early_carrier();
  show_status_message(kSendingCommands);
  if (line_test_state.t1_loopback)
    start_t1_loopback();
  else
    modem_send_command(line_test_state.loop_count == 1 ? speaker_on : speaker_off);
}

// Back to command mode, out of any loopback, and the self-test register back to 0.
void leave_test_mode() {
  modem_escape();
  if (line_test_state.t1_loopback) stop_t1_loopback();
  modem_send_command(kSelfTestOff);
}

// A modem that cannot be commanded: the user sets its frequency by hand.
void ask_for_frequency(const char* request) {
  flush_keyboard();
  show_status_message(request);
  getch();
  show_status_message(kSettingUp);
}

void announce_carrier_wait() {
  if (!line_test_state.t1_loopback) show_status_message(kWaitingForCarrier);
}

void check_hardware_explaining_faults() {
  if (check_port_hardware(kCheckQuiet) == 0) return;
  show_registers();
  check_port_hardware(kCheckReporting);
}

void run_pass() {
  LineTestState& state = line_test_state;
  begin_originate_test();
  if (micro_on()) {
    show_status_message(kOriginateSetUp);
    modem_hard_reset();
    start_test_carrier(modem_profile.originate_speaker_on, modem_profile.originate_speaker_off);
  } else {
    ask_for_frequency(kSetOriginateFrequency);
  }
  announce_carrier_wait();
  run_originate_test();
  cputs("\r\n\r\n");

  if (!state.aborted) {
    begin_answer_test();
    if (micro_on()) {
      show_status_message(kAnswerSetUp);
      leave_test_mode();
      modem_hard_reset();
      start_test_carrier(modem_profile.answer_speaker_on, modem_profile.answer_speaker_off);
    } else {
      ask_for_frequency(kSetAnswerFrequency);
    }
    announce_carrier_wait();
    run_answer_test();
  }
  rxq_echo();

  if (micro_on()) {
    leave_test_mode();
    show_status_message(kClearingTestParameters);
    modem_hard_reset();
  }
  if (bioskey(1) != 0 && state.pass < state.loop_count && is_escape(bioskey(0))) {
    show_status_message(kAbortingRemainingLoops);
    state.pass = state.loop_count;
    delay(kNoticeMs);
  }
}

// The introduction for a modem that cannot be commanded. False when the run ends here.
bool take_manual_way() {
  ScreenRegion screen;
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  clrscr();
  full_screen_window();
  save_region(screen);
  set_work_area();

  const std::int16_t answer = ask_manual_carrier();
  if (answer == 0) {  // no carrier: the failure report has been shown
    flush_keyboard();
    check_hardware_explaining_faults();
    restore_modem_lines();
    return false;
  }
  if (answer == 'N') {
    show_status_message(kEmptyBar);
    restore_modem_lines();
    return false;
  }
  if (answer == 'Y') {
    show_registers();
    status_line(kUartStatusListed);
    check_port_hardware(kCheckReporting);
    restore_region(screen);
    show_status_message(kEmptyBar);
    line_test_state.loop_count = ask_loop_count();
    restore_window();
    report_wanted = true;
  }
  return true;
}

void show_report() {
  const LineTestState& state = line_test_state;
  enter_status_row();
  if (!report_wanted) return;

  if (!state.aborted) {
    if (originate_unproven || answer_unproven)
      cprintf(kNoLoopback, originate_unproven == answer_unproven ? "both Modes"
                           : originate_unproven                  ? "Originate Mode"
                                                                 : "Answer Mode");
    else if (state.originate_errors == 0 && state.answer_errors == 0)
      cputs(kAllPassed);
    else
      cprintf(kErrorTotals, state.originate_errors, state.answer_errors);
    delay(kResultMs);
    flush_keyboard();
  }
  if (early_carrier) {
    open_frame_window(20, 5, 61, 17, kColorWhite, kColorRed, 0, " RLS Warning", kColorWhite,
                      kColorBlack, 0);
    write_lines(kRlsWarning);
    show_status_message(kForcedCarrier);
    getch();
  }
  if (state.aborted) {
    open_frame_window(20, 5, 61, 13, kColorWhite, kColorRed, 0, " ABORT Warning", kColorWhite,
                      kColorBlack, 0);
    write_lines(kAbortWarning);
    show_status_message(kInconclusive);
    getch();
  }
}

}  // namespace

// --- row 25 ---

void show_status_message(const char* text) {
  ScreenRegion caller;
  begin_status_row(caller);
  center_text(text);
  end_status_row(caller);
}

void show_test_status(std::int16_t errors, const char* mode_name, std::int16_t pass) {
  ScreenRegion caller;
  begin_status_row(caller);
  cprintf(kTestStatusFormat, program_state.speed, mode_name, errors, pass);
  end_status_row(caller);
}

// --- dialogs ---

bool show_carrier_info() {
  open_frame_window(12, 5, 69, 16, kColorWhite, kColorBlue, 0, " Carrier Test Info ", kColorWhite,
                    kColorBlack, 1);
  cputs(kCarrierInfo);
  const int key = getch();
  restore_window();
  return key != kEscapeCharacter;
}

std::int16_t ask_manual_carrier() {
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  clrscr();
  open_frame_window(12, 5, 69, 15, kColorWhite, kColorBlue, 0, " Carrier Test Info ", kColorWhite,
                    kColorBlack, 1);
  cputs(kManualCarrierInfo);
  const auto answer = static_cast<std::int16_t>(std::toupper(getche()));
  if (answer != 'Y') {
    restore_window();
    return answer;
  }

  cputs("\r\n");
  clrscr();
  write_lines(kCarrierRequest);
  flush_keyboard();
  if (is_escape(bioskey(0))) {
    abort_all_tests();
    delay(kNoticeMs);
    restore_window();
    return 'N';
  }
  full_screen_window();
  const bool present = check_carrier_present();
  restore_window();
  return present ? 'Y' : 0;
}

bool check_carrier_present() {
  uart_read_lsr();
  if (carrier_present()) return true;
  show_status_message(kBell);
  show_status_message(kCarrierFailure);
  show_registers();
  open_frame_window(40, 10, 78, 16, kColorWhite, kColorRed, 1, " Failure Report ", kColorWhite,
                    kColorRed, 0);
  write_lines(kFailureReport);
  getch();
  show_status_message(kEmptyBar);
  return false;
}

std::int16_t ask_loop_count() {
  open_frame_window(12, 5, 69, 13, kColorWhite, kColorBlue, 0, " Loop Count Request ", kColorWhite,
                    kColorBlack, 0);
  cputs(kLoopCountRequest);
  textcolor(kColorWhite);
  textbackground(kColorBlue);
  show_cursor();
  char field[kLoopCountField];
  read_line(field, kLoopCountField);
  const std::int16_t count = loop_count_from(field);

  cputs("\r\n");
  cputs("\r\n");
  hide_cursor();
  cputs(kStartOrAbort);
  flush_keyboard();
  if (is_escape(bioskey(0))) {
    abort_all_tests();
    delay(kNoticeMs);
  }
  restore_window();
  return count;
}

// --- traffic panes ---

void open_sent_pane() {
  open_frame_window(1, 1, 80, 12, kColorWhite, kColorBlue, 0, " Sent to Modem ", kColorWhite,
                    kColorBlack, 0);
  gettextinfo(&sent_pane_state);
}

void open_received_pane() {
  open_frame_window(1, 14, 80, 24, kColorWhite, kColorBlue, 0, " Received from Modem ", kColorWhite,
                    kColorBlack, 0);
  gettextinfo(&received_pane_state);
}

// --- the test loops ---

void begin_originate_test() {
  line_test_state.mode_name = kModeOriginate;
  carrier_at_set_up = false;
  rxq_reset(kRxQueueSize);
  open_sent_pane();
  open_received_pane();
  select_sent_pane();
  uart_poll_receive();
  line_test_state.last_received = kNothingReceived;
}

void begin_answer_test() {
  LineTestState& state = line_test_state;
  select_received_pane();
  cputs("\r\n\r\n");
  select_sent_pane();
  rxq_reset(kRxQueueSize);
  carrier_at_set_up = false;
  state.mode_name = kModeAnswer;
  show_test_status(state.answer_errors, state.mode_name, state.pass);
  uart_poll_receive();
  state.last_received = kNothingReceived;
}

void run_originate_test() {
  if (!run_carrier_test(kOriginateTest, line_test_state.originate_errors))
    originate_unproven = true;
}

void run_answer_test() {
  if (!run_carrier_test(kAnswerTest, line_test_state.answer_errors)) answer_unproven = true;
}

void exchange_test_bytes(std::int16_t& errors) {
  LineTestState& state = line_test_state;
  select_received_pane();
  putch(state.last_received & 0xFF);
  if (low_bytes_differ(state.last_received, state.test_value)) {
    ++errors;
    show_test_status(errors, state.mode_name, state.pass);
  }
  select_sent_pane();

  for (state.test_value = kFirstTestValue + 1; state.test_value < kPastLastValue;
       ++state.test_value) {
    if (!is_left_out(state.test_value)) putch(state.test_value);
    const std::int16_t sent = modem_send_byte(static_cast<std::uint8_t>(state.test_value));
    select_received_pane();
    if (sent != 0) {
      // The previous echo stays in last_received and is compared with the end value below.
      state.test_value = kPastLastValue;
      cputs(kTransmitError);
      ++errors;
    } else {
      state.last_received = await_echo(kEchoTries);
      if (state.last_received == kNothingReceived) {
        cputs(kQueueFailure);
        state.test_value = kPastLastValue;
        ++errors;
      }
    }
    if (!is_left_out(state.last_received)) putch(state.last_received & 0xFF);
    if (low_bytes_differ(state.last_received, state.test_value)) {
      ++errors;
      if (errors > kErrorLimit) state.test_value = kLastTestValue;
      show_test_status(errors, state.mode_name, state.pass);
    }
    select_sent_pane();

    if (bioskey(1) != 0 && is_escape(bioskey(0))) {
      abort_all_tests();
      state.pass = state.loop_count;
      state.test_value = kLastTestValue;
      delay(kNoticeMs);
    }
  }
}

void start_t1_loopback() {
  modem_send_command(kT1Off);
  show_status_message(kT1Sent);
  delay(kT1SettleMs);
  rxq_flush();
  modem_send_command(kT1On);
  line_test_state.t1_loopback = true;
  delay(kT1SettleMs);
  rxq_flush();
}

void stop_t1_loopback() {
  modem_send_command(kT1Off);
}

// --- the driver ---

void reset_modem_lines() {
  uart_read_lsr();
  uart_read_msr();
  uart_write_mcr(kMcrDtrRtsOut2);
}

void restore_modem_lines() {
  uart_poll_receive();
  reset_modem_lines();
}

void run_carrier_tests() {
  LineTestState& state = line_test_state;
  state.aborted = false;
  state.originate_errors = 0;
  state.answer_errors = 0;
  state.mode_name = kModeOriginate;
  reset_modem_lines();
  state.loop_count = 0;
  early_carrier = false;
  report_wanted = false;
  originate_unproven = false;
  answer_unproven = false;
  state.t1_loopback = std::strstr(modem_profile.originate_speaker_off, kT1Marker) != nullptr;
  hide_cursor();
  flush_keyboard();
  set_work_area();

  if (!micro_on() && !take_manual_way()) return;
  check_hardware_explaining_faults();
  if (micro_on()) {
    set_work_area();
    textcolor(kColorWhite);
    textbackground(kColorBlack);
    clrscr();
    report_wanted = show_carrier_info();
    state.loop_count = report_wanted ? ask_loop_count() : 0;
  }
  if (state.aborted) state.loop_count = 0;

  for (state.pass = 1; state.pass <= state.loop_count; ++state.pass) run_pass();

  show_report();
  show_cursor();
  restore_modem_lines();
}

std::int16_t analog_test_version() {
  return kAnalogTestVersion;
}
