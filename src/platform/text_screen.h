// The PC text screen as a model of 80 x 25 cells, each a code page 437 character and an
// attribute, with the text window, cursor, wrap and scroll rules of the console. Both console
// backends hold one: the terminal draws it, the headless backend prints it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console.h"

namespace platform {

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;
inline constexpr std::uint8_t kDefaultAttribute = 0x07;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kDefaultAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class TextScreen {
 public:
  TextScreen();

  // Text window and cursor; the window is in screen coordinates, the cursor relative to it.
  void window(int left, int top, int right, int bottom);
  void gotoxy(int x, int y);
  int wherex() const { return cursor_x_; }
  int wherey() const { return cursor_y_; }
  void clrscr();
  void putch(std::uint8_t ch);
  void cputs(const char* text);

  void textcolor(int color);
  void textbackground(int color);
  void textattr(int attribute) { attribute_ = static_cast<std::uint8_t>(attribute); }
  void highvideo() { attribute_ |= 0x08; }
  void lowvideo() { attribute_ &= static_cast<std::uint8_t>(~0x08); }
  std::uint8_t attribute() const { return attribute_; }

  bool gettext(int left, int top, int right, int bottom, void* destination) const;
  bool puttext(int left, int top, int right, int bottom, const void* source);
  text_info info() const;
  void textmode(int mode);
  int video_mode() const { return mode_; }

  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  bool cursor_visible() const { return (shape_.start & 0x20) == 0; }
  int cursor_screen_x() const { return left_ + cursor_x_ - 1; }
  int cursor_screen_y() const { return top_ + cursor_y_ - 1; }

  void bios_scroll_up(int lines, int attribute, int top_row, int left_column, int bottom_row,
                      int right_column);
  void bios_write_char_attr(std::uint8_t ch, std::uint8_t attribute);
  void set_border_color(int color) { border_ = static_cast<std::uint8_t>(color & 0x0F); }
  int border_color() const { return border_; }

  // Cells in screen coordinates, 1-based.
  const Cell& cell(int x, int y) const { return cells_[y - 1][x - 1]; }
  // Changes whenever a cell, the cursor or its shape changes; lets a display skip idle frames.
  std::uint64_t generation() const { return generation_; }
  // A row's stamp, 0-based row: a new one, unique in the process, each time one of its cells
  // changes. Two rows with the same stamp hold the same cells, so a display skips them.
  std::uint64_t row_stamp(int row) const { return row_stamps_[row]; }
  // Bells rung since the last call.
  int take_bells() {
    const int rung = bells_;
    bells_ = 0;
    return rung;
  }

 private:
  void scroll_window_up();
  void put_cell(int x, int y, Cell cell);

  std::array<std::array<Cell, kScreenWidth>, kScreenHeight> cells_{};
  int left_ = 1, top_ = 1, right_ = kScreenWidth, bottom_ = kScreenHeight;
  int cursor_x_ = 1, cursor_y_ = 1;
  std::uint8_t attribute_ = kDefaultAttribute;
  std::uint8_t normal_attribute_ = kDefaultAttribute;
  int mode_ = kModeC80;
  int previous_mode_ = kModeC80;
  CursorShape shape_{6, 7};
  std::uint8_t border_ = 0;
  std::uint64_t generation_ = 0;
  std::array<std::uint64_t, kScreenHeight> row_stamps_{};
  int bells_ = 0;
};

}  // namespace platform
