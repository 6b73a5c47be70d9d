/*
 * Tests the text-window toolkit on a headless console. It first checks the console rules the
 * toolkit relies on: wrapping and scrolling inside the window, control codes, rejected windows and
 * positions, and gettext/puttext round trips. It then covers colour schemes, framed windows, the
 * one-level save slot and caller-held regions, the status line and centred text. Each test reads
 * back characters and attributes by screen column and row through run.text and run.attr. It reads
 * the window and cursor through expect_window, wherex and wherey.
 */
#include "tui/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"

namespace {

using testing_support::current_info;
using testing_support::expect_window;
using testing_support::HeadlessRun;
using testing_support::repeat;

// Each TEST_F builds a fresh fixture, so every test starts from a new headless run, and SetUp
// resets the program records before the test body.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::reset_program_records(); }
  HeadlessRun run;
};

// --- the console rules the toolkit builds on ---

TEST_F(WindowTest, ConsoleWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  gotoxy(1, 1);
  cputs("above");
  // A window five columns wide and two rows tall: "abcdefg" fills row 5 with "abcde" and wraps
  // "fg" to row 6, leaving the cursor at window column 3, row 2.
  window(10, 5, 14, 6);
  cputs("abcdefg");
  EXPECT_EQ(run.text(10, 14, 5), "abcde");
  EXPECT_EQ(run.text(10, 14, 6), "fg   ");
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 2);

  cputs("\r\nxy");  // past the bottom row: the window scrolls up one row
  EXPECT_EQ(run.text(10, 14, 5), "fg   ");
  EXPECT_EQ(run.text(10, 14, 6), "xy   ");
  EXPECT_EQ(run.text(1, 5, 1), "above");
  // Row 4, one column wider on each side, is still blank: the scroll never reaches outside the
  // window.
  EXPECT_EQ(run.text(9, 15, 4), "       ");
}

TEST_F(WindowTest, ConsoleControlCodesMoveTheCursorWithoutWriting) {
  window(10, 5, 30, 10);
  gotoxy(5, 2);
  putch(7);  // bell
  EXPECT_EQ(run.console().bells(), 1);
  putch(10);  // down, same column
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 3);
  putch(13);  // to column 1
  EXPECT_EQ(wherex(), 1);
  putch(8);  // not past the left edge
  EXPECT_EQ(wherex(), 1);
  cputs("ab\b");
  EXPECT_EQ(wherex(), 2);
  // Row 7 is window row 3 after the line feed; 21 is the window width, 30 - 10 + 1. The backspace
  // moved the cursor but left "b" on screen.
  EXPECT_EQ(run.text(10, 30, 7), "ab" + std::string(19, ' '));
  // Row 6, where the cursor stood for the bell, got no character.
  EXPECT_EQ(run.text(10, 30, 6), std::string(21, ' '));
}

TEST_F(WindowTest, ConsoleIgnoresInvalidWindowsAndPositions) {
  window(5, 5, 20, 10);
  gotoxy(3, 4);
  // Each of these has a zero coordinate, a right edge past 80, a bottom past 25, or a left or top
  // beyond its opposite edge.
  const int invalid[][4] = {{0, 1, 10, 10}, {1, 0, 10, 10},  {1, 1, 81, 25},
                            {1, 1, 80, 26}, {20, 5, 19, 10}, {5, 10, 20, 9}};
  for (const auto& w : invalid) window(w[0], w[1], w[2], w[3]);
  expect_window(5, 5, 20, 10);
  // The window is 16 columns by 6 rows, so column 17 and row 7 fall outside it, as do zeros.
  const int outside[][2] = {{0, 1}, {17, 1}, {1, 7}, {1, 0}};
  for (const auto& p : outside) gotoxy(p[0], p[1]);
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 4);
}

