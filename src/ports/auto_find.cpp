// The Auto Find module: a COM port is logged in by writing its base address into its port
// table entry (the BIOS COM table for ports 1 to 4, ext_port_table for 5 to 8) and keeping it
// there only when a UART answers at it. Detection lists what the BIOS reports and probes the
// standard addresses of the COM numbers it left empty; the Comm Port Login menu offers
// detection and a dialogue in which the user types an address.
#include "ports/auto_find.h"

#include "interactive/keyboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr std::int16_t kAutoFindVersion = 26;

constexpr int kComPorts = 4;
constexpr std::uint16_t kStandardAddresses[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// The PC's own devices (system board, game port, hard disk controller, printer, monochrome
// and colour adapters, floppy controller): never a serial port, whatever answers there.
struct AddressRange {
  std::uint16_t first;
  std::uint16_t last;
};
constexpr AddressRange kReservedRanges[] = {
    {0x000, 0x1FF}, {0x200, 0x20F}, {0x320, 0x320}, {0x378, 0x37F},
    {0x3B0, 0x3BF}, {0x3D0, 0x3DF}, {0x3F0, 0x3F7},
};

// What the BIOS initialisation leaves in LCR: eight data bits, no parity, one stop bit.
constexpr std::uint16_t kLcrEightNoneOne = 0x03;
constexpr std::uint16_t kLoginSpeed = 300;
constexpr unsigned kLoginSettleMs = 100;

constexpr const char* kListedLabels[kComPorts] = {"COMM 1   Port ", "COMM 2   Port ",
                                                  "COMM 3   Port ", "COMM 4   Port "};
constexpr const char* kNotFoundLines[kComPorts] = {"Comm 1 Not Found ", "Comm 2 Not Found ",
                                                   "Comm 3 Not Found ", "Comm 4 Not Found "};
constexpr const char* kAutoLoggedLabels[kComPorts] = {
    "Auto-logged COMM 1   Port ", "Auto-logged COMM 2   Port ", "Auto-logged COMM 3   Port ",
    "Auto-logged COMM 4  Port "};

bool address_reserved(std::uint16_t address) {
  for (const AddressRange& range : kReservedRanges)
    if (address >= range.first && address <= range.last) return true;
  return false;
}

bool port_in_tables(std::int16_t port) {
  return port >= 1 && port <= 8;
}

void set_port_table_entry(std::int16_t port, std::uint16_t address) {
  if (!port_in_tables(port)) return;
  if (port <= kComPorts)
    set_bios_com_port_address(port - 1, address);
  else
    ext_port_table[port - 5] = address;
}

struct DetectionScreen {
  const char* title;
  const char* underline;
  const char* prompt;
};
constexpr DetectionScreen kStartupDetection = {" COM1 / COM2 Port Detection ",
                                               " -------------------------- ",
                                               "PRESS ANY KEY TO START TESTING"};
constexpr DetectionScreen kMenuDetection = {" Auto Port Detection ", " ------------------- ",
                                            "PRESS ANY KEY TO CONTINUE"};

std::int16_t show_detection(const DetectionScreen& screen) {
  clear_work_area();
  cputs(screen.title);
  cputs("\r\n");
  cputs(screen.underline);
  cputs("\r\n");
  cputs("\r\n");
  const std::int16_t count = discover_ports();
  cputs("\r\n");
  cputs(" Total Comm ports  =");
  cprintf("%d", count);
  cputs("\r\n");
  cputs(screen.prompt);
  wait_for_key();
  restore_window();
  return 0;
}

// --- the Comm Port Login menu ---

constexpr int kLoginEntryCount = 3;
constexpr const char* kLoginEntries[kLoginEntryCount] = {" Let me Auto Detect COMM Ports",
                                                         " You Manually Enter COMM Ports",
                                                         "      Return To Main Menu     "};
constexpr int kAutoDetectRow = 1;
constexpr int kManualRow = 2;
constexpr int kReturnRow = 3;

void write_login_entry(int row) {
  write_menu_entry(static_cast<std::int16_t>(row), kLoginEntries[row - 1]);
}

// Moves the selection and leaves the cursor at the start of the new row.
void move_login_selection(int from, int to) {
  move_menu_selection(static_cast<std::int16_t>(from), kLoginEntries[from - 1],
                      static_cast<std::int16_t>(to), kLoginEntries[to - 1]);
  gotoxy(1, to);
}

// The row chosen with Enter; Escape chooses "Return To Main Menu".
int choose_login_entry() {
  for (;;) {
    const std::uint16_t key = wait_for_key();
    const int row = wherey();
    switch (key) {
      case kKeyUp:
        move_login_selection(row, row == 1 ? kLoginEntryCount : row - 1);
        break;
      case kKeyDown:
        move_login_selection(row, row == kLoginEntryCount ? 1 : row + 1);
        break;
      case kKeyEscape:
        gotoxy(1, kReturnRow);
        return wherey();
      case kKeyEnter:
        return row;
      default:
        break;
    }
  }
}

// --- the manual log-in dialogue ---

constexpr int kPortRow = 3;
constexpr int kAddressRow = 4;
constexpr int kMessageRow = 6;
constexpr int kHintRow = 8;
constexpr int kMessageWidth = 55;  // the window's 56 columns less the last, so nothing wraps

constexpr char kManualTitle[] = "   Log in a COMM port that the BIOS does not report";
constexpr char kManualUnderline[] = "   ------------------------------------------------";
constexpr char kManualHint[] = "  ENTER logs the port in...ESCAPE returns to the Menu";
constexpr char kPortPrompt[] = "  Port number  [1-8] : ";
constexpr char kAddressPrompt[] = "  Base address [hex] : ";
constexpr int kPromptLength = sizeof kPortPrompt - 1;
static_assert(sizeof kPortPrompt == sizeof kAddressPrompt);

constexpr std::int16_t kPortFieldSize = 3;     // two characters: "10" is refused, not cut to "1"
constexpr std::int16_t kAddressFieldSize = 7;  // "0x" and four digits
constexpr std::int32_t kHighestBase = 0xFFF8;  // its eight registers end at 0xFFFF
constexpr std::int32_t kRegisterSpan = 8;

constexpr char kNotAPortNumber[] = "  Not a port number...type 1 to 8";
constexpr char kNotAnAddress[] = "  Not a hexadecimal address...type one such as 2e8";
constexpr char kNotABaseAddress[] = "  A UART base address is a multiple of 8 up to fff8";
constexpr char kReservedAddress[] = "  Port %x belongs to another device...not logged in";
constexpr char kOpenPortAddress[] = "  Port %x is the port in use...not logged in";
constexpr char kNoUartAnswers[] = "  No UART answers at Port %x...not logged in";
constexpr char kLoggedIn[] = "  COMM %d logged in at Port %x";

constexpr std::int16_t kEscaped = -1;
constexpr int kEscapeCharacter = 27;
constexpr int kEnterCharacter = 13;
constexpr int kBackspaceCharacter = 8;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

// A line typed at the cursor as read_line reads it, except that Escape abandons it (kEscaped)
// and an extended key is dropped whole.
std::int16_t read_field(char* buffer, std::int16_t capacity) {
  std::int16_t length = 0;
  buffer[0] = '\0';
  for (;;) {
    const int ch = wait_for_key() & 0xFF;
    if (ch == kEscapeCharacter) return kEscaped;
    if (ch == kEnterCharacter) return length;
    if (ch == kBackspaceCharacter) {
      if (length > 0) {
        buffer[--length] = '\0';
        gotoxy(wherex() - 1, wherey());
        putch(' ');
        gotoxy(wherex() - 1, wherey());
      }
    } else if (ch >= kFirstPrintable && ch <= kLastPrintable && length < capacity - 1) {
      buffer[length++] = static_cast<char>(ch);
      buffer[length] = '\0';
      putch(ch);
    }
  }
}

// The prompt on `row` with an empty field after it; the cursor at the field's start.
void open_field(int row, const char* prompt, std::int16_t field_size) {
  gotoxy(1, row);
  cputs(prompt);
  for (int i = 1; i < field_size; ++i) putch(' ');
  gotoxy(kPromptLength + 1, row);
}

// Blanks the message row and leaves the cursor at its start for the next message.
void clear_message() {
  gotoxy(1, kMessageRow);
  for (int i = 0; i < kMessageWidth; ++i) putch(' ');
  gotoxy(1, kMessageRow);
}

// A decimal number, or -1 when the text is empty or holds anything but digits. The field is
// two characters long, so the value cannot overflow.
int parse_decimal(const char* text) {
  if (*text == '\0') return -1;
  int value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
  }
  return value;
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A hexadecimal number with or without "0x", or -1 when the text is none. The field is six
// characters long, so the value fits.
std::int32_t parse_hexadecimal(const char* text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (*text == '\0') return -1;
  std::int32_t value = 0;
  for (; *text != '\0'; ++text) {
    const int digit = hex_digit(*text);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The port number typed, asked again until it is one; kEscaped on Escape.
std::int16_t ask_port_number() {
  char field[kPortFieldSize];
  for (;;) {
    open_field(kPortRow, kPortPrompt, kPortFieldSize);
    if (read_field(field, kPortFieldSize) == kEscaped) return kEscaped;
    const auto port = static_cast<std::int16_t>(parse_decimal(field));
    clear_message();
    if (port_in_tables(port)) return port;
    cputs(kNotAPortNumber);
  }
}

// The base address typed, asked again until it is one whose eight registers fit the I/O
// space; kEscaped on Escape.
std::int32_t ask_base_address() {
  char field[kAddressFieldSize];
  for (;;) {
    open_field(kAddressRow, kAddressPrompt, kAddressFieldSize);
    if (read_field(field, kAddressFieldSize) == kEscaped) return kEscaped;
    const std::int32_t address = parse_hexadecimal(field);
    clear_message();
    if (address < 0)
      cputs(kNotAnAddress);
    else if (address > kHighestBase || address % kRegisterSpan != 0)
      cputs(kNotABaseAddress);
    else
      return address;
  }
}

// A reserved address is refused before anything is written to it, and so is the open port's
// own: the BIOS initialisation of a log-in would set it to 300 bit/s and turn its receive
// interrupt off. The probe leaves uart_base on the open port, and a refused address leaves the
// entry the port had before.
void log_in_typed_port(std::int16_t port, std::uint16_t address) {
  if (address_reserved(address)) {
    cprintf(kReservedAddress, static_cast<unsigned>(address));
    return;
  }
  if (program_state.port_set_up > 0 && address == uart_base) {
    cprintf(kOpenPortAddress, static_cast<unsigned>(address));
    return;
  }
  const std::uint16_t open_port_base = uart_base;
  const std::uint16_t previous_entry = port_table_address(port);
  const std::int16_t result = port_login(port, address);
  uart_base = open_port_base;
  if (result == 0) {
    cprintf(kLoggedIn, port, static_cast<unsigned>(address));
  } else {
    set_port_table_entry(port, previous_entry);
    cprintf(kNoUartAnswers, static_cast<unsigned>(address));
  }
}

// The host's device behind a port (a device path, a remote port's address) on a line of its
// own under the port's line; nothing for a UART of the simulated PC.
void show_host_device(std::uint16_t address) {
  const char* device = port_device_name(address);
  if (device == nullptr) return;
  center_text(device);
  cputs("\r\n");
}

}  // namespace

std::int16_t port_address_valid() {
  if (address_reserved(uart_base)) return -1;
  return uart_read_lcr() == kLcrEightNoneOne ? 0 : -1;
}

std::int16_t port_login(std::int16_t port, std::uint16_t address) {
  set_port_table_entry(port, address);
  port_select(kLoginSpeed, port);
  delay(kLoginSettleMs);
  if (port_address_valid() == 0) return 0;
  set_port_table_entry(port, 0);
  return -1;
}

std::int16_t discover_ports() {
  std::int16_t count = 0;
  center_text("   DOS Reports the following active Comm Ports ");
  cputs("\r\n");
  for (int i = 0; i < kComPorts; ++i) {
    const std::uint16_t address = bios_com_port_address(i);
    if (static_cast<std::int16_t>(address) > 0) {
      center_text(kListedLabels[i]);
      cprintf("%x\r\n", static_cast<unsigned>(address));
      show_host_device(address);
      ++count;
    }
  }
  if (count == kComPorts) {
    cputs("\r\n");
    cputs("\a");
    cputs("\r\n");
    center_text("  ALL Available COMM ports are in use...Press to Return");
    wait_for_key();
    return count;
  }

  cputs("\r\n");
  center_text("  Searching for other Standard active COMM ports");
  cputs("\r\n");
  for (int i = 0; i < kComPorts; ++i) {
    if (bios_com_port_address(i) != 0) continue;
    if (port_login(static_cast<std::int16_t>(i + 1), kStandardAddresses[i]) != 0) {
      center_text(kNotFoundLines[i]);
      cputs("\r\n");
    } else {
      center_text(kAutoLoggedLabels[i]);
      cprintf("%x", static_cast<unsigned>(bios_com_port_address(i)));
      ++count;
      cputs("\r\n");
      show_host_device(bios_com_port_address(i));
    }
  }
  return count;
}

std::int16_t startup_port_detection() {
  return show_detection(kStartupDetection);
}

std::int16_t auto_port_detection() {
  return show_detection(kMenuDetection);
}

std::int16_t comm_port_login_menu() {
  full_screen_window();
  clear_work_area();
  hide_cursor();
  open_frame_window(1, 4, 34, 8, 15, 1, 1, " Comm Port Login ", 15, 0, 1);
  set_highlight_colors();
  write_login_entry(1);
  set_normal_colors();
  write_login_entry(2);
  write_login_entry(3);
  gotoxy(1, 1);

  switch (choose_login_entry()) {
    case kAutoDetectRow: {
      // The probe moves uart_base from address to address; the open port keeps its own, for
      // the port_close that comes next.
      const std::uint16_t open_port_base = uart_base;
      auto_port_detection();
      uart_base = open_port_base;
      center_text("You Must Now set up your desired Comm Port");
      cputs("\r\n");
      center_text("Press any key to continue");
      wait_for_key();
      return 0;
    }
    case kManualRow:
      manual_port_login();
      return -1;
    default:
      restore_window();
      return -1;
  }
}

void manual_port_login() {
  open_frame_window(12, 11, 69, 20, 15, 1, 0, " Manual Port Login ", 15, 0, 0);
  cputs(kManualTitle);
  gotoxy(1, 2);
  cputs(kManualUnderline);
  gotoxy(1, kHintRow);
  cputs(kManualHint);
  show_cursor();
  for (;;) {
    open_field(kAddressRow, kAddressPrompt, kAddressFieldSize);
    const std::int16_t port = ask_port_number();
    if (port == kEscaped) break;
    const std::int32_t address = ask_base_address();
    if (address == kEscaped) break;
    log_in_typed_port(port, static_cast<std::uint16_t>(address));
  }
  hide_cursor();
  restore_window();
}

std::int16_t auto_find_version() {
  return kAutoFindVersion;
}
