/*
 * Checks the port and speed menus and the Alt-B speed change. ports_menu offers only COM slots
 * whose BIOS word is positive and stores the choice in program_state.port_number. baud_menu stores
 * 300, 1200 or 2400 in program_state.speed, and select_port_and_speed runs both menus. change_baud
 * runs the menus and, only while a port is open, rewrites that port's divisor for the new speed;
 * without a usable COM port both menus return kNoComPort and draw nothing.
 */
#include "ports/change_baud.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "support/uart_registers.h"
#include "tui/window.h"

namespace {

using platform::RunEnded;
using testing_support::current_info;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::read_divisor;
using testing_support::RecordingHardware;
using testing_support::repeat;

class ChangeBaudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
  }
};

// Writes the four BIOS COM words in slot order, with slot 0 being COM1.
void set_bios_table(RecordingHardware& hardware, const std::array<std::uint16_t, 4>& words) {
  for (int i = 0; i < 4; ++i) hardware.write_bios_com(i, words[static_cast<std::size_t>(i)]);
}

// --- the ports menu ---

TEST_F(ChangeBaudTest, PortsMenuOffersOnlyTheLoggedInPorts) {
  struct Case {
    std::array<std::uint16_t, 4> table;
    const char* keys;
    std::int16_t port;
  };
  // The selection starts on the first offered port, moves only among offered ports and wraps; Esc
  // and Left do nothing. With 0x8000 in COM1, Down Down from COM2 goes to COM3 and wraps back to
  // COM2.
  const Case cases[] = {
      {{0, 0, 0x3E8, 0}, "Enter", 3},
      {{0, 0, 0x3E8, 0}, "Up Down Down Enter", 3},
      {{0, 0, 0, 0x2E8}, "Enter", 4},
      {{0x3F8, 0, 0, 0x2E8}, "Enter", 1},
      {{0x3F8, 0, 0, 0x2E8}, "Down Enter", 4},
      {{0x3F8, 0, 0, 0x2E8}, "Down Down Enter", 1},
      {{0x3F8, 0, 0, 0x2E8}, "Up Enter", 4},
      {{0x3F8, 0, 0, 0x2E8}, "Esc Left Enter", 1},
      {{0x8000, 0x2F8, 0x3E8, 0}, "Down Down Enter", 2},  // a negative word is no port
      {{0x3F8, 0x2F8, 0x3E8, 0x2E8}, "Up Enter", 4},
      {{0x3F8, 0x2F8, 0x3E8, 0x2E8}, "Down Down Up Enter", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " with COM3 at " << c.table[2]);
    RecordingHardware hardware;
    HeadlessRun run(c.keys, &hardware);
    set_bios_table(hardware, c.table);
    EXPECT_EQ(ports_menu(), 0);
    EXPECT_EQ(program_state.port_number, c.port);

    for (int row = 1; row <= 4; ++row) {
      // Casting to signed follows the menu's rule that only a word above zero is a port.
      const bool offered =
          static_cast<std::int16_t>(c.table[static_cast<std::size_t>(row - 1)]) > 0;
      const std::string entry =
          offered ? " Use COMM " + std::to_string(row) + " " : repeat(" ", 12);
      // A missing port's row is blank, and the highlight never lands on it.
      EXPECT_EQ(run.text(21, 33, 4 + row), entry + " ") << row;
      EXPECT_EQ(run.attr(21, 4 + row), row == c.port ? 0x70 : 0x1F) << row;
      EXPECT_EQ(run.attr(33, 4 + row), 0x1F) << row;
    }
  }
}

TEST_F(ChangeBaudTest, PortsMenuFrameAndFirstSelection) {
  RecordingHardware hardware;
  HeadlessRun run("Down", &hardware);
  set_bios_table(hardware, {0, 0x2F8, 0x3E8, 0});
  EXPECT_EQ(run.run_until_end([] { ports_menu(); }).reason, RunEnded::Reason::kScriptExhausted);
  EXPECT_EQ(run.text(20, 34, 4), "╔[  Ports  ]══╗");
  EXPECT_EQ(run.text(20, 34, 9), "╚" + repeat("═", 13) + "╝");
  // The frame keeps 0x0F, entries use 0x1F and the chosen entry 0x70. Down from COM2 highlights
  // COM3 on row 7, where the cursor waits.
  EXPECT_EQ(run.attr(20, 5), 0x0F);
  EXPECT_EQ(run.attr(22, 6), 0x1F);
  EXPECT_EQ(run.attr(22, 7), 0x70);
  EXPECT_EQ(run.screen().cursor_screen_x(), 21);
  EXPECT_EQ(run.screen().cursor_screen_y(), 7);
}

TEST_F(ChangeBaudTest, WithoutAComPortNeitherMenuIsDrawn) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  // 0xFFF8 is negative as a signed word too, so none of the four words counts as a port.
  set_bios_table(hardware, {0, 0x8000, 0, 0xFFF8});
  program_state.port_number = 2;
  program_state.speed = 1200;
  EXPECT_EQ(ports_menu(), kNoComPort);
  EXPECT_EQ(select_port_and_speed(), kNoComPort);
  EXPECT_EQ(program_state.port_number, 2);
  EXPECT_EQ(program_state.speed, 1200);
  // The whole screen stays blank, and the earlier port and speed are kept.
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(run.row(y), std::string(80, ' ')) << y;
}