TEST_F(WindowTest, GettextPuttextRoundTripRestoresCellsAndAttributes) {
  textattr(0x4E);
  gotoxy(3, 3);
  cputs("saved text");
  // Two bytes per cell, 12 columns (2 to 13) by 2 rows (3 to 4).
  std::uint8_t cells[2 * 12 * 2];
  ASSERT_EQ(gettext(2, 3, 13, 4, cells), 1);
  textattr(0x07);
  gotoxy(1, 3);
  cputs("overwritten over everything");
  ASSERT_EQ(puttext(2, 3, 13, 4, cells), 1);
  // Columns 2 and 13 were blank when saved, so they come back as spaces, while column 1, outside
  // the rectangle, keeps the overwrite's 0x07.
  EXPECT_EQ(run.text(2, 13, 3), " saved text ");
  EXPECT_EQ(run.attr(3, 3), 0x4E);
  EXPECT_EQ(run.attr(1, 3), 0x07);
  EXPECT_EQ(gettext(0, 3, 13, 4, cells), 0);
}

// --- colours and scheme ---

struct SchemeCase {
  int mode;
  int mode_after;
  std::int16_t normal_fg, normal_bg;
  // mode_after shows that a 40-column mode ends up in its 80-column counterpart.
  int border;  // -1: untouched
};

TEST_F(WindowTest, ScreenInitChoosesTheSchemeForTheVideoMode) {
  const SchemeCase cases[] = {
      {kModeC80, kModeC80, 15, 1, 1},    {kModeC40, kModeC80, 15, 1, 1},
      {kModeMono, kModeMono, 15, 0, -1}, {kModeBw80, kModeBw80, 15, 0, -1},
      {kModeBw40, kModeBw80, 15, 0, -1},
  };
  for (const SchemeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // Twice, so that the mode before the last change is this one too.
    textmode(c.mode);
    textmode(c.mode);
    // A border colour of 9 shows whether screen_init touched the border: colour modes set it to 1,
    // the others leave it.
    bios_set_border_color(9);
    screen_init(15, 1);
    EXPECT_EQ(current_info().currmode, c.mode_after);
    EXPECT_EQ(screen_state.normal_fg, c.normal_fg);
    EXPECT_EQ(screen_state.normal_bg, c.normal_bg);
    // The attribute packs background over foreground: 1 * 16 + 15 = 0x1F.
    EXPECT_EQ(current_info().attribute, c.normal_bg * 16 + c.normal_fg);
    EXPECT_EQ(run.screen().border_color(), c.border < 0 ? 9 : c.border);
  }
}

TEST_F(WindowTest, HighlightIsBlackOnLightGreyAndNormalFollowsTheScheme) {
  screen_init(15, 1);
  set_highlight_colors();
  EXPECT_EQ(current_info().attribute, 0x70);
  clear_normal();
  EXPECT_EQ(current_info().attribute, 0x1F);
  // The last screen cell takes the normal attribute too, so clear_normal cleared the whole screen.
  EXPECT_EQ(run.attr(80, 25), 0x1F);
}

// --- framed windows ---

TEST_F(WindowTest, BiosClearBoxClearsFromOneCellRightOfAndBelowItsCorner) {
  for (int y = 1; y <= 24; ++y) {
    gotoxy(1, y);
    cputs(std::string(80, 'x').c_str());
  }
  // Only columns 11 to 20 and rows 11 to 15 change: the given left and top are not cleared, the
  // right and bottom are. The loops check a one-cell margin beyond that.
  bios_clear_box(10, 10, 20, 15, 0x1F);
  for (int y = 9; y <= 17; ++y)
    for (int x = 9; x <= 22; ++x) {
      const bool cleared = x >= 11 && x <= 20 && y >= 11 && y <= 15;
      EXPECT_EQ(run.text(x, x, y), cleared ? " " : "x") << x << "," << y;
      EXPECT_EQ(run.attr(x, y), cleared ? 0x1F : 0x07) << x << "," << y;
    }
}

