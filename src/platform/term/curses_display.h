// The terminal's output through ncursesw: the only part of the console that knows curses and
// terminfo. It draws runs of PC cells (code page 437 in the terminal's character set, PC
// colours as terminal colours), places the cursor, rings the bell and follows the window's
// size. It knows nothing of the screen model (curses' own getch and friends must not meet the
// console door's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct DisplayCell {
  std::uint8_t ch;    // code page 437
  std::uint8_t attr;  // PC attribute
};

class CursesDisplay {
 public:
  // Takes the terminal on standard input and output (raw mode, no echo, curses' full screen);
  // null with a message in `error` when it cannot.
  static std::unique_ptr<CursesDisplay> open(std::string* error);
  ~CursesDisplay();
  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  // The bytes that show the cursor, reset the video attributes and leave full-screen mode,
  // for a way out where nothing else can be called.
  std::string leave_full_screen_bytes() const;

  // Takes the window's size anew and blanks everything; true when it has room for the
  // 80 x 25 screen. When it has not, the lines of `message` (separated by '\n') are shown.
  bool follow_window_size(const char* message);
  int columns() const;
  int lines() const;

  void write_run(int row, int column, const DisplayCell* cells, int length);
  void set_cursor(int row, int column, bool visible);
  // Sends what was written to the terminal.
  void flush();
  void bell();

  // Ends curses' full screen; the terminal is the shell's again.
  void close();
  // The character as the terminal's character set writes it outside curses; returns its length.
  int plain_text(std::uint8_t ch, char* out) const;

 private:
  struct State;
  explicit CursesDisplay(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace platform
