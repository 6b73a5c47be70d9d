// The Setup module: the Setup dialog with its preliminary diagnostics, the register checks with
// their plain-language diagnoses, and the tests of the modem's command processor.
#include "diagnostics/setup.h"

#include <cstdio>

#include <string_view>

#include "diagnostics/display_regs.h"
#include "diagnostics/modem_command.h"
#include "interactive/keyboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ports/auto_find.h"
#include "ports/change_baud.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
#include "shell/main.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kSetupVersion = 63;

constexpr std::int16_t kPassed = 0;
constexpr std::int16_t kFailed = -1;
constexpr std::int16_t kDeclined = -1;

constexpr std::uint8_t kCarriageReturn = 13;
constexpr int kSpace = ' ';

// --- the register checks ---

struct RegisterCheck {
  std::uint16_t (*read)();
  bool (*passes)(std::uint16_t value);
  const char* diagnosis;
};

// In the order the registers are read.
constexpr RegisterCheck kRegisterChecks[] = {
    {uart_read_lsr, [](std::uint16_t lsr) { return lsr == 0x60; },  // THRE and TEMT only
     "Line Status register readings show\r\nthat the Tx Holding Register THE\r\nor the Tx Shift "
     "Register TSE is not\r\nresetting properly. UART is suspect\r\nor connections to the UART "
     "from the\r\ncomputer.\r\n\r\n   PRESS ANY KEY TO CONTINUE"},
    {uart_read_lcr, [](std::uint16_t lcr) { return lcr == 0x03; },  // 8 bits, no parity, 1 stop
     "Line Control register readings show\r\nshow that the word length selected\r\nincorrect. WS1 "
     "and WS0 should both\r\nbe on indicating that 8 bit words \r\nare to be used. The UART is "
     "\r\ndefective or communications\r\nto the UART are suspect. \r\n   PRESS ANY KEY TO "
     "CONTINUE"},
    {uart_read_mcr, [](std::uint16_t mcr) { return mcr == 0x0B; },  // DTR, RTS and OUT2
     "Modem Control register readings\r\nshow that either DTR,RTS or OT2 \r\nsignals are not set "
     "properly.\r\nDTR & RTS are essential. OT2 is \r\nessential for interrupts. UART "
     "is\r\nsuspect or connections to the UART\r\nfrom the computer\r\n   PRESS ANY KEY TO "
     "CONTINUE"},
    {uart_read_msr, [](std::uint16_t msr) { return (msr & 0x30) != 0; },  // CTS or DSR
     "Modem Status Register readings show\r\nthat there is no status coming back\r\nfrom the "
     "modem to the UART. Neither\r\nRTS/CTS or DTR/DSR Pairs are active\r\nYour external cable "
     "may be wired\r\nwrong, or if this is an external\r\nmodem, check that the cable "
     "is\r\nplugged in.\r\n   PRESS ANY KEY TO CONTINUE"},
    {uart_read_iir, [](std::uint16_t iir) { return iir == 0x01; },  // nothing pending, no FIFO
     "Interrupt ID register readings show\r\nthat an interrupt is pending when\r\nnone should be. "
     "UART is suspect or\r\nconnections to the UART from the\r\ncomputer.\r\n\r\n\r\n   PRESS "
     "ANY KEY TO CONTINUE"},
    {uart_read_ier, [](std::uint16_t ier) { return ier == 0x01; },  // received data only
     "Interrupt Enable register readings\r\nshow that ERI Enable Receiver ints \r\nis not set "
     "properly. Suspect UART \r\nor connections to the UART from the\r\ncomputer.\r\n\r\n\r\n   "
     "PRESS ANY KEY TO CONTINUE"},
};

// What the 8259 check says for each IRQ line a port can have.
struct IrqDiagnosis {
  std::int16_t irq;
  const char* text;
};

constexpr IrqDiagnosis kIrqDiagnoses[] = {
    {4,
     "8259 Interrupt Controller has not\r\nresponded to setting the IRQ4 line.\r\nThis problem "
     "is on the system board\r\nof your computer. Run your computer\r\ndiagnostics program to "
     "locate\r\nthe error.\r\n\r\n   PRESS ANY KEY TO CONTINUE"},
    {3,
     "8259 Interrupt Controller has not\r\nresponded to setting the IRQ3 line.\r\nThis problem "
     "is on the system board\r\nof your computer. Run your computer\r\ndiagnostics program to "
     "locate the\r\nerror\r\n\r\n   PRESS ANY KEY TO CONTINUE"},
    {7,
     "8259 Interrupt Controller has not\r\nresponded to setting the IRQ7 line.\r\nThis problem "
     "is on the system board\r\nof your computer. Run your computer\r\ndiagnostics program to "
     "locate the\r\nerror\r\n\r\n   PRESS ANY KEY TO CONTINUE"},
    {5,
     "8259 Interrupt Controller has not\r\nresponded to setting the IRQ5 line.\r\nThis problem "
     "is on the system board\r\nof your computer. Run your computer\r\ndiagnostics program to "
     "locate the\r\nerror\r\n\r\n   PRESS ANY KEY TO CONTINUE"},
};

