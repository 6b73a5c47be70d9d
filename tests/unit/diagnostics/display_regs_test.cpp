/*
 * Tests show_registers and show_registers_and_sregs. They read the UART registers at uart_base and
 * the interrupt mask at port 0x21, then draw seven framed panels with one label per bit, bright or
 * dim. Each test resets the records to their after-start-up state with the UART at COM1. It then
 * runs either against RecordingHardware with fixed register values, or on a simulated default
 * machine with the port opened by the setup code. shown_bits turns colour into letter case so a
 * whole label row compares as one string.
 */
#include "diagnostics/display_regs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "diagnostics/query.h"
#include "platform/console.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using testing_support::current_info;
using testing_support::expect_window;
using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::PortAccess;
using testing_support::RecordingHardware;
using testing_support::repeat;

// The tests reach the registers at offsets from this base: +1 IER, +2 IIR, +3 LCR, +4 MCR, +5 LSR,
// +6 MSR.
constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kBright = 0x4F;  // white on red
constexpr std::uint8_t kDim = 0x47;     // light grey on red

// Panel titles from top to bottom, indexed by panel minus one.
const char* const kTitles[7] = {
    "Line Control Register",   "Line Status Register",  "Modem Control Register",
    "Modem Status Register",   "Interrupt ID Register", "Interrupt Enable Register",
    "Interrupt Mask Register",
};

// Panels are three rows high and start at row 2. Panel 1 is at row 2 and panel 7 at 2 + 3*6 = 20.
int panel_top(int panel) {
  return 2 + 3 * (panel - 1);
}

// The label row of a panel (screen columns 5 to 36), each character lower-cased where it is
// shown dim; a cell in any other colour fails the test.
std::string shown_bits(const HeadlessRun& run, int panel) {
  // Labels sit on the panel's middle row, e.g. row 3 for panel 1.
  const int y = panel_top(panel) + 1;
  std::string out = run.text(5, 36, y);
  for (int x = 5; x <= 36; ++x) {
    const std::uint8_t attr = run.attr(x, y);
    EXPECT_TRUE(attr == kBright || attr == kDim) << "column " << x << " row " << y;
    // The string starts at column 5, hence x - 5. Blanks lower-case to themselves.
    if (attr == kDim) out[x - 5] = static_cast<char>(std::tolower(out[x - 5]));
  }
  return out;
}

class DisplayRegsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records_after_start_up();
    // Set after the reset, which zeroes uart_base.
    uart_base = kCom1;
  }
};

struct Registers {
  std::uint8_t lcr = 0;
  std::uint8_t lsr = 0;
  std::uint8_t mcr = 0;
  std::uint8_t msr = 0;
  std::uint8_t iir = 0;
  std::uint8_t ier = 0;
  // With the other registers at 0 and the mask at 0xFF, every panel but the one a case sets shows
  // only dim labels.
  std::uint8_t mask = 0xFF;  // every IRQ line masked: every label dim
};