TEST_F(WindowTest, SingleFrameWithTitleCellByCell) {
  open_frame_window(10, 10, 70, 16, 15, 1, 0, " Selection Information", 15, 0, 0);

  // 61 columns, 70 - 10 + 1: the corner, 27 for the bracketed title, 33 double lines and the
  // corner.
  EXPECT_EQ(run.text(10, 70, 10), "╒[  Selection Information ]" + repeat("═", 33) + "╕");
  for (int y = 11; y <= 15; ++y) {
    EXPECT_EQ(run.text(10, 70, y), "│" + std::string(59, ' ') + "│") << y;
    for (int x = 10; x <= 70; ++x)
      EXPECT_EQ(run.attr(x, y), x == 10 || x == 70 ? 0x0F : 0x1F) << x << "," << y;
  }
  // The bottom uses single lines and corners, unlike the top's double line.
  EXPECT_EQ(run.text(10, 70, 16), "└" + repeat("─", 59) + "┘");
  for (int x = 10; x <= 70; ++x) {
    EXPECT_EQ(run.attr(x, 10), 0x0F) << x;
    EXPECT_EQ(run.attr(x, 16), 0x0F) << x;
  }
  // Nothing past the frame's right column or bottom row changes.
  EXPECT_EQ(run.text(9, 71, 17), std::string(63, ' '));
  EXPECT_EQ(run.attr(71, 12), 0x07);

  // The frame leaves the interior as the window, one cell in from each edge, with the cursor home
  // and the interior's attribute set.
  expect_window(11, 11, 69, 15);
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  EXPECT_EQ(current_info().attribute, 0x1F);
}

TEST_F(WindowTest, DoubleFrameWithoutTitleHasAnUnbrokenTopLine) {
  // 26 columns, 45 - 20 + 1, so the double top line runs 24 cells between its corners.
  open_frame_window(20, 4, 45, 8, 15, 1, 1, "", 15, 0, 0);
  EXPECT_EQ(run.text(20, 45, 4), "╔" + repeat("═", 24) + "╗");
  for (int y = 5; y <= 7; ++y) EXPECT_EQ(run.text(20, 45, y), "║" + std::string(24, ' ') + "║");
  EXPECT_EQ(run.text(20, 45, 8), "╚" + repeat("═", 24) + "╝");
  expect_window(21, 5, 44, 7);
}

TEST_F(WindowTest, FrameSavesTheCallersWindowOnlyWhenAsked) {
  for (const std::int16_t save : {0, 1}) {
    SCOPED_TRACE(save);
    full_screen_window();
    textattr(0x07);
    clrscr();
    window(1, 1, 80, 1);
    save_window();  // an earlier save that only save = 1 replaces
    window(5, 5, 30, 8);
    textattr(0x4E);
    cputs("under the frame");
    gotoxy(4, 2);
    open_frame_window(3, 3, 40, 12, 15, 1, 1, " T ", 15, 0, save);
    restore_window();
    if (save == 1) {
      EXPECT_EQ(run.text(5, 19, 5), "under the frame");
      expect_window(5, 5, 30, 8);
      EXPECT_EQ(current_info().attribute, 0x4E);
      EXPECT_EQ(wherex(), 4);
      EXPECT_EQ(wherey(), 2);
    } else {
      // With save 0 the slot still holds the row-1 save, so restoring it does not bring back what
      // the frame covered.
      EXPECT_EQ(run.text(5, 19, 5), std::string(15, ' '));
      expect_window(1, 1, 80, 1);
    }
  }
}

TEST_F(WindowTest, FrameInTheScreensLastCellDoesNotScroll) {
  gotoxy(1, 1);
  cputs("top row");
  // The frame ends in column 80, row 25; the test's row 1 shows the screen did not scroll when
  // that cell was written.
  open_frame_window(60, 20, 80, 25, 15, 1, 1, "", 15, 0, 0);
  EXPECT_EQ(run.text(1, 7, 1), "top row");
  EXPECT_EQ(run.text(60, 80, 20), "╔" + repeat("═", 19) + "╗");
  EXPECT_EQ(run.text(60, 80, 25), "╚" + repeat("═", 19) + "╝");
  expect_window(61, 21, 79, 24);
}