const char* irq_diagnosis(std::int16_t irq) {
  for (const IrqDiagnosis& diagnosis : kIrqDiagnoses)
    if (diagnosis.irq == irq) return diagnosis.text;
  return nullptr;
}

void show_hardware_tests_ok() {
  open_frame_window(40, 10, 66, 14, kColorWhite, kColorRed, 0, "Diagnostics", kColorWhite,
                    kColorRed, 0);
  cputs("    Hardware tests OK");
  cputs("\r\nPress any key to continue");
  flush_keyboard();
  getch();
}

// --- the modem tests ---

struct ModemIdentity {
  const char* reply_part;
  const char* message;
  std::int16_t modem_2400_flag;
  bool courier;  // a fast modem: the Courier profile, kept for this port
};

// Tried in this order; the first part found in the reply decides.
constexpr ModemIdentity kModemIdentities[] = {
    {"12", "Modem ID reports a 1200 bps Modem installed", kTrue, false},
    {"24", "Modem ID reports a 2400 bps Modem installed", kFalse, false},
    {"96", "Modem reports a 9600 bps Modem installed", kTrue, true},
    {"144", "Modem reports a 9600 /1440 bps Modem installed", kTrue, true},
};

void end_line() {
  cputs("\r\n");
}

void hardware_reset_modem() {
  center_text("Trying a Hardware reset of the Modem Microprocessor");
  end_line();
  uart_raise_handshake();
  modem_hard_reset();
}

// --- the Setup dialog ---

struct UartTypeMessage {
  std::int16_t type;
  const char* message;
};
constexpr UartTypeMessage kUartTypeMessages[] = {
    {0, "An 8250-B Uart has been detected"},
    {1, "A 16450 / 8250A Uart has been detected"},
    {2, "A 16550AN Buffered UART has been detected"},
    {3, "A 16550 Non-buffered UART has been detected"},
};

constexpr std::int16_t kOptionTestModem = 1;
constexpr std::int16_t kOptionTestUart = 2;
constexpr std::int16_t kOptionReturn = 3;

// Each row with its own text; the first names the port and speed chosen just before.
const char* option_text(int row) {
  static char test_modem[48];
  if (row == kOptionTestModem) {
    std::snprintf(test_modem, sizeof test_modem, " Test Modem / Port %d to %u BPS   ",
                  program_state.port_number, static_cast<unsigned>(program_state.speed));
    return test_modem;
  }
  return row == kOptionTestUart ? " Test the UART Hardware Only       "
                                : " Don't set up modem, return to Menu ";
}

void draw_option_row(int row) {
  write_menu_entry(static_cast<std::int16_t>(row), option_text(row));
}

void move_option_selection(int from, int to) {
  move_menu_selection(static_cast<std::int16_t>(from), option_text(from),
                      static_cast<std::int16_t>(to), option_text(to));
  gotoxy(1, to);
}

// The " Select an Option " window; returns the row chosen with Enter.
std::int16_t choose_setup_option() {
  open_frame_window(21, 12, 59, 16, screen_state.normal_fg, screen_state.normal_bg, 0,
                    " Select an Option ", kColorWhite, kColorBlack, 0);
  set_highlight_colors();
  draw_option_row(kOptionTestModem);
  set_normal_colors();
  draw_option_row(kOptionTestUart);
  draw_option_row(kOptionReturn);
  gotoxy(1, 1);
  for (;;) {
    const std::uint16_t key = wait_for_key();
    const int row = wherey();
    if (key == kKeyUp) move_option_selection(row, row == 1 ? 3 : row - 1);
    if (key == kKeyDown) move_option_selection(row, row == 3 ? 1 : row + 1);
    if (key == kKeyEnter) return static_cast<std::int16_t>(wherey());
  }
}

// Any port number outside 1 to 8 leaves the base address as it is.
void point_engine_at_port(std::int16_t port) {
  if (port >= 1 && port <= 8) uart_base = port_table_address(port);
}

