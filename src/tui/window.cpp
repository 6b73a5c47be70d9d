// The Window module: the colour scheme, the one shared save slot, framed windows, the status
// line on row 25 and centred text.
#include "tui/window.h"

#include <cstring>

// Zero at start, so cursor_known stays 0 until the first hide_cursor reads the shape; saved_info
// and saved_cells are the single slot shared by screen_init, save_window and restore_window.
ScreenState screen_state{};

namespace {

constexpr std::int16_t kWindowVersion = 31;

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// textbackground keeps three bits, so a white background gives light grey.
constexpr int kHighlightFg = kColorBlack;
constexpr int kHighlightBg = kColorWhite;

// What screen_init does for each video mode the console reports.
enum class Border { kUntouched, kBackground, kSetBlack };
struct ModeScheme {
  int mode;
  int further_mode;  // a mode to switch to, or kNoModeChange
  bool own_colours;  // true: the caller's colours; false: white on black
  Border border;
};
constexpr int kNoModeChange = -2;
// Looked up by the mode read after textmode(kModeLast): a 40-column mode then switches to its
// 80-column pair, colour modes keep the caller's colours and paint the border with the background,
// the rest get white on black.
constexpr ModeScheme kModeSchemes[] = {
    {kModeBw40, kModeBw80, false, Border::kUntouched},
    {kModeC40, kModeC80, true, Border::kBackground},
    {kModeBw80, kNoModeChange, false, Border::kUntouched},
    {kModeC80, kNoModeChange, true, Border::kBackground},
    {kModeMono, kNoModeChange, false, Border::kUntouched},
};
// Any unlisted mode gets no switch, white on black and a border forced to black.
constexpr ModeScheme kOtherModeScheme = {-1, kNoModeChange, false, Border::kSetBlack};

// A linear search; a mode missing from the table falls back to kOtherModeScheme.
const ModeScheme& scheme_for(int mode) {
  for (const ModeScheme& scheme : kModeSchemes)
    if (scheme.mode == mode) return scheme;
  return kOtherModeScheme;
}

struct FrameStyle {
  std::uint8_t top_left, top, top_right, bottom_left, bottom, bottom_right, side;
};
constexpr FrameStyle kDoubleFrame = {0xC9, 0xCD, 0xBB, 0xC8, 0xCD, 0xBC, 0xBA};
// Double top line, single sides and bottom line.
constexpr FrameStyle kSingleFrame = {0xD5, 0xCD, 0xB8, 0xC0, 0xC4, 0xD9, 0xB3};
constexpr std::int16_t kDoubleStyle = 1;

// Copies the current window's rectangle, not the whole screen, at two bytes a cell; a full 80 by
// 25 screen needs 4000 bytes, within the 4096 a save area holds.
void save_into(text_info& info, std::uint8_t* cells) {
  gettextinfo(&info);
  gettext(info.winleft, info.wintop, info.winright, info.winbottom, cells);
}

// The window is set before gotoxy because the saved cursor position is relative to that window.
void restore_from(const text_info& info, const std::uint8_t* cells) {
  puttext(info.winleft, info.wintop, info.winright, info.winbottom, cells);
  textattr(info.attribute);
  window(info.winleft, info.wintop, info.winright, info.winbottom);
  gotoxy(info.curx, info.cury);
}

}  // namespace

// The reading is stored in saved_info, the same slot a later save_window replaces.
void screen_init(std::int16_t fg, std::int16_t bg) {
  textmode(kModeLast);
  gettextinfo(&screen_state.saved_info);
  const ModeScheme& scheme = scheme_for(screen_state.saved_info.currmode);
  if (scheme.further_mode != kNoModeChange) textmode(scheme.further_mode);
  // For example mode C80 with fg 14 and bg 1 keeps 14 on 1 and a border of 1, while mode Mono
  // gives 15 on 0 whatever is passed.
  screen_state.normal_fg = scheme.own_colours ? fg : kColorWhite;
  screen_state.normal_bg = scheme.own_colours ? bg : kColorBlack;
  if (scheme.border == Border::kBackground) set_border_color(bg);
  if (scheme.border == Border::kSetBlack) set_border_color(kColorBlack);
  set_normal_colors();
}

void set_normal_colors() {
  textcolor(screen_state.normal_fg);
  textbackground(screen_state.normal_bg);
}

void clear_normal() {
  set_normal_colors();
  clrscr();
}

void set_highlight_colors() {
  textcolor(kHighlightFg);
  textbackground(kHighlightBg);
}

void set_border_color(std::int16_t color) {
  bios_set_border_color(color & 0x00FF);
}