// --- the shared save slot and regions ---

TEST_F(WindowTest, SaveIsOneLevelDeepAndRestoresWindowContentsAttributeAndCursor) {
  window(1, 1, 20, 3);
  cputs("first save");
  save_window();

  window(30, 10, 50, 12);
  textattr(0x2A);
  cputs("second save");
  gotoxy(7, 3);
  save_window();

  textattr(0x07);
  full_screen_window();
  clrscr();
  // Restoring the slot brings back the second save's contents, window, attribute and cursor.
  restore_window();
  EXPECT_EQ(run.text(30, 40, 10), "second save");
  EXPECT_EQ(run.text(1, 10, 1), "          ");  // the first save is lost
  expect_window(30, 10, 50, 12);
  EXPECT_EQ(current_info().attribute, 0x2A);
  EXPECT_EQ(wherex(), 7);
  EXPECT_EQ(wherey(), 3);

  full_screen_window();
  clrscr();
  restore_window();  // may be called again for the same save
  EXPECT_EQ(run.text(30, 40, 10), "second save");
}

TEST_F(WindowTest, RegionsAreIndependentOfTheSharedSlot) {
  window(2, 2, 12, 2);
  cputs("region");
  ScreenRegion region;
  // The region lives in the caller's object, so the save_window below does not overwrite it.
  save_region(region);
  full_screen_window();
  cputs("slot");
  save_window();
  clrscr();
  restore_region(region);
  EXPECT_EQ(run.text(2, 7, 2), "region");
  expect_window(2, 2, 12, 2);
  restore_window();
  EXPECT_EQ(run.text(1, 4, 1), "slot");
  // The slot was saved with the full screen as the window, so restoring it sets that window again.
  expect_window(1, 1, 80, 25);
}

// --- status line and centred text ---

TEST_F(WindowTest, StatusLineWritesRowTwentyFiveInHighlightAndLeavesTheFullScreen) {
  window(10, 10, 20, 12);
  const std::string text(78, 'x');
  status_line(text.c_str());
  // A 78-character text is padded with spaces to the full 80 columns.
  EXPECT_EQ(run.row(25), text + "  ");
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(run.attr(x, 25), 0x70) << x;
  // Row 24 stays blank: writing row 25 did not scroll the screen.
  EXPECT_EQ(run.row(24), std::string(80, ' '));
  expect_window(1, 1, 80, 25);
  EXPECT_EQ(current_info().attribute, 0x70);
}

TEST_F(WindowTest, CenterTextCountsEightyColumnsFromTheWindowsLeftEdge) {
  struct Case {
    int window_left;
    int length;
    int start_column;  // screen column where the text begins
  };
  // The cases fit start = left + (80 - length) / 2 - 1 with integer division, e.g. length 54 gives
  // 1 + 13 - 1 = 13. Where that falls below column 1 (79 gives 0; 85 is negative), the text starts
  // at the cursor, screen column 5.
  const Case cases[] = {
      {1, 54, 13}, {1, 27, 26}, {2, 27, 27}, {1, 78, 1}, {1, 79, 5}, {1, 85, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    full_screen_window();
    clrscr();
    window(c.window_left, 3, 80, 5);
    gotoxy(5 - c.window_left + 1, 2);  // screen column 5: where a too-long text starts
    const std::string text(static_cast<std::size_t>(c.length), 'c');
    center_text(text.c_str());
    EXPECT_EQ(run.text(c.start_column, c.start_column, 4), "c");
    if (c.start_column > 1) {
      // A blank just before proves the text begins exactly at start_column and not earlier.
      EXPECT_EQ(run.text(c.start_column - 1, c.start_column - 1, 4), " ");
    }
  }
}

}  // namespace
