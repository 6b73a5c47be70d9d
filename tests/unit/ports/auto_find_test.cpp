/*
 * Checks COM port discovery against simulated hardware. port_address_valid judges uart_base by
 * reserved address ranges and by the line control register. port_login initialises a port through
 * the BIOS and keeps its address only when that judgement passes. discover_ports, the start-up
 * detection, the Comm Port Login menu and the manual dialogue are checked through the rows they
 * draw and the table entries they leave. Each case uses a fresh HeadlessRun, on either a named
 * Machine or a RecordingHardware whose port reads, writes and BIOS inits can be counted.
 */
#include "ports/auto_find.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::centred;
using testing_support::current_info;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::placed;
using testing_support::RecordingHardware;
using testing_support::repeat;

// A whole blank 80-column row, as row() returns it for an empty screen line.
const std::string kBlankRow(80, ' ');

class AutoFindTest : public ::testing::Test {
 protected:
  // Program records are reset before every test, so uart_base, the port tables and program_state
  // from an earlier test cannot leak into the next.
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
  }
};

// --- judging an address ---

TEST_F(AutoFindTest, ReservedRangesAreRefusedWithoutLookingAtTheUart) {
  struct Case {
    std::uint16_t address;
    std::int16_t valid;
  };
  // The addresses sit on each side of every range edge; -1 means refused and 0 means accepted. For
  // example 0x31F passes, 0x320 is refused and 0x321 passes again, so that range is one address
  // wide.
  const Case cases[] = {
      {0x100, -1}, {0x1F8, -1}, {0x200, -1}, {0x20F, -1}, {0x210, 0},  {0x31F, 0},
      {0x320, -1}, {0x321, 0},  {0x377, 0},  {0x378, -1}, {0x37F, -1}, {0x380, 0},
      {0x3AF, 0},  {0x3B0, -1}, {0x3BF, -1}, {0x3C0, 0},  {0x3CF, 0},  {0x3D0, -1},
      {0x3DF, -1}, {0x3E0, 0},  {0x3EF, 0},  {0x3F0, -1}, {0x3F7, -1}, {0x3F8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.set_value(c.address + 3, 0x03);  // a UART initialised to 8N1 answers everywhere
    uart_base = c.address;
    EXPECT_EQ(port_address_valid(), c.valid);
    // A refused address is decided from its range alone and its LCR is never read; an accepted one
    // is read exactly once.
    EXPECT_EQ(hardware.reads_of(c.address + 3), c.valid == 0 ? 1 : 0);
  }
}

TEST_F(AutoFindTest, OnlyAnLcrOfExactly03IsAUart) {
  // 0x83 and 0x07 share the low bits of 0x03 yet are refused, so the check is equality rather than
  // a mask.
  for (const std::uint8_t lcr : {0x03, 0x83, 0x07, 0x00, 0xFF}) {
    SCOPED_TRACE(lcr);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.set_value(0x2E8 + 3, lcr);
    uart_base = 0x2E8;
    EXPECT_EQ(port_address_valid(), lcr == 0x03 ? 0 : -1);
  }
}

// --- logging a port in ---

TEST_F(AutoFindTest, LoginKeepsTheAddressOnlyWhenAUartAnswers) {
  struct Case {
    std::int16_t port;
    std::uint16_t address;
    std::uint8_t lcr;
    std::int16_t result;
  };
  // Ports 1 to 4 live in the BIOS table and 5 to 8 in ext_port_table. The cases cover a listed
  // port and an extension port, each with and without an answering UART, plus the reserved
  // addresses 0x3F0 and 0x378, which are refused even though their LCR reads 03.
  const Case cases[] = {
      {2, 0x2F8, 0x03, 0}, {3, 0x3E8, 0xFF, -1}, {1, 0x3F0, 0x03, -1},
      {6, 0x2A8, 0x03, 0}, {6, 0x2A8, 0xFF, -1}, {8, 0x378, 0x03, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " at " << std::hex << c.address);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.set_value(c.address + 3, c.lcr);
    EXPECT_EQ(port_login(c.port, c.address), c.result);

    // Only the logged-in port's entry changes; the other seven stay zero, and so does the port's
    // own entry after a refusal.
    const std::uint16_t kept = c.result == 0 ? c.address : 0;
    for (int n = 1; n <= 8; ++n) {
      // Port n maps to BIOS slot n-1 for 1 to 4 and to ext_port_table[n-5] for 5 to 8.
      const std::uint16_t entry = n <= 4 ? bios_com_port_address(n - 1) : ext_port_table[n - 5];
      EXPECT_EQ(entry, n == c.port ? kept : 0) << "entry of port " << n;
    }
    // Initialised through the BIOS at 300 bit/s, judged after 100 ms; uart_base names the
    // address tried, refused or not.
    ASSERT_EQ(hardware.bios_inits().size(), 1u);
    // BiosInit holds the zero-based port index and the parameter byte, so port 6 is recorded as
    // index 5.
    EXPECT_EQ(hardware.bios_inits()[0], (RecordingHardware::BiosInit{c.port - 1, 0x43}));
    EXPECT_DOUBLE_EQ(run.now_ms(), 100);
    EXPECT_EQ(uart_base, c.address);
  }
}

TEST_F(AutoFindTest, TheBiosInitialisationReachesTheAddressJustWritten) {
  HeadlessRun run(Machine{"default"});  // an 8250-B at 3E8 that the BIOS does not list
  // This machine's BIOS does not list port 3. The init can only reach 0x3E8 if port_login stores
  // the address in the table before it calls the BIOS.
  EXPECT_EQ(port_login(3, 0x3E8), 0);
  // Setting the LCR's top bit exposes the divisor at base and base+1, which are combined here as
  // low byte and high byte.
  outportb(0x3E8 + 3, 0x83);
  EXPECT_EQ(inportb(0x3E8) | inportb(0x3E8 + 1) << 8, 384);  // 300 bit/s
}

// --- listing and probing ---

TEST_F(AutoFindTest, DiscoverListsTheBiosPortsAndLogsInTheStandardAddressesThatAnswer) {
  HeadlessRun run(Machine{"default"});
  window(1, 4, 80, 24);
  // The default machine lists COM1 and COM2 and has an unlisted UART at 3E8, so the total is two
  // listed ports plus one auto-logged port.
  EXPECT_EQ(discover_ports(), 3);

  EXPECT_EQ(run.row(4), centred("   DOS Reports the following active Comm Ports "));
  EXPECT_EQ(run.row(5), placed("COMM 1   Port 3f8", 33));
  EXPECT_EQ(run.row(6), placed("COMM 2   Port 2f8", 33));
  EXPECT_EQ(run.row(7), kBlankRow);
  EXPECT_EQ(run.row(8), centred("  Searching for other Standard active COMM ports"));
  EXPECT_EQ(run.row(9), placed("Auto-logged COMM 3   Port 3e8", 27));
  EXPECT_EQ(run.row(10), centred("Comm 4 Not Found "));
  EXPECT_EQ(run.row(11), kBlankRow);
  // The probe writes the found address into BIOS slot 2 and leaves slot 3 at zero after its failed
  // try.
  EXPECT_EQ(bios_com_port_address(2), 0x3E8);
  EXPECT_EQ(bios_com_port_address(3), 0);
  EXPECT_EQ(run.console().bells(), 0);
}

TEST_F(AutoFindTest, DiscoverLogsInBothMissingStandardPorts) {
  HeadlessRun run(Machine{"com1=16550a@3f8,com2=16450@2f8,uart=16450@3e8,uart=8250b@2e8"});
  window(1, 4, 80, 24);
  EXPECT_EQ(discover_ports(), 4);

  EXPECT_EQ(run.row(5), placed("COMM 1   Port 3f8", 33));
  EXPECT_EQ(run.row(6), placed("COMM 2   Port 2f8", 33));
  EXPECT_EQ(run.row(9), placed("Auto-logged COMM 3   Port 3e8", 27));
  EXPECT_EQ(run.row(10), placed("Auto-logged COMM 4  Port 2e8", 27));
  EXPECT_EQ(bios_com_port_address(2), 0x3E8);
  EXPECT_EQ(bios_com_port_address(3), 0x2E8);
}

TEST_F(AutoFindTest, DiscoverProbesNothingWhenAllFourAreListed) {
  HeadlessRun run(Machine{"all-ports"}, "x");
  window(1, 4, 80, 24);
  // A sentinel base shows that with all four ports listed nothing is selected or probed, since
  // uart_base is never rewritten.
  uart_base = 0x1234;
  EXPECT_EQ(discover_ports(), 4);

  EXPECT_EQ(run.row(5), placed("COMM 1   Port 3f8", 33));
  EXPECT_EQ(run.row(8), placed("COMM 4   Port 2e8", 33));
  EXPECT_EQ(run.row(9), kBlankRow);
  EXPECT_EQ(run.row(10), kBlankRow);
  EXPECT_EQ(run.row(11), centred("  ALL Available COMM ports are in use...Press to Return"));
  EXPECT_EQ(run.console().bells(), 1);
  EXPECT_TRUE(run.console().script_done());  // it waited for the key
  EXPECT_EQ(uart_base, 0x1234);              // no port_select
}

TEST_F(AutoFindTest, DiscoverOnAMachineWithoutPortsFindsNone) {
  HeadlessRun run(Machine{"bare"});
  window(1, 4, 80, 24);
  EXPECT_EQ(discover_ports(), 0);
  // With nothing listed, the search heading moves up to row 6 and each of the four standard ports
  // gets its own Not Found row.
  EXPECT_EQ(run.row(5), kBlankRow);
  EXPECT_EQ(run.row(6), centred("  Searching for other Standard active COMM ports"));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(run.row(6 + n), centred("Comm " + std::to_string(n) + " Not Found "));
    EXPECT_EQ(bios_com_port_address(n - 1), 0);
  }
}

