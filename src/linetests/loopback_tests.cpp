// The Digital Test module: the Loopback tests menu and its three entries: the data at each
// speed and the handshake lines through an external loopback plug, the same at the open
// port's speed inside the UART in its loop mode, and how to wire a plug. Both tests leave the
// port as the Setup opened it.
#include "linetests/loopback_tests.h"

#include <cstring>

#include "interactive/keyboard.h"
#include "linetests/carrier_tests.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kDigitalTestVersion = 51;

// What row 25 shows after "Mode = ": the menu's name for the loopback tests, then each test's.
constexpr char kModeName[] = "DIGITAL Loopback";
constexpr char kPlugModeName[] = "PLUG Loopback";
constexpr char kSettingUp[] = "  Setting up the UART for Loopback Tests...please wait ";
constexpr char kEscapeMessage[] = "ESCAPE KEY PRESSED....ABORTING LOOPBACK TEST";

// --- the menu ---

constexpr std::int16_t kMenuRows = 4;
constexpr const char* kMenuEntries[kMenuRows] = {
    " Analog Loopback using a PLUG ",
    " Digital Loopback 8250 UARTS  ",
    " Loopback Plug Technical Data ",
    "     Return To Main Menu      ",
};
constexpr std::int16_t kReturnToMainMenu = 4;

void write_entry(std::int16_t row) {
  write_menu_entry(row, kMenuEntries[row - 1]);
}

// Moves the highlight from `row` to `to` and leaves the cursor at the start of the new row.
void move_selection(std::int16_t row, std::int16_t to) {
  move_menu_selection(row, kMenuEntries[row - 1], to, kMenuEntries[to - 1]);
  gotoxy(1, to);
}

// --- the port ---

constexpr std::uint16_t kMcrDtr = 0x01;
constexpr std::uint16_t kMcrRts = 0x02;
constexpr std::uint16_t kMcrOut1 = 0x04;
constexpr std::uint16_t kMcrOut2 = 0x08;
constexpr std::uint16_t kMcrLoop = 0x10;
constexpr std::uint16_t kMcrAsOpened = kMcrDtr | kMcrRts | kMcrOut2;
constexpr std::uint16_t kIerReceivedData = 0x01;
constexpr std::uint16_t kLsrDataReady = 0x01;
constexpr std::uint16_t kMsrCts = 0x10;
constexpr std::uint16_t kMsrDsr = 0x20;
constexpr std::uint16_t kMsrRi = 0x40;
constexpr std::uint16_t kMsrDcd = 0x80;

constexpr int kPatternBytes = 256;
constexpr unsigned kReturnTimeoutMs = 250;  // several character times at 300 bit/s
// Bytes in a row that never come back: nothing returns them, and the rest would only wait.
constexpr int kSilentLimit = 8;
constexpr unsigned kLineSettleMs = 50;
// At most this many bytes can wait in a receiver (a 16550A's FIFO); a data-ready bit that stays
// on longer is stuck.
constexpr int kReceiverDepth = 16;
constexpr unsigned kAbortPauseMs = 3000;

// The port as the Setup opened it: received-data interrupt on, DTR, RTS and OUT2 raised, no
// status changes pending and nothing waiting in the RxQueue.
void restore_open_port() {
  uart_write_mcr(kMcrAsOpened);
  uart_write_ier(kIerReceivedData);
  uart_read_lsr();
  uart_read_msr();
  rxq_reset(kRxQueueSize);
}

// Reads every waiting key; true when one of them was Escape.
bool escape_pressed() {
  bool escape = false;
  while (bioskey(1) != 0)
    if (bioskey(0) == kKeyEscape) escape = true;
  return escape;
}

// Bytes waited in the receiver and no receive interrupt fetched them: from then on the plug
// test reads the receiver itself.
bool receive_interrupt_missing = false;

// The next byte to come back, or -1 when none comes in time. Through the plug the receive
// interrupt stores it in the RxQueue; in loop mode no interrupt leaves the chip, so the
// receiver is read here.
std::int16_t byte_from_queue() {
  for (unsigned ms = 0; ms < kReturnTimeoutMs; ++ms) {
    const std::int16_t byte = rxq_get();
    if (byte != -1) return byte;
    delay(1);
  }
  return rxq_get();
}