TEST_F(DisplayRegsTest, LabelsAreBrightForOneBitsAndDimForZeroBits) {
  struct Case {
    const char* what;
    Registers registers;
    std::int16_t uart_type;
    int panel;
    const char* shown;
  };
  // LCR 0x83 is 1000 0011, so bit 7 (DLB) and bits 1 and 0 (WS1 WS0) are bright; the two stb
  // labels are bits 6 and 2. For IIR, uart_type 0 and 1 show no FIFO labels and no id2, while
  // types 2 and 3 show them. The mask panel is inverted: in 0xEF only bit 4 is clear, and that is
  // the one bright label, IQ4.
  const Case cases[] = {
      {"LCR 0x83", {.lcr = 0x83}, 0, 1, "DLB stb stp eps pen stb WS1 WS0 "},
      {"LCR stop bits only", {.lcr = 0x04}, 0, 1, "dlb stb stp eps pen STB ws1 ws0 "},
      {"LSR", {.lsr = 0x61}, 0, 2, "    TSE THE bi  fe  pe  oe  DR  "},
      {"MCR", {.mcr = 0x0B}, 0, 3, "            lp  OT2 ot1 RTS DTR "},
      {"MSR", {.msr = 0xB1}, 0, 4, "RLS ri  DSR CTS drd ter ddr DCS "},
      {"8250-B IIR 0xC1", {.iir = 0xC1}, 0, 5, "                    id1 id0 ITP "},
      {"16450 IIR 0xC1", {.iir = 0xC1}, 1, 5, "                    id1 id0 ITP "},
      {"16550AN IIR 0xC1", {.iir = 0xC1}, 2, 5, "FEM FEL         id2 id1 id0 ITP "},
      {"16550 IIR 0x0C", {.iir = 0x0C}, 3, 5, "fem fel         ID2 ID1 id0 itp "},
      {"IER", {.ier = 0x05}, 0, 6, "                esi ELI eti ERI "},
      {"8259 mask 0xEF", {.mask = 0xEF}, 0, 7, "iq7 iq6 iq5 IQ4 iq3 iq2 iq1 iq0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.set_value(kCom1 + 3, c.registers.lcr);
    hardware.set_value(kCom1 + 5, c.registers.lsr);
    hardware.set_value(kCom1 + 4, c.registers.mcr);
    hardware.set_value(kCom1 + 6, c.registers.msr);
    hardware.set_value(kCom1 + 2, c.registers.iir);
    hardware.set_value(kCom1 + 1, c.registers.ier);
    hardware.set_value(0x21, c.registers.mask);
    uart_type = c.uart_type;
    show_registers();
    // Every other panel must have no bright label, since its register is 0 or, for the mask, 0xFF.
    for (int panel = 1; panel <= 7; ++panel) {
      const std::string shown = shown_bits(run, panel);
      if (panel == c.panel) {
        EXPECT_EQ(shown, c.shown);
      } else {
        for (char ch : shown) EXPECT_FALSE(std::isupper(ch)) << "panel " << panel << ": " << shown;
      }
    }
  }
}

TEST_F(DisplayRegsTest, ReadsEachRegisterOnceInPanelOrderAndDrawsTheFrames) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 3, 0x83);  // DLAB set: reading IER clears it after LCR is shown
  hardware.set_value(kCom1 + 5, 0x60);
  hardware.set_value(kCom1 + 4, 0x0B);
  hardware.set_value(kCom1 + 6, 0x30);
  hardware.set_value(kCom1 + 2, 0x01);
  hardware.set_value(kCom1 + 1, 0x01);
  hardware.set_value(0x21, 0xB8);
  show_registers();

  // LCR is read twice: once for its panel and again just before IER. In between, 0x03 (0x83 with
  // bit 7 cleared) is written back, so offset +1 reads IER rather than the divisor latch. The mask
  // at 0x21 comes last.
  const std::vector<PortAccess> expected = {
      {false, kCom1 + 3, 0x83}, {false, kCom1 + 5, 0x60}, {false, kCom1 + 4, 0x0B},
      {false, kCom1 + 6, 0x30}, {false, kCom1 + 2, 0x01}, {false, kCom1 + 3, 0x83},
      {true, kCom1 + 3, 0x03},  {false, kCom1 + 1, 0x01}, {false, 0x21, 0xB8},
  };
  EXPECT_EQ(hardware.accesses(), expected);
  EXPECT_EQ(shown_bits(run, 1), "DLB stb stp eps pen stb WS1 WS0 ");

  for (int panel = 1; panel <= 7; ++panel) {
    SCOPED_TRACE(kTitles[panel - 1]);
    const int top = panel_top(panel);
    const std::string title = std::string("[ ") + kTitles[panel - 1] + " ]";
    // The top edge is '╒', the bracketed title, '═' filling to 35 inner columns, then '╕', over
    // columns 2 to 38. "[ Line Control Register ]" is 25 characters, so 10 '═' follow.
    EXPECT_EQ(run.text(2, 38, top),
              "╒" + title + repeat("═", 35 - static_cast<int>(title.size())) + "╕");
    EXPECT_EQ(run.text(2, 4, top + 1), "│  ");
    EXPECT_EQ(run.text(37, 38, top + 1), " │");
    EXPECT_EQ(run.text(2, 38, top + 2), "└" + repeat("─", 35) + "┘");
    for (int x = 2; x <= 38; ++x) EXPECT_EQ(run.attr(x, top), kBright) << x;
  }
  // The cells just outside the frames stay blank: either side of panel 1's top, and row 23 below
  // panel 7, whose bottom edge is row 22.
  EXPECT_EQ(run.text(1, 1, 2), " ");
  EXPECT_EQ(run.text(39, 39, 2), " ");
  EXPECT_EQ(run.text(2, 2, 23), " ");

  // Left inside the last panel, in the normal colours.
  expect_window(3, 21, 37, 21);
  // 0x1F is white on blue, the normal colours that the reset sets.
  EXPECT_EQ(current_info().attribute, 0x1F);
}

