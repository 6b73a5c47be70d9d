#include "platform/term/shown_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace platform {
namespace {

struct WrittenRun {
  int row, column;
  std::string text;
  std::vector<std::uint8_t> attributes;
  friend bool operator==(const WrittenRun&, const WrittenRun&) = default;
};

struct Recorder final : FrameWriter {
  std::vector<WrittenRun> runs;
  std::vector<ShownCursor> cursors;
  int cells_written = 0;
  void write_run(int row, int column, const Cell* cells, int length) override {
    WrittenRun run{row, column, {}, {}};
    for (int i = 0; i < length; ++i) {
      run.text += static_cast<char>(cells[i].ch);
      run.attributes.push_back(cells[i].attr);
    }
    runs.push_back(run);
    cells_written += length;
  }
  void move_cursor(const ShownCursor& cursor) override { cursors.push_back(cursor); }
};

TEST(ShownFrame, TheFirstFrameWritesEverythingThenOnlyChangedCellsAreWritten) {
  TextScreen screen;
  ShownFrame frame;
  Recorder first;
  EXPECT_TRUE(frame.update(screen, first));
  EXPECT_EQ(first.cells_written, kScreenWidth * kScreenHeight);
  EXPECT_EQ(first.cursors, (std::vector<ShownCursor>{{1, 1, true}}));

  Recorder idle;
  EXPECT_FALSE(frame.update(screen, idle));
  EXPECT_TRUE(idle.runs.empty());
  EXPECT_TRUE(idle.cursors.empty());

  // Two words on one row, one cell on another, a colour change of a written cell; a cell
  // written again with what it already holds is no change.
  screen.gotoxy(3, 2);
  screen.cputs("ab");
  screen.gotoxy(10, 2);
  screen.cputs("xyz");
  screen.gotoxy(80, 25);
  screen.putch('!');  // wraps and scrolls the whole screen up: the words move to row 1
  Recorder scrolled;
  frame.update(screen, scrolled);
  EXPECT_EQ(scrolled.runs,
            (std::vector<WrittenRun>{
                {0, 2, "ab", {7, 7}}, {0, 9, "xyz", {7, 7, 7}}, {23, 79, "!", {7}}}));
  EXPECT_EQ(scrolled.cursors, (std::vector<ShownCursor>{{1, 25, true}}));

  screen.textattr(0x1E);
  screen.gotoxy(4, 1);
  screen.putch('b');
  screen.gotoxy(3, 1);
  screen.textattr(0x07);
  screen.putch('a');
  Recorder recoloured;
  frame.update(screen, recoloured);
  EXPECT_EQ(recoloured.runs, (std::vector<WrittenRun>{{0, 3, "b", {0x1E}}}));
  EXPECT_EQ(recoloured.cursors, (std::vector<ShownCursor>{{4, 1, true}}));
}

TEST(ShownFrame, CursorChangesAloneWriteNoCellsAndInvalidateRedrawsAll) {
  TextScreen screen;
  ShownFrame frame;
  Recorder first;
  frame.update(screen, first);

  screen.set_cursor_shape(0x20, 0);
  Recorder hidden;
  EXPECT_TRUE(frame.update(screen, hidden));
  EXPECT_TRUE(hidden.runs.empty());
  EXPECT_EQ(hidden.cursors, (std::vector<ShownCursor>{{1, 1, false}}));

  frame.invalidate();
  Recorder again;
  frame.update(screen, again);
  EXPECT_EQ(again.cells_written, kScreenWidth * kScreenHeight);
  EXPECT_EQ(again.cursors.size(), 1u);
}

// A terminal that carries out what it is sent: cells written, bands scrolled (what they uncover
// filled as the writer says it would be), so that what it shows can be set against the screen.
struct Terminal final : FrameWriter {
  explicit Terminal(ScrollFill fill) : fill_as(fill) {}
  ScrollFill fill_as;
  std::array<std::array<int, kScreenWidth>, kScreenHeight> shown{};  // -1: not known
  struct Scroll {
    int top, bottom, count;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  std::vector<Scroll> scrolls;
  int cells_written = 0;