void show_setting_port() {
  window(1, 25, 80, 25);
  gotoxy(1, 1);
  set_highlight_colors();
  clrscr();
  cputs("            ");
  cprintf("Setting Port %d , Port address %X to baud rate %u", program_state.port_number,
          static_cast<unsigned>(uart_base), static_cast<unsigned>(program_state.speed));
  show_device_behind(uart_base);
}

// The register checks that follow are the whole test of a UART-only Setup.
void show_uart_only_heading() {
  end_line();
  center_text("Testing UART Hardware Only");
  end_line();
  center_text("--------------------------");
  end_line();
}

// The address refused by the port log-in: the registers at that address, explained.
std::int16_t report_defective_port() {
  cputs("\a");
  end_line();
  status_line("       WARNING...This COMM PORT MODEM STATUS & ID REGISTERS ARE DEFECTIVE");
  end_line();
  show_registers();
  check_port_hardware(kCheckReporting);
  return kDeclined;
}

}  // namespace

// --- the register checks ---

std::int16_t check_port_hardware(std::int16_t mode) {
  std::int16_t result = kPassed;
  const bool reporting = mode == kCheckReporting;
  for (const RegisterCheck& check : kRegisterChecks) {
    if (check.passes(check.read())) continue;
    result = kFailed;
    if (reporting) show_diagnosis(check.diagnosis);
  }
  // The port's IRQ line, the one it is opened on, must be enabled: its bit 1 in the inverted
  // mask. A port number outside 1 to 8 has no line to check.
  const auto enabled_irqs = static_cast<std::uint8_t>(~pic_read_mask());
  const std::int16_t irq = port_irq(program_state.port_number);
  if (irq >= 0 && (enabled_irqs & (1u << irq)) == 0) {
    result = kFailed;
    if (reporting) show_diagnosis(irq_diagnosis(irq));
  }
  if (reporting && result == kPassed) show_hardware_tests_ok();
  return result;
}

void show_diagnosis(const char* text) {
  open_frame_window(40, 10, 77, 20, kColorWhite, kColorRed, 0, "Diagnostics", kColorWhite,
                    kColorRed, 0);
  cputs(text);
  flush_keyboard();
  getch();
}

// --- the modem tests ---

// Searches the receive queue's text view: everything received since its last reset, never
// past the buffer's end.
bool modem_reply_contains(const char* text) {
  const std::string_view received(reinterpret_cast<const char*>(rx_queue.buffer),
                                  rxq_text_length());
  return received.find(text) != std::string_view::npos;
}

std::int16_t test_command_mode() {
  rxq_reset(kRxQueueSize);
  modem_send_byte(kCarriageReturn);  // ends any half-typed command
  delay(2000);
  modem_send_command("AT");
  delay(3000);
  if (modem_reply_contains("OK")) {
    center_text("Modem Microprocessor Command Bus Active");
    end_line();
    return kPassed;
  }
  center_text("Modem Microprocessor Command Mode Not Detected");
  end_line();
  center_text("Software Reset Initiated");
  end_line();
  return kFailed;
}

// The queue is not reset between the attempts: an "OK" to the "ATZ" of one hard reset is found
// by the next attempt although the hard reset flushed the queue.
std::int16_t software_reset_modem() {
  rxq_reset(kRxQueueSize);
  delay(2000);  // guard time
  for (int plus = 0; plus < 3; ++plus) modem_send_byte('+');
  delay(2000);
  modem_send_command("ATZ");
  delay(5000);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (modem_reply_contains("OK")) continue;
    cprintf("          No Response...resetting Modem Microprocessor ...attempt #%d\r\n", attempt);
    modem_hard_reset();
  }
  return modem_reply_contains("OK") ? kPassed : kFailed;
}

void identify_modem() {
  if (program_state.last_setup_port != program_state.port_number) load_generic_profile();
  program_state.modem_2400_flag = kTrue;
  rxq_reset(kRxQueueSize);
  modem_send_byte(kCarriageReturn);
  delay(300);
  modem_send_command("ATI0");
  delay(3000);
  for (const ModemIdentity& identity : kModemIdentities) {
    if (!modem_reply_contains(identity.reply_part)) continue;
    center_text(identity.message);
    end_line();
    program_state.modem_2400_flag = identity.modem_2400_flag;
    if (identity.courier) {
      load_courier_profile();
      program_state.last_setup_port = program_state.port_number;
    }
    return;
  }
  center_text("No Modem ID received...using Generic driver");
  end_line();
  center_text("Software Reset Initiated");
  end_line();
}