TEST_F(AutoFindTest, ANegativeTableWordIsNeitherListedNorProbed) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  // 0x8000 is negative as a signed word, so COM1 is neither counted nor shown. The BIOS inits go
  // only to the empty slots 2 and 3, and the 0x8000 word is left as it was.
  hardware.write_bios_com(0, 0x8000);
  hardware.write_bios_com(1, 0x2F8);
  window(1, 4, 80, 24);
  EXPECT_EQ(discover_ports(), 1);
  EXPECT_EQ(run.row(5), placed("COMM 2   Port 2f8", 33));
  ASSERT_EQ(hardware.bios_inits().size(), 2u);
  EXPECT_EQ(hardware.bios_inits()[0].index, 2);
  EXPECT_EQ(hardware.bios_inits()[1].index, 3);
  EXPECT_EQ(bios_com_port_address(0), 0x8000);
}

TEST_F(AutoFindTest, StartupDetectionCountsThePortsAndPutsBackTheSavedWindow) {
  HeadlessRun run(Machine{"default"}, "x");
  // A one-row window with its own colour and cursor is saved first, so the checks after detection
  // show that the window, the attribute and the cursor column are put back.
  window(2, 2, 78, 2);
  textattr(0x1F);
  gotoxy(5, 1);
  save_window();
  EXPECT_EQ(startup_port_detection(), 0);

  EXPECT_EQ(run.row(4), placed(" COM1 / COM2 Port Detection ", 1));
  EXPECT_EQ(run.row(5), placed(" --------------------------", 1));
  EXPECT_EQ(run.row(6), kBlankRow);
  EXPECT_EQ(run.row(7), centred("   DOS Reports the following active Comm Ports "));
  EXPECT_EQ(run.row(14), kBlankRow);
  EXPECT_EQ(run.row(15), placed(" Total Comm ports  =3", 1));
  EXPECT_EQ(run.row(16), placed("PRESS ANY KEY TO START TESTING", 1));
  // The detection heading is drawn in 0x0F whatever attribute the saved window had.
  EXPECT_EQ(run.attr(1, 4), 0x0F);
  EXPECT_TRUE(run.console().script_done());
  EXPECT_EQ(wherex(), 5);
  const text_info info = current_info();
  EXPECT_EQ(info.wintop, 2);
  EXPECT_EQ(info.attribute, 0x1F);
}