  static int code(const Cell& cell) { return cell.ch | cell.attr << 8; }
  void write_run(int row, int column, const Cell* cells, int length) override {
    for (int i = 0; i < length; ++i) shown[row][column + i] = code(cells[i]);
    cells_written += length;
  }
  void move_cursor(const ShownCursor&) override {}
  ScrollFill scroll_up(int top, int bottom, int count, std::uint8_t fill) override {
    if (fill_as == ScrollFill::kNotDone) return fill_as;
    scrolls.push_back({top, bottom, count});
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        shown[y][x] = y + count <= bottom             ? shown[y + count][x]
                      : fill_as == ScrollFill::kBlank ? code(Cell{' ', fill})
                                                      : -1;
    return fill_as;
  }
  bool shows(const TextScreen& screen) const {
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (shown[y][x] != code(screen.cell(x + 1, y + 1))) return false;
    return true;
  }
};

// A window that scrolls as text comes in (the Manual terminal's, rows 2 to 24 in white on
// blue): the terminal scrolls the band, and only what is new is written.
TEST(ShownFrame, RowsThatMovedUpTogetherAreScrolledByTheTerminal) {
  struct Case {
    const char* name;
    ScrollFill fill;
    const char* text;  // what arrives after the first update
    std::vector<Terminal::Scroll> scrolls;
    int most_cells_written;
  };
  const Case cases[] = {
      {"a line", ScrollFill::kBlank, "line 24 ends\r\nline 25", {{1, 23, 1}}, 20},
      {"three lines at once",
       ScrollFill::kBlank,
       "\r\nline 25\r\nline 26\r\nline 27",
       {{1, 23, 3}},
       30},
      {"uncovered rows in the terminal's colours",
       ScrollFill::kUnknown,
       "\r\nline 25",
       {{1, 23, 1}},
       kScreenWidth + 8},
      {"a terminal that cannot scroll", ScrollFill::kNotDone, "\r\nline 25", {}, 23 * kScreenWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    screen.gotoxy(1, 25);
    screen.cputs("status");
    screen.window(1, 2, 80, 24);
    screen.textattr(0x1F);
    screen.clrscr();
    for (int i = 1; i <= 24; ++i) {
      if (i > 1) screen.cputs("\r\n");
      screen.cputs(("line " + std::to_string(i)).c_str());
    }
    ShownFrame frame;
    Terminal terminal(c.fill);
    frame.update(screen, terminal);
    ASSERT_TRUE(terminal.shows(screen));
    terminal.cells_written = 0;

    screen.cputs(c.text);
    frame.update(screen, terminal);
    EXPECT_EQ(terminal.scrolls, c.scrolls);
    EXPECT_LE(terminal.cells_written, c.most_cells_written);
    EXPECT_TRUE(terminal.shows(screen));
  }
}

// A stream of lines, some frames scrolling by several at once, and a row edited in place after
// it moved: every frame leaves the terminal showing the screen, and a frame with nothing new
// writes nothing.
TEST(ShownFrame, ScrolledRowsFollowLaterEditsOverManyFrames) {
  TextScreen screen;
  screen.window(1, 2, 80, 24);
  screen.textattr(0x1F);
  screen.clrscr();
  ShownFrame frame;
  Terminal terminal(ScrollFill::kBlank);
  frame.update(screen, terminal);
  int line = 0;
  for (int round = 1; round <= 40; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 1 + round % 3; ++i)
      screen.cputs(("\r\nline " + std::to_string(++line)).c_str());
    frame.update(screen, terminal);
    ASSERT_TRUE(terminal.shows(screen));
    if (round % 4 == 0) {
      screen.gotoxy(30, 5 + round % 10);  // a row that has just moved up
      screen.cputs("edited");
      frame.update(screen, terminal);
      ASSERT_TRUE(terminal.shows(screen));
      screen.gotoxy(1, 23);
    }
    terminal.cells_written = 0;
    frame.update(screen, terminal);
    EXPECT_EQ(terminal.cells_written, 0);
  }
  EXPECT_GE(terminal.scrolls.size(), 20u);
}

// Only rows that moved whole are scrolled: a window beside what stays in place is written.
TEST(ShownFrame, AWindowBesideWhatStaysIsWrittenNotScrolled) {
  TextScreen screen;
  for (int y = 5; y <= 15; ++y) {
    screen.gotoxy(1, y);
    screen.putch('A' + y);
  }
  screen.window(10, 5, 40, 15);
  for (int i = 1; i <= 11; ++i) screen.cputs(("\r\nrow " + std::to_string(i)).c_str());
  ShownFrame frame;
  Terminal terminal(ScrollFill::kBlank);
  frame.update(screen, terminal);
  screen.cputs("\r\nrow 12\r\nrow 13");
  frame.update(screen, terminal);
  EXPECT_TRUE(terminal.scrolls.empty());
  EXPECT_TRUE(terminal.shows(screen));
}

// Rows the screen has not touched since the frame took them are passed over; the frame still
// follows screens that are copies of each other or that took a row back to what it was.
TEST(ShownFrame, UntouchedRowsAreSkippedYetAnyScreenGivenIsFollowed) {
  TextScreen screen;
  ShownFrame frame;
  Recorder first;
  frame.update(screen, first);

  TextScreen copy = screen;
  copy.gotoxy(5, 3);
  copy.putch('x');
  Recorder to_copy;
  frame.update(copy, to_copy);
  EXPECT_EQ(to_copy.runs, (std::vector<WrittenRun>{{2, 4, "x", {7}}}));

  // The original, given its own change in the same row after the copy was made.
  screen.gotoxy(6, 3);
  screen.putch('z');
  Recorder back;
  frame.update(screen, back);
  EXPECT_EQ(back.runs, (std::vector<WrittenRun>{{2, 4, " z", {7, 7}}}));

  // Touched and put back: no cell differs, nothing is written.
  screen.gotoxy(7, 9);
  screen.putch('y');
  screen.gotoxy(7, 9);
  screen.putch(' ');
  Recorder unchanged;
  frame.update(screen, unchanged);
  EXPECT_TRUE(unchanged.runs.empty());
}

}  // namespace
}  // namespace platform
