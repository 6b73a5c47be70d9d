/*
 * Checks the two traffic panes on a headless screen. Opening both panes and then selecting the
 * sent one draws two framed panes of ten text rows each, with a blank row between them, and leaves
 * the sent pane's interior as the current window. Output then goes to whichever pane is selected,
 * and each pane scrolls on its own. Switching panes, or showing a status message, keeps the cursor
 * where that pane left it.
 */
#include "linetests/switch_w.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linetests/carrier_tests.h"
#include "platform/console.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using testing_support::current_info;
using testing_support::HeadlessRun;
using testing_support::padded;
using testing_support::repeat;

// A row of a pane: the sides and 78 columns of text.
std::string pane_row(const std::string& text) {
  // The two side bars and 78 padded columns make up the full 80-column screen row.
  return "│" + padded(text, 78) + "│";
}

void open_both_panes() {
  open_sent_pane();
  open_received_pane();
  // Selecting the sent pane last is what makes it current; both tests rely on this.
  select_sent_pane();
}

TEST(TrafficPanes, DrawnEmptyWithTheSentPaneCurrent) {
  HeadlessRun run;
  open_both_panes();
  EXPECT_EQ(run.row(1), "╒[  Sent to Modem  ]" + repeat("═", 59) + "╕");
  EXPECT_EQ(run.row(12), "└" + repeat("─", 78) + "┘");
  EXPECT_EQ(run.row(13), std::string(80, ' '));
  EXPECT_EQ(run.row(14), "╒[  Received from Modem  ]" + repeat("═", 53) + "╕");
  EXPECT_EQ(run.row(24), "└" + repeat("─", 78) + "┘");
  // These are the first and last interior rows of each pane.
  for (int y : {2, 11, 15, 23}) EXPECT_EQ(run.row(y), pane_row("")) << y;
  // Column 1 of row 5 is the sent pane's left border, so it takes 0x0F rather than the interior's
  // 0x1F.
  EXPECT_EQ(run.attr(1, 5), 0x0F);
  EXPECT_EQ(run.attr(40, 5), 0x1F);
  EXPECT_EQ(run.attr(40, 20), 0x1F);

  const text_info current = current_info();
  // The current window is the sent pane's interior: columns 2 to 79 and rows 2 to 11, inside the
  // frame.
  EXPECT_EQ(std::vector<int>({current.winleft, current.wintop, current.winright, current.winbottom,
                              current.attribute, current.curx, current.cury}),
            std::vector<int>({2, 2, 79, 11, 0x1F, 1, 1}));
}

TEST(TrafficPanes, EachPaneKeepsItsCursorAndScrollsAlone) {
  HeadlessRun run;
  open_both_panes();
  // Twelve lines plus "tail" make 13 lines in 10 rows, so S0 to S2 scroll off and S3 lands on row
  // 2.
  for (int i = 0; i < 12; ++i) cprintf("S%d\r\n", i);
  cputs("tail");
  select_received_pane();
  cputs("R1\r\nR2");
  select_sent_pane();
  cputs("+");
  select_received_pane();
  show_status_message("Modem Setup....waiting for Carrier Detect or RLS Signal to go Active");
  cputs("!");

  // S number i sits on row i minus 1.
  for (int i = 3; i < 12; ++i) EXPECT_EQ(run.row(i - 1), pane_row("S" + std::to_string(i)));
  // The "+" lands right after "tail", so the sent pane's cursor survived the switch.
  EXPECT_EQ(run.row(11), pane_row("tail+"));
  EXPECT_EQ(run.row(15), pane_row("R1"));
  // The "!" follows "R2", so the status message left the received pane's cursor alone.
  EXPECT_EQ(run.row(16), pane_row("R2!"));
  for (int y = 17; y <= 23; ++y) EXPECT_EQ(run.row(y), pane_row("")) << y;
  EXPECT_EQ(run.row(1), "╒[  Sent to Modem  ]" + repeat("═", 59) + "╕");
  EXPECT_EQ(run.row(12), "└" + repeat("─", 78) + "┘");
  EXPECT_EQ(run.row(14), "╒[  Received from Modem  ]" + repeat("═", 53) + "╕");
}

}  // namespace