std::int16_t byte_from_receiver() {
  for (unsigned ms = 0; ms <= kReturnTimeoutMs; ++ms) {
    if ((uart_read_lsr() & kLsrDataReady) != 0) {
      uart_poll_receive();
      return rxq_get();
    }
    delay(1);
  }
  return -1;
}

// Through the plug: by the receive interrupt, or from the receiver once a byte sent was found
// waiting there with no interrupt to fetch it.
std::int16_t byte_through_plug() {
  if (!receive_interrupt_missing) {
    const std::int16_t byte = byte_from_queue();
    if (byte != -1 || (uart_read_lsr() & kLsrDataReady) == 0) return byte;
    receive_interrupt_missing = true;
  }
  return byte_from_receiver();
}

// After the last byte nothing is awaited, so a data-ready bit does not prove that the
// interrupt is missing: it may be stuck.
std::int16_t byte_after_plug_pattern() {
  return receive_interrupt_missing ? byte_from_receiver() : byte_from_queue();
}

// The test status line of row 25, with the errors found so far.
void show_loopback_status(std::int16_t errors) {
  show_test_status(errors, line_test_state.mode_name, line_test_state.loopback_counter);
}

struct DataResult {
  std::int16_t sent = 0;      // bytes the transmitter took
  std::int16_t returned = 0;  // of them, bytes that came back
  std::int16_t errors = 0;    // of them, bytes that came back wrong or not at all
  std::int16_t unasked = 0;   // bytes that came back after the last one, none sent for them
  bool refused = false;       // the transmitter did not take a byte
};

bool data_passed(const DataResult& data) {
  return data.sent == kPatternBytes && data.errors == 0;
}

// Sends the bytes 0 to 255, each awaited before the next; a byte that comes back wrong or not
// at all is an error. A byte the transmitter does not take ends the exchange: it is not sent.
// Row 25 counts the unasked bytes as errors too, after `earlier_errors`. False on Escape.
bool exchange_pattern(std::int16_t (*next_returned)(), std::int16_t (*next_unasked)(),
                      std::int16_t earlier_errors, DataResult& result) {
  int silent = 0;
  for (int value = 0; value < kPatternBytes && silent < kSilentLimit; ++value) {
    if (escape_pressed()) return false;
    if (modem_send_byte(static_cast<std::uint8_t>(value)) != 0) {
      result.refused = true;
      break;
    }
    ++result.sent;
    const std::int16_t back = next_returned();
    if (back == -1) {
      ++silent;
    } else {
      silent = 0;
      ++result.returned;
    }
    if (back != value) ++result.errors;
    show_loopback_status(static_cast<std::int16_t>(earlier_errors + result.errors));
  }
  if (!result.refused)
    while (result.unasked < kPatternBytes && next_unasked() != -1) ++result.unasked;
  show_loopback_status(static_cast<std::int16_t>(earlier_errors + result.errors + result.unasked));
  return true;
}

// A modem control output and the status input that must follow it.
struct LineCheck {
  const char* name;
  std::uint16_t drive;  // MCR bit
  std::uint16_t sense;  // MSR bit
};
constexpr int kLineChecks = 4;
// The plug joins RTS to CTS and DTR to DSR, DCD and RI.
constexpr LineCheck kPlugLines[kLineChecks] = {
    {" RTS -> CTS ", kMcrRts, kMsrCts},
    {" DTR -> DSR ", kMcrDtr, kMsrDsr},
    {" DTR -> DCD ", kMcrDtr, kMsrDcd},
    {" DTR -> RI  ", kMcrDtr, kMsrRi},
};
// Loop mode joins them inside the chip.
constexpr LineCheck kChipLines[kLineChecks] = {
    {" DTR -> DSR ", kMcrDtr, kMsrDsr},
    {" RTS -> CTS ", kMcrRts, kMsrCts},
    {" OUT1 -> RI ", kMcrOut1, kMsrRi},
    {" OUT2 -> DCD", kMcrOut2, kMsrDcd},
};

enum LineFinding { kFollows, kStaysOn, kStaysOff, kInverted };
constexpr const char* kFindingTexts[] = {"follows", "stays ON", "stays OFF", "is inverted"};