// --- the Comm Port Login menu ---

TEST_F(AutoFindTest, LoginMenuMovesTheSelectionWithWrapAround) {
  struct Case {
    const char* keys;
    int selected;
  };
  // The selection starts on the first of the three entries and wraps both ways: Up from the first
  // reaches the third, and three Downs come back to the first. Left and Tab move nothing.
  const Case cases[] = {{"", 1}, {"Down", 2}, {"Up", 3}, {"Down Down Down", 1}, {"Left Tab", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(Machine{"default"}, c.keys);
    // Ending on kScriptExhausted means the menu was still waiting for a key when the checks run,
    // so the highlight shows the last selection.
    EXPECT_EQ(run.run_until_end([] { comm_port_login_menu(); }).reason,
              RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(1, 34, 4), "╔[  Comm Port Login  ]═══════════╗");
    EXPECT_EQ(run.text(1, 34, 5), "║ Let me Auto Detect COMM Ports  ║");
    EXPECT_EQ(run.text(1, 34, 6), "║ You Manually Enter COMM Ports  ║");
    EXPECT_EQ(run.text(1, 34, 7), "║      Return To Main Menu       ║");
    EXPECT_EQ(run.text(1, 34, 8), "╚" + repeat("═", 32) + "╝");
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(run.attr(2, 4 + row), row == c.selected ? 0x70 : 0x1F) << row;
      EXPECT_EQ(run.attr(33, 4 + row), 0x1F) << row;  // past the 30-column entries
    }
    // The hidden cursor sits on the selected row, which is row 4 plus the entry's index.
    EXPECT_EQ(run.screen().cursor_screen_y(), 4 + c.selected);
    EXPECT_FALSE(run.screen().cursor_visible());
  }
}

