// The Utility module: line input with echo, Backspace and a capacity that typing cannot pass.
#include "tui/utility.h"

#include "platform/console.h"

namespace {

constexpr std::int16_t kUtilityVersion = 12;

constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;

}  // namespace

std::int16_t read_line(char* buffer, std::int16_t capacity) {
  std::int16_t length = 0;
  // The buffer is terminated at once, so it holds a string before Enter; capacity 0 never writes
  // it.
  if (capacity > 0) buffer[0] = '\0';
  for (;;) {
    const int ch = getch();
    if (ch == kEnter) {
      if (capacity > 0) buffer[length] = '\0';
      return length;
    }
    // putch moved the cursor on, so Backspace steps back, blanks the cell and steps back again.
    if (ch == kBackspace) {
      if (length > 0) {
        --length;
        gotoxy(wherex() - 1, wherey());
        putch(' ');
        gotoxy(wherex() - 1, wherey());
      }
    } else if (ch >= kFirstPrintable && ch <= kLastPrintable && length < capacity - 1) {
      // Stored only while length < capacity - 1, leaving room for the zero: capacity 4 holds at
      // most three characters.
      buffer[length] = static_cast<char>(ch);
      putch(ch);
      ++length;
    }
  }
}

std::int16_t utility_version() {
  return kUtilityVersion;
}