// Switches the output off and on again from `mcr` and reads the input each time.
LineFinding check_line(std::uint16_t mcr, const LineCheck& line) {
  uart_write_mcr(mcr & ~line.drive);
  delay(kLineSettleMs);
  const bool on_while_off = (uart_read_msr() & line.sense) != 0;
  uart_write_mcr(mcr | line.drive);
  delay(kLineSettleMs);
  const bool on_while_on = (uart_read_msr() & line.sense) != 0;
  if (on_while_on) return on_while_off ? kStaysOn : kFollows;
  return on_while_off ? kInverted : kStaysOff;
}

// --- the test window ---

constexpr int kResultColumn = 56;
constexpr int kInsideWidth = 63;

// Centred in the result window (center_text centres on the whole screen's width).
void write_centred(int row, const char* text) {
  gotoxy((kInsideWidth - static_cast<int>(std::strlen(text))) / 2 + 1, row);
  cputs(text);
}

void write_result(bool passed) {
  gotoxy(kResultColumn, wherey());
  cputs(passed ? "PASSED" : "FAILED");
}

// Through the plug the port works as opened: bytes come back by the receive interrupt.
void keep_port_as_opened() {}

// In loop mode no interrupt leaves the chip: the receive interrupt is switched off and the
// test reads the receiver itself, which starts empty.
void enter_loop_mode() {
  uart_write_ier(0);
  uart_write_mcr(kMcrLoop | kMcrAsOpened);
  for (int i = 0; i < kReceiverDepth && (uart_read_lsr() & kLsrDataReady) != 0; ++i)
    uart_poll_receive();
}

struct LoopbackKind {
  const char* title;
  const char* introduction;
  const char* mode_name;
  int top;  // the frame's first and last screen rows
  int bottom;
  int first_data_row;      // inside the frame
  bool each_speed;         // the data at each speed of the port, or at the open port's speed only
  std::uint16_t line_mcr;  // MCR from which each output is switched
  const LineCheck* lines;
  void (*prepare)();
  std::int16_t (*next_returned)();
  std::int16_t (*next_unasked)();
  const char* passed;
  const char* failed;
  const char* hint;
};

constexpr LoopbackKind kPlugTest = {
    " Analog Loopback using a PLUG ",
    " Bytes 0 to 255 go out on TX and must come back on RX through\r\n"
    " the plug at each speed; then each handshake line is switched\r\n"
    " and read back. Press ESC to abort.",
    kPlugModeName,
    4,
    24,
    4,
    true,
    kMcrAsOpened,
    kPlugLines,
    keep_port_as_opened,
    byte_through_plug,
    byte_after_plug_pattern,
    "LOOPBACK PLUG TEST PASSED",
    "LOOPBACK PLUG TEST FAILED",
    " No plug on the port, or a faulty one: see the Technical Data",
};

constexpr LoopbackKind kChipTest = {
    " Digital Loopback 8250 UARTS  ",
    " In loop mode the UART joins TX to RX and its four outputs to\r\n"
    " its four inputs inside the chip: nothing need be attached.\r\n"
    " Press ESC to abort.",
    kModeName,
    6,
    20,
    5,
    false,
    kMcrLoop,
    kChipLines,
    enter_loop_mode,
    byte_from_receiver,
    byte_from_receiver,
    "UART LOOPBACK TEST PASSED",
    "UART LOOPBACK TEST FAILED",
    " The UART does not pass its own data or lines: it is faulty",
};

// What the data part found beside wrong and missing bytes; each has its row and its hint,
// which names the part at fault in place of the test's own.
struct DataFindings {
  bool refused = false;
  bool interrupt_missing = false;
  std::int16_t unasked = 0;
};

constexpr char kTransmitterHint[] = " The transmitter does not take the bytes: the UART is faulty";
constexpr char kInterruptHint[] = " No interrupt reaches the program: IRQ line, OUT2 or the 8259";
constexpr char kReceiverHint[] = " The receiver gives bytes nobody sent: the UART is faulty";