TEST_F(DisplayRegsTest, PortOpenedBySetupShowsTheExpectedBits) {
  // On the default machine, detect_uart_type reports 2, the type the IIR cases show with FIFO
  // labels.
  HeadlessRun run(Machine{"default"});
  program_state.last_setup_port = 1;
  uart_base = kCom1;
  EXPECT_EQ(detect_uart_type(), 2);
  port_open(2400, 1);
  uart_read_msr();  // the deltas of raising DTR and RTS
  show_registers();
  // As opened at 2400: DLAB clear with WS1 WS0 set, the transmitter empty and no data ready. MCR
  // shows OT2, RTS and DTR. IIR shows FEM and FEL with ITP. IER shows only ERI.
  EXPECT_EQ(shown_bits(run, 1), "dlb stb stp eps pen stb WS1 WS0 ");
  EXPECT_EQ(shown_bits(run, 2), "    TSE THE bi  fe  pe  oe  dr  ");
  EXPECT_EQ(shown_bits(run, 3), "            lp  OT2 ot1 RTS DTR ");
  EXPECT_EQ(shown_bits(run, 4), "rls ri  DSR CTS drd ter ddr dcs ");
  EXPECT_EQ(shown_bits(run, 5), "fem fel         id2 id1 id0 ITP ");
  EXPECT_EQ(shown_bits(run, 6), "                esi eli eti ERI ");
  // Only IQ4 must be bright on the mask panel; the other mask bits are not checked.
  EXPECT_NE(shown_bits(run, 7).find("IQ4"), std::string::npos) << shown_bits(run, 7);
  port_close();
}

TEST_F(DisplayRegsTest, RegistersWithSRegistersPutTheScreenBackAfterAKey) {
  // What the screen holds before: marked rows, the cursor and colours somewhere of their own.
  const auto draw_caller_screen = [] {
    full_screen_window();
    for (int y = 1; y <= 24; ++y) {
      gotoxy(1, y);
      cprintf("row %02d %s", y, y % 2 ? "odd" : "even");
    }
    textattr(0x1E);
    gotoxy(17, 9);
  };

  {
    // First run: with no keys, the wait for a key ends the run as script exhausted, and the panels
    // and S-register window stay on screen to inspect.
    HeadlessRun run(Machine{"default"});
    program_state.last_setup_port = 1;
    uart_type = 2;
    port_open(2400, 1);
    draw_caller_screen();
    EXPECT_EQ(run.run_until_end(show_registers_and_sregs).reason,
              platform::RunEnded::Reason::kScriptExhausted);
    // Waiting for the key: the panels on the left, the S-registers on the right.
    EXPECT_EQ(run.text(2, 25, 2), "╒[ Line Control Register");
    EXPECT_EQ(run.text(40, 63, 2), "╒[ S - Register Values ]");
    EXPECT_EQ(run.text(41, 78, 5), "Escape Character    Register  2 =  43 ");
    EXPECT_EQ(run.text(2, 27, 20), "╒[ Interrupt Mask Register");
    port_close();
  }

  // Second run: the key x ends the wait, so show_registers_and_sregs returns normally. Every cell,
  // the window, the colour and the cursor must then match the state before the call.
  HeadlessRun run(Machine{"default"}, "x");
  program_state.last_setup_port = 1;
  port_open(2400, 1);
  draw_caller_screen();
  std::vector<platform::Cell> before;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) before.push_back(run.screen().cell(x, y));
  show_registers_and_sregs();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      ASSERT_EQ(run.screen().cell(x, y), before[(y - 1) * 80 + (x - 1)]) << x << "," << y;
  expect_window(1, 1, 80, 25);
  EXPECT_EQ(current_info().attribute, 0x1E);
  EXPECT_EQ(wherex(), 17);
  EXPECT_EQ(wherey(), 9);
  port_close();
}

}  // namespace
