// The Window module: colour scheme, framed windows, screen save and restore, status line and
// centred text.
#pragma once

#include <cstdint>

#include "platform/console.h"

inline constexpr int kSaveAreaBytes = 4096;

// The console's colour numbers that the program's screens use.
inline constexpr std::int16_t kColorBlack = 0;
inline constexpr std::int16_t kColorBlue = 1;
inline constexpr std::int16_t kColorRed = 4;
inline constexpr std::int16_t kColorLightGrey = 7;
inline constexpr std::int16_t kColorWhite = 15;

// A saved screen rectangle: the window information and its cells, two bytes a cell.
struct ScreenRegion {
  text_info info;
  std::uint8_t cells[kSaveAreaBytes];
};

struct ScreenState {
  std::int16_t normal_fg;
  std::int16_t normal_bg;
  text_info saved_info;
  std::uint8_t saved_cells[kSaveAreaBytes];
  std::uint8_t cursor_start;
  std::uint8_t cursor_end;
  std::int16_t cursor_known;
};

extern ScreenState screen_state;

void screen_init(std::int16_t fg, std::int16_t bg);
void set_normal_colors();
void clear_normal();
void set_highlight_colors();
void set_border_color(std::int16_t color);

void full_screen_window();
// The work area between the title frame and the status line, rows 4 to 24, cleared to white on
// black and made the current window, the cursor at its top left.
void clear_work_area();
void save_window();
void restore_window();
void save_region(ScreenRegion& region);
void restore_region(const ScreenRegion& region);
void status_line(const char* text);
void center_text(const char* text);
// Every vertical menu keeps its selection as the row of the cursor in its window. An entry is
// written from column 1 of its row; moving the selection rewrites the old entry in the normal
// colours and the new one in the highlight colours, leaving the cursor after the new entry.
void write_menu_entry(std::int16_t row, const char* text);
void move_menu_selection(std::int16_t from, const char* from_text, std::int16_t to,
                         const char* to_text);

void bios_clear_box(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                    std::int16_t attribute);
void bios_put_cell(std::uint8_t character, std::uint8_t attribute);
void open_frame_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                       std::int16_t text_fg, std::int16_t text_bg, std::int16_t style,
                       const char* title, std::int16_t frame_fg, std::int16_t frame_bg,
                       std::int16_t save);

std::int16_t window_version();