const char* hint_for(const LoopbackKind& test, const DataFindings& findings) {
  if (findings.refused) return kTransmitterHint;
  if (findings.interrupt_missing) return kInterruptHint;
  if (findings.unasked > 0) return kReceiverHint;
  return test.hint;
}

// The port at `speed` through the divisor latch. ProgramState's speed follows it, so that row
// 25 shows the speed under test.
void set_line_speed(std::uint16_t speed) {
  program_state.speed = speed;
  uart_set_divisor();
}

// One data row of the result window for each speed that ran. The run stops at Escape, and
// after a speed at which nothing came back or the transmitter took no byte: the faster speeds
// cannot tell more. The port goes back to the Setup's speed. False on Escape.
bool run_data_part(const LoopbackKind& test, int& row, std::int16_t& errors,
                   DataFindings& findings) {
  const std::uint16_t setup_speed = program_state.speed;
  const std::int16_t speeds = test.each_speed ? port_speed_count() : 1;
  bool complete = true;
  for (std::int16_t i = 0; i < speeds && complete; ++i) {
    if (test.each_speed) set_line_speed(port_speed(i));
    DataResult data;
    complete = exchange_pattern(test.next_returned, test.next_unasked, errors, data);
    gotoxy(1, row++);
    if (test.each_speed)
      cprintf(" TX -> RX  %5u  %3d sent  %3d back  %3d errors", program_state.speed, data.sent,
              data.returned, data.errors);
    else
      cprintf(" TX -> RX     %3d sent  %3d back  %3d errors", data.sent, data.returned,
              data.errors);
    if (complete) write_result(data_passed(data));
    errors = static_cast<std::int16_t>(errors + data.errors + data.unasked);
    findings.refused = findings.refused || data.refused;
    findings.unasked = static_cast<std::int16_t>(findings.unasked + data.unasked);
    if (data.refused || data.returned == 0) break;
  }
  if (test.each_speed) set_line_speed(setup_speed);
  findings.interrupt_missing = receive_interrupt_missing;
  return complete;
}

// A row for each finding; each counts as one more error on row 25, the unasked bytes as one
// each (counted already).
void show_findings(const DataFindings& findings, int& row, std::int16_t& errors) {
  if (findings.refused) {
    gotoxy(1, row++);
    cputs(" THRE         stays OFF: the byte was not taken");
    write_result(false);
    ++errors;
  }
  if (findings.interrupt_missing) {
    gotoxy(1, row++);
    cputs(" RX IRQ       never came: bytes read from the UART");
    write_result(false);
    ++errors;
  }
  if (findings.unasked > 0) {
    gotoxy(1, row++);
    cprintf(" RX extra     %3d bytes came back unasked", findings.unasked);
    write_result(false);
  }
}

void run_loopback(const LoopbackKind& test) {
  ++line_test_state.loopback_counter;
  line_test_state.mode_name = test.mode_name;
  open_frame_window(8, test.top, 72, test.bottom, kColorWhite, kColorBlue, 1, test.title,
                    kColorWhite, kColorBlack, 0);
  cputs(test.introduction);
  show_status_message(kSettingUp);
  test.prepare();
  rxq_reset(kRxQueueSize);
  uart_read_lsr();
  uart_read_msr();
  delay(kLineSettleMs);
  receive_interrupt_missing = false;

  // Rows of the result window's inside: the data, the findings and the lines from the first
  // data row down; the verdict, the hint and the prompt at the bottom.
  const int prompt_row = test.bottom - test.top - 1;
  const int verdict_row = prompt_row - 2;
  const int hint_row = prompt_row - 1;

  int row = test.first_data_row;
  std::int16_t errors = 0;
  DataFindings findings;
  show_loopback_status(0);
  bool complete = run_data_part(test, row, errors, findings);
  if (complete) show_findings(findings, row, errors);

  // Row 25 counts every line that does not follow as one more error, so that its total agrees
  // with the verdict.
  for (int i = 0; i < kLineChecks && complete; ++i) {
    if (escape_pressed()) {
      complete = false;
      break;
    }
    const LineFinding finding = check_line(test.line_mcr, test.lines[i]);
    gotoxy(1, row++);
    cprintf("%s  %s", test.lines[i].name, kFindingTexts[finding]);
    write_result(finding == kFollows);
    if (finding == kFollows) continue;
    ++errors;
    show_loopback_status(errors);
  }
  restore_open_port();

  if (!complete) {
    line_test_state.aborted = true;
    write_centred(verdict_row, "TEST ABORTED");
    show_status_message(kEscapeMessage);
    delay(kAbortPauseMs);
    return;
  }
  show_loopback_status(errors);  // at the Setup's speed again
  const bool passed = errors == 0;
  write_centred(verdict_row, passed ? test.passed : test.failed);
  gotoxy(1, hint_row);
  if (!passed) cputs(hint_for(test, findings));
  write_centred(prompt_row, "PRESS ANY KEY TO CONTINUE");
  flush_keyboard();
  wait_for_key();
  rxq_reset(kRxQueueSize);  // whatever the far end sent meanwhile
}

