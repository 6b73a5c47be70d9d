// What the terminal shows, kept as a frame of cells and a cursor, and the smallest change that
// brings it to a new screen: rows that moved up together (a window that scrolled) are moved by
// the terminal itself, and then only the runs of cells that differ are written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text_screen.h"

namespace platform {

struct ShownCursor {
  int x = 0;  // screen column, 1-based
  int y = 0;
  bool visible = false;
  friend bool operator==(const ShownCursor&, const ShownCursor&) = default;
};

// What a scrolled band's new rows hold, as the terminal fills them.
enum class ScrollFill {
  kNotDone,  // the terminal cannot scroll a band: nothing was sent
  kBlank,    // blanks in the fill attribute
  kUnknown,  // blanks in the terminal's own colours: to be written again
};

// Where the changes go: the terminal, or a test.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  // `length` cells from `cells` at row and column, both 0-based.
  virtual void write_run(int row, int column, const Cell* cells, int length) = 0;
  virtual void move_cursor(const ShownCursor& cursor) = 0;
  // Rows top + count to bottom (0-based) move up by `count`; the rows uncovered at the bottom
  // should become blanks in `fill`.
  virtual ScrollFill scroll_up(int top, int bottom, int count, std::uint8_t fill) {
    (void)top;
    (void)bottom;
    (void)count;
    (void)fill;
    return ScrollFill::kNotDone;
  }
};

class ShownFrame {
 public:
  // The terminal's contents are unknown (at the start, after a resize): the next update writes
  // every cell and the cursor.
  void invalidate();

  // Scrolls what moved, writes the runs of cells that differ from what is shown, and the cursor
  // when it moved or changed its visibility; then takes `screen` as shown. Returns whether
  // anything was written.
  bool update(const TextScreen& screen, FrameWriter& writer);

 private:
  using Row = std::array<Cell, kScreenWidth>;
  bool follow_scroll(const TextScreen& screen, FrameWriter& writer);
  // The terminal's row already shows the screen's row, as its stamp tells.
  bool unchanged(const TextScreen& screen, int row) const;

  std::array<Row, kScreenHeight> cells_{};
  std::array<bool, kScreenHeight> known_{};  // rows whose cells are what the terminal shows
  // Of a known row: the screen row's stamp when the row was last brought to it (0: none).
  std::array<std::uint64_t, kScreenHeight> stamps_{};
  // Of each row of cells_, its hash, kept until the row is written.
  std::array<std::uint64_t, kScreenHeight> hashes_{};
  std::array<bool, kScreenHeight> hash_known_{};
  ShownCursor cursor_;
  bool cursor_known_ = false;
};

}  // namespace platform