TEST_F(AutoFindTest, LeavingTheLoginMenuProbesNothingAndClearsTheWorkArea) {
  // Esc from any entry, and Enter on Return To Main Menu reached by either direction, both leave
  // with -1.
  for (const char* keys : {"Esc", "Down Esc", "Up Enter", "Down Down Enter"}) {
    SCOPED_TRACE(keys);
    HeadlessRun run(Machine{"default"}, keys);
    full_screen_window();
    gotoxy(1, 10);
    cputs("left over");
    EXPECT_EQ(comm_port_login_menu(), -1);
    EXPECT_EQ(bios_com_port_address(2), 0);
    EXPECT_EQ(uart_base, 0);
    // Every row of the work area is blank afterwards, and the window is rows 4 to 24 even though a
    // full-screen window was active before.
    for (int y = 4; y <= 24; ++y) EXPECT_EQ(run.row(y), kBlankRow) << y;
    const text_info info = current_info();
    EXPECT_EQ(info.wintop, 4);
    EXPECT_EQ(info.winbottom, 24);
  }
}

TEST_F(AutoFindTest, AutoDetectionFromTheMenuKeepsTheOpenPortsBase) {
  // Enter picks auto detection, and the two x keys answer the prompts that follow it.
  HeadlessRun run(Machine{"default"}, "Enter x x");
  program_state.speed = 2400;
  // COM2 is opened at 2400 and marked as set up, so the test can show that probing 3E8 from the
  // menu does not leave uart_base pointing there.
  port_open(2400, 2);
  program_state.port_set_up = 1;
  program_state.last_setup_port = 2;
  EXPECT_EQ(comm_port_login_menu(), 0);

  EXPECT_EQ(bios_com_port_address(2), 0x3E8);  // probed and logged in
  EXPECT_EQ(uart_base, 0x2F8);
  EXPECT_EQ(run.row(4), centred("You Must Now set up your desired Comm Port"));
  EXPECT_EQ(run.row(5), centred("Press any key to continue"));
  EXPECT_TRUE(run.console().script_done());
  // The port the next close reaches is still the open one.
  port_close();
  // A zero modem control register after the close shows that the close reached the open port on
  // 2F8, not the probed one.
  EXPECT_EQ(uart_read_mcr(), 0);
}

// --- the manual log-in dialogue ---

