/*
 * Checks the AT command help panel that show_at_command_help draws while the caller's window
 * covers rows 2 to 24: its frame and title, the eighteen text lines in red, the border colour and
 * where the cursor is left afterwards.
 */
#include "interactive/help.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"

namespace {

using testing_support::HeadlessRun;
using testing_support::padded;
using testing_support::repeat;

// The eighteen lines fill rows 5 to 22 and the bottom border sits on row 23, so the whole panel
// fits inside the caller's window and nothing scrolls.
TEST(AtCommandHelp, FillsTheRedPanelWithTheEighteenLinesWithoutScrolling) {
  HeadlessRun run;
  testing_support::reset_program_records();
  // Each line is compared padded to 71 characters, the width of columns 5 to 75 inside the frame.
  const std::string lines[18] = {
      "   AT Compatible Commands that you can send to your modem from ",
      "   the manual mode. Use these to construct your own Custom tests",
      "   from the commands listed below. Preface each line with AT    ",
      "  A   Answer the Phone           M0  Speaker Off                  ",
      "  A/  Repeat Last Command        M1  Speaker ON till Carrier      ",
      "  C0  Transmitter OFF            M2  Speaker always ON            ",
      "  C1  Transmitter ON             O   Go on-line from Command Mode ",
      "  DP  Dial Pulse (rotary)        Q0  Send result codes            ",
      "  DT  Dial Touch-Tone            Q1  Result codes not sent        ",
      "  E0  Echo Mode Off              R   Call on Answer Frequency     ",
      "  E1  Echo Mode ON               S?  Read a register value        ",
      "  F0  Half Duplex                S=  Set a register to a value    ",
      "  F1  Full Duplex                V0  Send Digit result codes      ",
      "  H0  On Hook                    V1  Send Word  result codes      ",
      "  H1  Off Hook                   X0  Use Basic Code Set           ",
      "  I0  Modem ID #                 X1-4 Extended Code Sets          ",
      "  I1  ROM Checksum               Z   Reset the modem              ",
      "                    PRESS ANY KEY TO CONTINUE",
  };
  // The panel is placed in screen coordinates, so the caller's window only has to be one that the
  // help must leave alone.
  window(1, 2, 80, 24);  // the caller's terminal area
  show_at_command_help();

  // The title cell plus the 33-character title make 34 cells, then 38 rules and the corner, giving
  // 73 cells across columns 4 to 76.
  EXPECT_EQ(run.text(4, 76, 4), "╔[  AT Command Mode Information  ]" + repeat("═", 38) + "╗");
  for (int row = 0; row < 18; ++row) {
    EXPECT_EQ(run.text(5, 75, 5 + row), padded(lines[row], 71)) << "line " << row + 1;
    EXPECT_EQ(run.text(4, 4, 5 + row), "║");
    EXPECT_EQ(run.text(76, 76, 5 + row), "║");
  }
  // The bottom border starts on row 23, one row below the last text line (5 + 17 = 22).
  EXPECT_EQ(run.text(4, 5, 23), "╚═");
  // 0x4F is bright white on red in the PC text attribute byte, checked at both corners of the text
  // area.
  EXPECT_EQ(run.attr(5, 5), 0x4F);
  EXPECT_EQ(run.attr(75, 22), 0x4F);
  // The border column keeps its own attribute, 0x0F, rather than the panel's red.
  EXPECT_EQ(run.attr(4, 10), 0x0F);
  // The last line is 20 spaces plus 25 characters, 45 cells from column 5, so the cursor stops at
  // column 50 on row 22.
  EXPECT_EQ(run.screen().cursor_screen_x(), 50);
  EXPECT_EQ(run.screen().cursor_screen_y(), 22);
}

}  // namespace