// --- the speed menu ---

TEST_F(ChangeBaudTest, BaudMenuStartsOn300AndWraps) {
  struct Case {
    const char* keys;
    std::uint16_t speed;
  };
  // The speed menu starts on 300 whatever program_state.speed held before, and it wraps both ways.
  const Case cases[] = {
      {"Enter", 300},           {"Down Enter", 1200},  {"Down Down Enter", 2400},
      {"Up Enter", 2400},       {"Up Up Enter", 1200}, {"Down Down Down Enter", 300},
      {"Esc Right Enter", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    program_state.speed = 2400;
    EXPECT_EQ(baud_menu(), 0);
    EXPECT_EQ(program_state.speed, c.speed);
    const char* rows[] = {"   300 BPS ", "  1200 BPS ", "  2400 BPS "};
    const std::uint16_t speeds[] = {300, 1200, 2400};
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(run.text(47, 58, 4 + row), std::string(rows[row - 1]) + " ") << row;
      EXPECT_EQ(run.attr(47, 4 + row), speeds[row - 1] == c.speed ? 0x70 : 0x1F) << row;
    }
    EXPECT_EQ(run.text(46, 59, 4), "╔[  Baud  ]══╗");
  }
}

TEST_F(ChangeBaudTest, SelectionSetsPortAndSpeed) {
  RecordingHardware hardware;
  HeadlessRun run("Down Enter Up Enter", &hardware);
  set_bios_table(hardware, {0x3F8, 0x2F8, 0, 0});
  EXPECT_EQ(select_port_and_speed(), 0);
  EXPECT_EQ(program_state.port_number, 2);
  EXPECT_EQ(program_state.speed, 2400);
  // Choosing a port and a speed touches no hardware.
  EXPECT_TRUE(hardware.accesses().empty());
}

// --- the speed change ---

TEST_F(ChangeBaudTest, AltBReprogramsTheOpenPortAndKeepsItsLineAndReceive) {
  HeadlessRun run(Machine{"default"}, "Down Enter");  // COM2 has a loopback plug
  program_state.speed = 2400;
  // The port is opened at 2400, so the change to 1200 has a divisor to replace: 115200 / 1200 =
  // 96.
  port_open(2400, 2);
  program_state.port_set_up = 1;
  program_state.last_setup_port = 2;
  full_screen_window();
  gotoxy(10, 12);
  textattr(0x1F);
  cputs("busy");
  // The LCR is read beforehand so the check afterwards can show that the line settings survive the
  // divisor write.
  const std::uint8_t lcr_before = inportb(0x2F8 + 3);

  change_baud();

  EXPECT_EQ(program_state.speed, 1200);
  EXPECT_EQ(read_divisor(0x2F8), 96);
  EXPECT_EQ(inportb(0x2F8 + 3), lcr_before);
  // IER 0x01 and MCR 0x0B show that receiving stays enabled, and a byte sent through the loopback
  // plug arrives in the receive queue 20 ms later.
  EXPECT_EQ(uart_read_ier(), 0x01);
  EXPECT_EQ(uart_read_mcr(), 0x0B);
  modem_send_byte('A');
  delay(20);
  EXPECT_EQ(rxq_get(), 'A');

  // The screen under the menu, the cursor's place and the colours come back, the cursor shown.
  EXPECT_EQ(run.text(46, 59, 4), repeat(" ", 14));
  EXPECT_EQ(run.text(10, 13, 12), "busy");
  // The cursor is back just after the four-character text, at column 14.
  EXPECT_EQ(wherex(), 14);
  EXPECT_EQ(wherey(), 12);
  const text_info info = current_info();
  EXPECT_EQ(info.attribute, 0x1F);
  EXPECT_TRUE(run.screen().cursor_visible());
}

TEST_F(ChangeBaudTest, AltBWithNoPortOpenOnlyRecordsTheSpeed) {
  {
    RecordingHardware hardware;  // before any Setup
    HeadlessRun run("Up Enter", &hardware);
    uart_base = 0x3E8;  // the last address a log-in tried
    change_baud();
    EXPECT_EQ(program_state.speed, 2400);
    // Without a set-up port only the speed is stored, and no port is touched even though uart_base
    // names 3E8.
    EXPECT_TRUE(hardware.accesses().empty());
  }
  {
    // A Setup completed once, and a later one closed its port before refusing a new address.
    HeadlessRun run(Machine{"default"}, "Down Enter");
    program_state.speed = 2400;
    program_state.last_setup_port = 2;
    port_open(2400, 2);
    program_state.port_set_up = 1;
    port_close();
    uart_base = 0x3E8;
    // Neither the address a log-in last tried nor the closed port is reprogrammed: 3E8 keeps its
    // divisor, and 2F8 keeps 48 from its opening at 2400.
    const std::uint16_t divisor = read_divisor(0x3E8);
    change_baud();
    EXPECT_EQ(program_state.speed, 1200);
    EXPECT_EQ(read_divisor(0x3E8), divisor);
    EXPECT_EQ(read_divisor(0x2F8), 48);
  }
}

}  // namespace
