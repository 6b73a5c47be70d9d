// The console door: an 80 x 25 PC text screen, the keyboard, the video BIOS services and the
// operating system's break and exit services, as the program uses them. Coordinates are
// 1-based, column first, relative to the current text window unless a function says otherwise.
// Every call is an interrupt point: a receive interrupt or Control-Break may be handled inside.
#pragma once

#include <cstdint>

// Text window information, eleven bytes as the console reports them.
struct text_info {
  std::uint8_t winleft;
  std::uint8_t wintop;
  std::uint8_t winright;
  std::uint8_t winbottom;
  std::uint8_t attribute;
  std::uint8_t normattr;
  std::uint8_t currmode;
  std::uint8_t screenheight;
  std::uint8_t screenwidth;
  std::uint8_t curx;
  std::uint8_t cury;
};

// Video modes for textmode.
inline constexpr int kModeLast = -1;  // back to the mode before the last change
inline constexpr int kModeBw40 = 0;
inline constexpr int kModeC40 = 1;
inline constexpr int kModeBw80 = 2;
inline constexpr int kModeC80 = 3;
inline constexpr int kModeMono = 7;

// Text window, cursor and output.
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void clrscr();
void putch(int ch);
void cputs(const char* text);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Colours: foreground bits 0-3, background bits 4-6 of the text attribute.
void textcolor(int color);
void textbackground(int color);
void textattr(int attribute);
void highvideo();
void lowvideo();

// Screen rectangles in screen coordinates; two bytes a cell (character, attribute).
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);
void gettextinfo(text_info* info);
void textmode(int mode);

// Console output through the video BIOS instead of video memory (the "/B" switch).
void set_bios_video_output(bool on);

// Video BIOS services.
struct CursorShape {
  std::uint8_t start;
  std::uint8_t end;
};
CursorShape bios_read_cursor_shape();
void bios_set_cursor_shape(std::uint8_t start, std::uint8_t end);  // start 0x20 hides it
// Scroll a rectangle up by `lines` rows (0 clears it), filling with `attribute`; rows and
// columns counted from 0 as the BIOS counts.
void bios_scroll_up(int lines, int attribute, int top_row, int left_column, int bottom_row,
                    int right_column);
// One character with an attribute at the cursor, count 1; the cursor does not move.
void bios_write_char_attr(int ch, int attribute);
void bios_set_border_color(int color);

// Keyboard. bioskey(0) waits for a key and returns scan code * 256 + character code;
// bioskey(1) is non-zero while a key waits; bioskey(2) returns the shift flags (bit 3 Alt).
int bioskey(int command);
int getch();   // no echo; an extended key gives 0, then its scan code
int getche();  // with echo

// Operating system services.
int get_break_checking();  // the extended Control-Break checking flag, 0 or 1
void set_break_checking(int on);
// Installs the Control-Break handler: its result 0 ends the program at once with exit code 0,
// any other value resumes the interrupted code.
void install_break_handler(int (*handler)());
[[noreturn]] void program_exit(int code);
