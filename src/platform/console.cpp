// The console door over the runtime's screen model and keyboard buffer.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/runtime.h"

using platform::Runtime;

namespace {

// Looks up the current runtime on every call, so each console function acts on whichever runtime
// is current at that moment.
platform::TextScreen& screen() {
  return Runtime::current().screen();
}
// Called after each operation that can alter what is shown, the cursor included, so the backend
// can redraw; reads such as wherex skip it.
void changed() {
  Runtime::current().after_output();
}

}  // namespace

void window(int left, int top, int right, int bottom) {
  screen().window(left, top, right, bottom);
  changed();
}

void gotoxy(int x, int y) {
  screen().gotoxy(x, y);
  changed();
}

int wherex() {
  return screen().wherex();
}
int wherey() {
  return screen().wherey();
}

void clrscr() {
  screen().clrscr();
  changed();
}

void putch(int ch) {
  screen().putch(static_cast<std::uint8_t>(ch));
  changed();
}

void cputs(const char* text) {
  screen().cputs(text);
  changed();
}

// Formatted text longer than 511 characters is cut to fit the buffer; the result is the length
// vsnprintf reports.
int cprintf(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  cputs(text);
  return length;
}

// The colour setters only change the attribute used by later writes, so nothing visible changes
// and changed() is not called.
void textcolor(int color) {
  screen().textcolor(color);
}
void textbackground(int color) {
  screen().textbackground(color);
}
void textattr(int attribute) {
  screen().textattr(attribute);
}
void highvideo() {
  screen().highvideo();
}
void lowvideo() {
  screen().lowvideo();
}

// Reading a rectangle leaves the screen as it was, so it skips changed(); the bool from the screen
// becomes 1 or 0.
int gettext(int left, int top, int right, int bottom, void* destination) {
  return screen().gettext(left, top, right, bottom, destination) ? 1 : 0;
}

// changed() runs even when the copy fails, before the result is turned into 1 or 0.
int puttext(int left, int top, int right, int bottom, const void* source) {
  const bool done = screen().puttext(left, top, right, bottom, source);
  changed();
  return done ? 1 : 0;
}

void gettextinfo(text_info* info) {
  *info = screen().info();
}

void textmode(int mode) {
  screen().textmode(mode);
  changed();
}

void set_bios_video_output(bool on) {
  Runtime::current().set_immediate_output(on);
}

CursorShape bios_read_cursor_shape() {
  return screen().cursor_shape();
}

void bios_set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  screen().set_cursor_shape(start, end);
  changed();
}

void bios_scroll_up(int lines, int attribute, int top_row, int left_column, int bottom_row,
                    int right_column) {
  screen().bios_scroll_up(lines, attribute, top_row, left_column, bottom_row, right_column);
  changed();
}

void bios_write_char_attr(int ch, int attribute) {
  screen().bios_write_char_attr(static_cast<std::uint8_t>(ch),
                                static_cast<std::uint8_t>(attribute));
  changed();
}

void bios_set_border_color(int color) {
  screen().set_border_color(color);
  changed();
}

// Any command other than 0 or 1 returns the shift flags, so bioskey(5) answers like bioskey(2).
int bioskey(int command) {
  Runtime& runtime = Runtime::current();
  switch (command) {
    case 0:
      return runtime.read_key().code;
    case 1:
      return runtime.key_waiting() ? 1 : 0;
    default:
      return runtime.shift_flags();
  }
}

int getch() {
  return Runtime::current().getch();
}

// The echo goes through putch, so for an extended key the leading 0 is drawn as character code 0.
int getche() {
  const int ch = getch();
  putch(ch);
  return ch;
}

int get_break_checking() {
  return Runtime::current().break_checking();
}
void set_break_checking(int on) {
  Runtime::current().set_break_checking(on);
}
void install_break_handler(int (*handler)()) {
  Runtime::current().set_break_handler(handler);
}
void program_exit(int code) {
  Runtime::current().exit_program(code);
}