void analog_plug_test() {
  run_loopback(kPlugTest);
}

void digital_uart_test() {
  run_loopback(kChipTest);
}

// Seventeen rows; no line end after the last, so that the window does not scroll.
constexpr char kPlugWiring[] =
    " A loopback plug sends back everything the port puts out, so the port\r\n"
    " can be tested with nothing else attached. Join these pins:\r\n"
    "\r\n"
    "                    DB-25 connector        DB-9 connector\r\n"
    "   TX  -> RX          2 to 3                 3 to 2\r\n"
    "   RTS -> CTS         4 to 5                 7 to 8\r\n"
    "   DTR -> DSR        20 to 6                 4 to 6\r\n"
    "   DTR -> DCD        20 to 8                 4 to 1\r\n"
    "   DTR -> RI         20 to 22                4 to 9\r\n"
    "\r\n"
    " DB-25: pin 20 is joined to pins 6, 8 and 22 together.\r\n"
    " DB-9:  pin 4 is joined to pins 6, 1 and 9 together.\r\n"
    " Signal ground (DB-25 pin 7, DB-9 pin 5) stays unconnected.\r\n"
    "\r\n"
    " Plug it into the port, then run Analog Loopback using a PLUG.\r\n"
    "\r\n"
    "                       PRESS ANY KEY TO CONTINUE";

void plug_technical_data() {
  open_frame_window(4, 5, 77, 23, kColorWhite, kColorBlue, 1, " Loopback Plug Technical Data ",
                    kColorWhite, kColorBlack, 0);
  cputs(kPlugWiring);
  flush_keyboard();
  wait_for_key();
}

struct LoopbackTest {
  std::int16_t choice;
  void (*run)();
};
constexpr LoopbackTest kTests[] = {
    {1, analog_plug_test},
    {2, digital_uart_test},
    {3, plug_technical_data},
};

}  // namespace

void run_loopback_tests() {
  line_test_state.aborted = false;
  line_test_state.loopback_counter = 0;
  line_test_state.mode_name = kModeName;
  hide_cursor();
  line_test_state.loopback_choice = loopback_menu();
  for (const LoopbackTest& test : kTests)
    if (test.choice == line_test_state.loopback_choice) test.run();
}

std::int16_t loopback_menu() {
  full_screen_window();
  clear_work_area();
  hide_cursor();
  open_frame_window(20, 4, 52, 9, kColorWhite, kColorBlue, 1, " Loopback Tests ", kColorWhite,
                    kColorBlack, 1);
  set_highlight_colors();
  write_entry(1);
  set_normal_colors();
  for (std::int16_t row = 2; row <= kMenuRows; ++row) write_entry(row);
  gotoxy(1, 1);

  for (;;) {
    const std::uint16_t key = wait_for_key();
    const auto row = static_cast<std::int16_t>(wherey());
    if (key == kKeyEnter) break;
    if (key == kKeyEscape) {
      gotoxy(1, kReturnToMainMenu);
      break;
    }
    if (row < 1 || row > kMenuRows) continue;
    if (key == kKeyUp) move_selection(row, row == 1 ? kMenuRows : row - 1);
    if (key == kKeyDown) move_selection(row, row == kMenuRows ? 1 : row + 1);
  }
  const auto choice = static_cast<std::int16_t>(wherey());
  restore_window();
  return choice;
}

std::int16_t digital_test_version() {
  return kDigitalTestVersion;
}