constexpr int kPortRow = 14;  // screen rows of the dialogue's lines
constexpr int kAddressRow = 15;
constexpr int kMessageRow = 17;

// The dialogue's inner text on a screen row, columns 13 to 68.
std::string dialogue_row(const HeadlessRun& run, int y) {
  return run.text(13, 68, y);
}

std::string field_line(const std::string& prompt, const std::string& typed) {
  // A field line as the dialogue draws it: the prompt followed by the typed text, placed within
  // the 56-column row.
  return placed(prompt + typed, 1, 56);
}

TEST_F(AutoFindTest, ManualLoginLogsInAnAddressWhereAUartAnswers) {
  // An open port on COM2; port 5 typed in at the unlisted 8250-B.
  HeadlessRun run(Machine{"default"}, "5 Enter \"0x3E8\" Enter");
  // uart_base names an open COM2, so the check further down shows that the probe of 0x3E8 leaves
  // it unchanged.
  uart_base = 0x2F8;
  program_state.port_set_up = 1;
  EXPECT_EQ(run.run_until_end([] { manual_port_login(); }).reason,
            RunEnded::Reason::kScriptExhausted);

  // Port 5 is the first extension entry.
  EXPECT_EQ(ext_port_table[0], 0x3E8);
  EXPECT_EQ(uart_base, 0x2F8);
  EXPECT_EQ(dialogue_row(run, kMessageRow), placed("  COMM 5 logged in at Port 3e8", 1, 56));
  // A new entry is asked for at once, the fields empty again.
  EXPECT_EQ(dialogue_row(run, kPortRow), field_line("  Port number  [1-8] : ", ""));
  EXPECT_EQ(dialogue_row(run, kAddressRow), field_line("  Base address [hex] : ", ""));
  // Column 13 plus the 23-character prompt puts the cursor just after the port prompt.
  EXPECT_EQ(run.screen().cursor_screen_x(), 13 + 23);
  EXPECT_EQ(run.screen().cursor_screen_y(), kPortRow);
  EXPECT_TRUE(run.screen().cursor_visible());
  EXPECT_EQ(run.text(12, 69, 11), "╒[  Manual Port Login  ]" + repeat("═", 33) + "╕");
}

