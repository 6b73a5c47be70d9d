// What the terminal shows, kept as a frame of cells and a cursor, and the smallest change that
// brings it to a new screen: only the runs of cells that differ are written.
#pragma once

#include <array>

#include "platform/text_screen.h"

namespace platform {

struct ShownCursor {
  int x = 0;  // screen column, 1-based
  int y = 0;
  bool visible = false;
  friend bool operator==(const ShownCursor&, const ShownCursor&) = default;
};

// Where the changes go: the terminal, or a test.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // `length` cells from `cells` at row and column, both 0-based.
  virtual void write_run(int row, int column, const Cell* cells, int length) = 0;
  virtual void move_cursor(const ShownCursor& cursor) = 0;
};

class ShownFrame {
 public:
  // The terminal's contents are unknown (at the start, after a resize): the next update writes
  // every cell and the cursor.
  void invalidate() { valid_ = false; }

  // Writes the runs of cells that differ from what is shown, and the cursor when it moved or
  // changed its visibility; then takes `screen` as shown. Returns whether anything was written.
  bool update(const TextScreen& screen, FrameWriter& writer);

 private:
  std::array<std::array<Cell, kScreenWidth>, kScreenHeight> cells_{};
  ShownCursor cursor_;
  bool valid_ = false;
};

}  // namespace platform
