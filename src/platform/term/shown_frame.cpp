#include "platform/term/shown_frame.h"

namespace platform {

bool ShownFrame::update(const TextScreen& screen, FrameWriter& writer) {
  bool changed = false;
  for (int row = 0; row < kScreenHeight; ++row) {
    auto& shown = cells_[row];
    auto differs = [&](int column) {
      return !valid_ || !(shown[column] == screen.cell(column + 1, row + 1));
    };
    int column = 0;
    while (column < kScreenWidth) {
      if (!differs(column)) {
        ++column;
        continue;
      }
      const int start = column;
      for (; column < kScreenWidth && differs(column); ++column)
        shown[column] = screen.cell(column + 1, row + 1);
      writer.write_run(row, start, &shown[start], column - start);
      changed = true;
    }
  }
  const ShownCursor cursor{screen.cursor_screen_x(), screen.cursor_screen_y(),
                           screen.cursor_visible()};
  if (!valid_ || !(cursor == cursor_)) {
    cursor_ = cursor;
    writer.move_cursor(cursor_);
    changed = true;
  }
  valid_ = true;
  return changed;
}

}  // namespace platform