// Only the answer to the setup string counts: the queue is emptied after the identification,
// whose own "OK" would otherwise pass a setup string that the modem refused.
std::int16_t test_setup_commands() {
  rxq_reset(kRxQueueSize);
  identify_modem();
  rxq_reset(kRxQueueSize);
  modem_send_command(modem_profile.setup_string);
  delay(4000);
  if (modem_reply_contains("OK")) {
    center_text("Modem Microprocessor Accepts Setup Commands");
    end_line();
    return kPassed;
  }
  end_line();
  center_text("Modem Microprocessor Did Not Accept Setup Commands");
  end_line();
  return kFailed;
}

void test_modem_microprocessor() {
  end_line();
  center_text("Testing Modem Microprocessor");
  end_line();
  center_text("----------------------------");
  end_line();
  if (test_command_mode() == kFailed && software_reset_modem() == kFailed) {
    end_line();
    end_line();
    hardware_reset_modem();
  }
  if (test_setup_commands() == kFailed) hardware_reset_modem();
  // The verdict: an "OK" to the setup string or to the hardware reset that followed it. Its
  // line is ended, so that the Setup's next message cannot write over it.
  if (modem_reply_contains("OK")) {
    end_line();
    end_line();
    center_text("Modem Microprocessor ON-LINE");
    end_line();
    program_state.micro_flag = kMicroOn;
    return;
  }
  cputs("\a");
  end_line();
  end_line();
  center_text("WARNING...This unit does not have a Compatible Modem attached");
  end_line();
  program_state.micro_flag = kMicroOff;
}

// --- the Setup dialog ---

void show_uart_type() {
  const std::int16_t type = detect_uart_type();
  for (const UartTypeMessage& entry : kUartTypeMessages)
    if (entry.type == type) center_text(entry.message);
}

std::int16_t run_setup() {
  bool status_confirmed = false;
  program_state.micro_flag = kMicroOff;
  int view_answer = 'A';  // a refusal
  rxq_reset(kRxQueueSize);
  status_line(kProgramBanner);
  hide_cursor();
  clear_work_area();
  save_window();
  if (select_port_and_speed() == kNoComPort) {
    set_normal_colors();
    return kNoComPort;
  }

  const std::int16_t option = choose_setup_option();
  if (option == kOptionReturn) return kDeclined;
  program_state.micro_flag = option == kOptionTestModem ? kMicroOn : kMicroOff;

  end_line();
  restore_window();
  if (program_state.port_set_up > 0) port_close();
  end_line();
  center_text("Preliminary Diagnostic Checks of Hardware");
  end_line();
  center_text("-----------------------------------------");
  end_line();
  point_engine_at_port(program_state.port_number);
  if (port_login(program_state.port_number, uart_base) == -1) return report_defective_port();
  uart_poll_receive();  // whatever the receiver holds goes into the queue
  show_uart_type();
  uart_write_lcr(0x03);
  end_line();
  save_window();
  port_open(program_state.speed, program_state.port_number);
  show_setting_port();
  restore_window();

  if (program_state.micro_flag == kMicroOn)
    test_modem_microprocessor();
  else
    show_uart_only_heading();
  if (program_state.last_setup_port != program_state.port_number) load_generic_profile();

  if (uart_read_msr() == 0) {
    cputs("\a");
    end_line();
    center_text("WARNING...The Modem Device appears to be off or not connected");
    end_line();
    center_text("Press any key to see Register Status and Diagnosis");
    flush_keyboard();
    getch();
  } else if (check_port_hardware(kCheckQuiet) == kPassed) {
    center_text("Modem - UART Status appears correct");
    end_line();
    status_confirmed = true;
    if (program_state.port_set_up == 0) {
      // The first Setup of a run always shows the registers.
      center_text("Press any key to continue");
      flush_keyboard();
      getch();
      view_answer = kSpace;
      program_state.port_set_up = 1;
    } else {
      center_text("To View Registers press Spacebar..any other key returns");
      flush_keyboard();
      view_answer = getch();
      uart_read_lsr();
      if (view_answer != kSpace) {
        end_line();
        center_text("Use the REGS function from the main menu to see status");
        delay(1000);
        end_line();
        center_text("Returning to Main Menu....");
        delay(500);
      }
    }
  }
  program_state.last_setup_port = program_state.port_number;

  if (program_state.micro_flag == kMicroOn && status_confirmed && view_answer == kSpace) {
    show_registers_and_sregs();
  } else if (!status_confirmed || view_answer == kSpace) {
    save_window();
    hide_cursor();
    show_registers();
    check_port_hardware(kCheckReporting);
  }
  restore_window();
  show_cursor();
  if (program_state.port_set_up == 0) program_state.port_set_up = 1;
  rxq_flush();
  return 0;
}

std::int16_t setup_version() {
  return kSetupVersion;
}