void full_screen_window() {
  window(1, 1, kScreenColumns, kScreenRows);
}

void clear_work_area() {
  window(1, 4, 80, 24);
  textcolor(kColorWhite);
  textbackground(kColorBlack);
  clrscr();
}

void save_window() {
  save_into(screen_state.saved_info, screen_state.saved_cells);
}

void restore_window() {
  restore_from(screen_state.saved_info, screen_state.saved_cells);
}

// Each region has its own buffer, so nested saves leave the shared slot alone.
void save_region(ScreenRegion& region) {
  save_into(region.info, region.cells);
}

void restore_region(const ScreenRegion& region) {
  restore_from(region.info, region.cells);
}

// Afterwards the full screen is the current window, the highlight colours stay set, and the cursor
// sits after the text on row 25.
void status_line(const char* text) {
  full_screen_window();
  window(1, kScreenRows, kScreenColumns, kScreenRows);
  set_highlight_colors();
  clrscr();
  gotoxy(1, 1);
  cputs(text);
  full_screen_window();
}

// Centred on an 80-column line whatever the window's width; a text too long for that leaves
// the cursor where it is, since the console ignores a column outside the window.
void center_text(const char* text) {
  // An 18-character text starts at column (80 - 18) / 2 = 31.
  const int length = static_cast<int>(std::strlen(text));
  gotoxy((kScreenColumns - length) / 2, wherey());
  cputs(text);
}

void write_menu_entry(std::int16_t row, const char* text) {
  gotoxy(1, row);
  cputs(text);
}

// The new entry is written last, so the highlight colours remain current afterwards.
void move_menu_selection(std::int16_t from, const char* from_text, std::int16_t to,
                         const char* to_text) {
  set_normal_colors();
  write_menu_entry(from, from_text);
  set_highlight_colors();
  write_menu_entry(to, to_text);
}

void bios_clear_box(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                    std::int16_t attribute) {
  bios_scroll_up(0, attribute, top, left, bottom - 1, right - 1);
}

void bios_put_cell(std::uint8_t character, std::uint8_t attribute) {
  bios_write_char_attr(character, attribute);
}

void open_frame_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                       std::int16_t text_fg, std::int16_t text_bg, std::int16_t style,
                       const char* title, std::int16_t frame_fg, std::int16_t frame_bg,
                       std::int16_t save) {
  // Background times 16 plus foreground: text_fg 15 on text_bg 1 gives 31.
  const auto interior_attribute = static_cast<std::int16_t>(text_bg * 16 + text_fg);
  const auto frame_attribute = static_cast<std::uint8_t>(frame_bg * 16 + frame_fg);
  const FrameStyle& frame = style == kDoubleStyle ? kDoubleFrame : kSingleFrame;

  // The save takes whatever window is current before drawing, not the frame's rectangle.
  if (save == 1) save_window();
  full_screen_window();
  bios_clear_box(left, top, right, bottom, interior_attribute);
  textcolor(frame_fg);
  textbackground(frame_bg);

  gotoxy(left, top);
  putch(frame.top_left);
  // Fills through column right; the corner written there afterwards replaces the last fill, and a
  // title overlays the line from left + 1.
  for (int x = left + 1; x <= right; ++x) putch(frame.top);
  if (title[0] != '\0') {
    gotoxy(left + 1, top);
    cprintf("[ %s ]", title);
  }
  gotoxy(right, top);
  putch(frame.top_right);

  gotoxy(left, bottom);
  putch(frame.bottom_left);
  for (int x = left + 1; x <= right - 1; ++x) putch(frame.bottom);
  gotoxy(right, bottom);
  // Written through the video BIOS in the screen's last cell, where putch would scroll the
  // whole screen up a row.
  if (right == kScreenColumns && bottom == kScreenRows)
    bios_put_cell(frame.bottom_right, frame_attribute);
  else
    putch(frame.bottom_right);

  // Side cells go on rows top + 1 to bottom - 1 only, each placed by gotoxy and written with the
  // frame attribute.
  for (int y = top + 1; y <= bottom - 1; ++y) {
    gotoxy(left, y);
    bios_put_cell(frame.side, frame_attribute);
    gotoxy(right, y);
    bios_put_cell(frame.side, frame_attribute);
  }

  // The text window is the frame's interior: a frame 20,4 to 45,8 gives 21,5 to 44,7, 24 columns
  // by 3 rows.
  window(left + 1, top + 1, right - 1, bottom - 1);
  textcolor(text_fg);
  textbackground(text_bg);
  gotoxy(1, 1);
}

std::int16_t window_version() {
  return kWindowVersion;
}
