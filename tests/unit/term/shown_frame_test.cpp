#include "platform/term/shown_frame.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
