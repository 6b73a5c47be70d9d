/*
 * TextScreen keeps an 80 x 25 grid of character and attribute cells, along with a text window
 * inside it, a cursor, the current attribute, a video mode and a cursor shape. Every visible
 * change raises generation_. A row whose cells change also takes a new stamp from one counter that
 * only grows. gotoxy and putch use 1-based coordinates relative to the window. put_cell, gettext
 * and puttext use 1-based screen coordinates, while the BIOS calls use 0-based rows and columns.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

namespace {
// Because all screens share this one counter, no stamp is ever handed out twice, whichever screen
// made the change.
std::uint64_t last_row_stamp = 0;  // of every screen in the process: a copy keeps its stamps
}  // namespace

TextScreen::TextScreen() {
  for (auto& row : cells_) row.fill(Cell{});
}

void TextScreen::put_cell(int x, int y, Cell cell) {
  // Coordinates are not checked here. Writing a cell equal to the one already there leaves both
  // the generation and the row stamp untouched.
  Cell& target = cells_[y - 1][x - 1];
  if (!(target == cell)) {
    target = cell;
    ++generation_;
    row_stamps_[y - 1] = ++last_row_stamp;
  }
}

void TextScreen::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenWidth || bottom > kScreenHeight || left > right ||
      top > bottom)
    return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  // A rectangle that fails the test changes nothing; a valid one puts the cursor at the window's
  // top-left.
  gotoxy(1, 1);
}

void TextScreen::gotoxy(int x, int y) {
  // A window from column 10 to column 19 accepts x from 1 to 10.
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  if (x != cursor_x_ || y != cursor_y_) ++generation_;
  cursor_x_ = x;
  cursor_y_ = y;
}

void TextScreen::clrscr() {
  for (int y = top_; y <= bottom_; ++y)
    for (int x = left_; x <= right_; ++x) put_cell(x, y, Cell{' ', attribute_});
  gotoxy(1, 1);
}

// Whole runs of the window's rows are moved at once: a window scrolls with every line that a
// terminal shows.
void TextScreen::scroll_window_up() {
  const auto put_run = [this](int y, const Cell* from) {
    Cell* to = &cells_[y - 1][left_ - 1];
    const int width = right_ - left_ + 1;
    // A row whose cells are already equal keeps its stamp.
    if (std::equal(from, from + width, to)) return;
    std::copy(from, from + width, to);
    ++generation_;
    row_stamps_[y - 1] = ++last_row_stamp;
  };
  // Working from the top down, row y + 1 is read before it is overwritten.
  for (int y = top_; y < bottom_; ++y) put_run(y, &cells_[y][left_ - 1]);
  std::array<Cell, kScreenWidth> blanks;
  blanks.fill(Cell{' ', attribute_});
  put_run(bottom_, blanks.data());
}

void TextScreen::putch(std::uint8_t ch) {
  const int width = right_ - left_ + 1;
  const int height = bottom_ - top_ + 1;
  int x = cursor_x_;
  int y = cursor_y_;
  switch (ch) {
    // A bell is only counted; the cursor stays where it is.
    case 7:
      ++bells_;
      return;
    case 8:
      if (x > 1) --x;
      break;
    // A line feed keeps the column and does not return to the start of the row.
    case 10:
      ++y;
      break;
    case 13:
      x = 1;
      break;
    default:
      put_cell(left_ + x - 1, top_ + y - 1, Cell{ch, attribute_});
      // Writing past the window's right edge wraps to column 1 of the next row.
      if (++x > width) {
        x = 1;
        ++y;
      }
      break;
  }
  // Moving past the last row scrolls the window by one line, and the cursor stays on its last row.
  if (y > height) {
    scroll_window_up();
    y = height;
  }
  if (x != cursor_x_ || y != cursor_y_) ++generation_;
  cursor_x_ = x;
  cursor_y_ = y;
}

void TextScreen::cputs(const char* text) {
  for (; *text != '\0'; ++text) putch(static_cast<std::uint8_t>(*text));
}

void TextScreen::textcolor(int color) {
  // The background bits 4-6 are kept, and the foreground and blink bit come from `color`. For
  // example, 0x17 with color 0x8E gives 0x10 | 0x8E = 0x9E.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (color & 0x8F));
}

void TextScreen::textbackground(int color) {
  // Only three bits of the colour survive: color 9 gives (0x90 & 0x70) = 0x10.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((color << 4) & 0x70));
}

namespace {

bool valid_rectangle(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenWidth && bottom <= kScreenHeight &&
         left <= right && top <= bottom;
}

}  // namespace

bool TextScreen::gettext(int left, int top, int right, int bottom, void* destination) const {
  if (!valid_rectangle(left, top, right, bottom)) return false;
  // The destination receives two bytes per cell, the character and then its attribute, row by row:
  // width x height x 2 bytes.
  auto* out = static_cast<std::uint8_t*>(destination);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const Cell& c = cell(x, y);
      *out++ = c.ch;
      *out++ = c.attr;
    }
  return true;
}

bool TextScreen::puttext(int left, int top, int right, int bottom, const void* source) {
  if (!valid_rectangle(left, top, right, bottom)) return false;
  const auto* in = static_cast<const std::uint8_t*>(source);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      put_cell(x, y, Cell{in[0], in[1]});
      in += 2;
    }
  return true;
}

text_info TextScreen::info() const {
  auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
  return text_info{byte(left_),        byte(top_),        byte(right_),   byte(bottom_),
                   attribute_,         normal_attribute_, byte(mode_),    byte(kScreenHeight),
                   byte(kScreenWidth), byte(cursor_x_),   byte(cursor_y_)};
}

// A mode set through the video BIOS clears the screen and resets the cursor shape; the
// console then takes the whole screen as its window. Only 80-column modes can be shown, so
// the 40-column modes are kept as numbers but drawn as 80 columns.
void TextScreen::textmode(int mode) {
  // previous_mode_ records the mode being left, so two calls with kModeLast swap between the last
  // two modes.
  const int new_mode = mode == kModeLast ? previous_mode_ : mode;
  previous_mode_ = mode_;
  mode_ = new_mode;
  attribute_ = normal_attribute_;
  // Cells are cleared with kDefaultAttribute, while writing continues in normal_attribute_.
  for (int y = 1; y <= kScreenHeight; ++y)
    for (int x = 1; x <= kScreenWidth; ++x) put_cell(x, y, Cell{' ', kDefaultAttribute});
  shape_ = mode_ == kModeMono ? CursorShape{11, 12} : CursorShape{6, 7};
  ++generation_;
  left_ = 1;
  top_ = 1;
  right_ = kScreenWidth;
  bottom_ = kScreenHeight;
  cursor_x_ = 1;
  cursor_y_ = 1;
}

void TextScreen::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  if (shape_.start != start || shape_.end != end) ++generation_;
  shape_ = CursorShape{start, end};
}

void TextScreen::bios_scroll_up(int lines, int attribute, int top_row, int left_column,
                                int bottom_row, int right_column) {
  // The rectangle is clipped to the screen; if nothing is left after clipping, nothing changes.
  if (top_row < 0) top_row = 0;
  if (left_column < 0) left_column = 0;
  if (bottom_row > kScreenHeight - 1) bottom_row = kScreenHeight - 1;
  if (right_column > kScreenWidth - 1) right_column = kScreenWidth - 1;
  if (top_row > bottom_row || left_column > right_column) return;
  const int height = bottom_row - top_row + 1;
  const Cell blank{' ', static_cast<std::uint8_t>(attribute)};
  // A count of zero, a negative count, or one of at least the region's height clears the whole
  // region.
  if (lines <= 0 || lines >= height) {
    for (int y = top_row; y <= bottom_row; ++y)
      for (int x = left_column; x <= right_column; ++x) put_cell(x + 1, y + 1, blank);
    return;
  }
  for (int y = top_row; y <= bottom_row; ++y)
    for (int x = left_column; x <= right_column; ++x)
      put_cell(x + 1, y + 1, y + lines <= bottom_row ? cells_[y + lines][x] : blank);
}

void TextScreen::bios_write_char_attr(std::uint8_t ch, std::uint8_t attribute) {
  // The cell at the cursor is written, and the cursor does not move.
  put_cell(cursor_screen_x(), cursor_screen_y(), Cell{ch, attribute});
}

}  // namespace platform