TEST_F(AutoFindTest, ManualLoginRefusesAndSaysWhy) {
  struct Case {
    const char* keys;
    std::int16_t port_set_up;
    bool probed;
    std::string message;
  };
  // The refusals are: 0x378 and 0x1F8 as reserved, 2F8 because it is the port already set up, and
  // 2A8 because the probe finds no UART there. Only the last case touches the hardware.
  const Case cases[] = {
      {"1 Enter \"378\" Enter", 0, false, "  Port 378 belongs to another device...not logged in"},
      {"1 Enter \"1f8\" Enter", 0, false, "  Port 1f8 belongs to another device...not logged in"},
      {"4 Enter \"2f8\" Enter", 1, false, "  Port 2f8 is the port in use...not logged in"},
      {"1 Enter \"2a8\" Enter", 0, true, "  No UART answers at Port 2a8...not logged in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    RecordingHardware hardware;  // no UART answers anywhere: LCR reads FF
    HeadlessRun run(c.keys, &hardware);
    hardware.write_bios_com(0, 0x3F8);
    hardware.write_bios_com(3, 0x2E8);
    uart_base = 0x2F8;
    program_state.port_set_up = c.port_set_up;
    EXPECT_EQ(run.run_until_end([] { manual_port_login(); }).reason,
              RunEnded::Reason::kScriptExhausted);

    EXPECT_EQ(dialogue_row(run, kMessageRow), placed(c.message, 1, 56));
    EXPECT_EQ(hardware.bios_inits().empty(), !c.probed);
    if (!c.probed) {
      // A refusal made before the probe must not read or write any port.
      EXPECT_TRUE(hardware.accesses().empty());
    }
    // The port keeps the entry it had; uart_base stays on the open port.
    EXPECT_EQ(bios_com_port_address(0), 0x3F8);
    EXPECT_EQ(bios_com_port_address(3), 0x2E8);
    EXPECT_EQ(uart_base, 0x2F8);
  }
}

TEST_F(AutoFindTest, ManualLoginAsksAgainAfterBadInput) {
  const std::string kBadPort = "  Not a port number...type 1 to 8";
  const std::string kBadHex = "  Not a hexadecimal address...type one such as 2e8";
  const std::string kBadBase = "  A UART base address is a multiple of 8 up to fff8";
  struct Case {
    const char* keys;
    int row;  // the prompt asked again
    std::string message;
  };
  // A port number that is empty, non-numeric or outside 1 to 8, including a two-digit one, asks
  // for the port again. An empty, bare-0x or non-hex address asks for the address again. So does a
  // hex value that is not a multiple of 8 or lies above 0xFFF8.
  const Case cases[] = {
      {"x Enter", kPortRow, kBadPort},
      {"Enter", kPortRow, kBadPort},
      {"0 Enter", kPortRow, kBadPort},
      {"9 Enter", kPortRow, kBadPort},
      {"1 0 Enter", kPortRow, kBadPort},
      {"2 Enter \"3g8\" Enter", kAddressRow, kBadHex},
      {"2 Enter \"0x\" Enter", kAddressRow, kBadHex},
      {"2 Enter Enter", kAddressRow, kBadHex},
      {"2 Enter \"3e9\" Enter", kAddressRow, kBadBase},
      {"2 Enter \"fffff8\" Enter", kAddressRow, kBadBase},
      {"2 Enter \"fffc\" Enter", kAddressRow, kBadBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    RecordingHardware hardware;
    HeadlessRun run(c.keys, &hardware);
    EXPECT_EQ(run.run_until_end([] { manual_port_login(); }).reason,
              RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(dialogue_row(run, kMessageRow), placed(c.message, 1, 56));
    EXPECT_EQ(run.screen().cursor_screen_x(), 13 + 23);
    EXPECT_EQ(run.screen().cursor_screen_y(), c.row);
    EXPECT_EQ(run.text(36, 41, c.row), "      ");  // the field emptied for the new try
    // Bad input never reaches the hardware, not even through a BIOS init.
    EXPECT_TRUE(hardware.accesses().empty());
    EXPECT_TRUE(hardware.bios_inits().empty());
  }
}

TEST_F(AutoFindTest, ManualFieldsEditDropExtendedKeysAndStopAtTheirLength) {
  // Backspace edits, Up is dropped whole (not taken as its scan code "H"), and an eighth
  // character does not fit the address field.
  RecordingHardware hardware;
  // The port field ends as 2 after Backspace. The address text 0x02e8 is accepted as 2E8, so a
  // leading zero after 0x is allowed.
  HeadlessRun run("1 Backspace 2 Enter \"0x02\" Up \"e8\" 8 Enter", &hardware);
  // Only port 2's base answers as a UART.
  hardware.set_value(0x2E8 + 3, 0x03);
  EXPECT_EQ(run.run_until_end([] { manual_port_login(); }).reason,
            RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(dialogue_row(run, kMessageRow), placed("  COMM 2 logged in at Port 2e8", 1, 56));
  EXPECT_EQ(bios_com_port_address(1), 0x2E8);
}

TEST_F(AutoFindTest, EscapeLeavesTheManualDialogueAndTheMenu) {
  // Esc at the port prompt, at the address prompt, or part way through typing a port leaves both
  // the dialogue and the menu with -1, and nothing is logged in.
  for (const char* keys : {"Down Enter Esc", "Down Enter 3 Enter Esc", "Down Enter 3 Esc"}) {
    SCOPED_TRACE(keys);
    HeadlessRun run(Machine{"default"}, keys);
    EXPECT_EQ(comm_port_login_menu(), -1);
    EXPECT_TRUE(run.console().script_done());
    EXPECT_EQ(bios_com_port_address(2), 0);
    EXPECT_EQ(uart_base, 0);
    for (int y = 4; y <= 24; ++y) EXPECT_EQ(run.row(y), kBlankRow) << y;
    EXPECT_FALSE(run.screen().cursor_visible());
  }
}

}  // namespace
