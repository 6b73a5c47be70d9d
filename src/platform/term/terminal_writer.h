// The terminal's output: the only part of the console that knows terminfo. It turns runs of PC
// cells into the terminal's bytes (code page 437 in the terminal's character set, PC colours as
// terminal colours), places the cursor, scrolls a band of rows and follows the window's size.
// It keeps what the terminal has been told (its colours and video attributes, the cursor's
// place and visibility), so that an update sends only what changes: a character in the colours
// of the one before it, where the cursor already stands, costs that character alone. What it
// collects reaches the terminal in one write at flush().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/term/shown_frame.h"
#include "platform/term/terminal_colours.h"
#include "platform/text_screen.h"

namespace platform {

class TerminalWriter {
 public:
  // The terminal of type `term` on descriptor `out`; null with a message in `error` when
  // terminfo does not know it.
  static std::unique_ptr<TerminalWriter> open(const char* term, int out, std::string* error);
  ~TerminalWriter();
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  // Enters full-screen mode (the alternate screen where the terminal has one).
  void enter_full_screen();
  // The bytes that give the whole screen back to scrolling, show the cursor, reset the video
  // attributes and leave full-screen mode, for a way out where nothing else can be called. They
  // hold the window's size: taken anew after each follow_window_size.
  std::string leave_full_screen_bytes() const;

  // Takes the window's size anew and clears it; true when it has room for the 80 x 25 screen.
  // When it has not, the lines of `message` (separated by '\n') are shown.
  bool follow_window_size(const char* message);

  // `length` cells at row and column, both 0-based.
  void write_run(int row, int column, const Cell* cells, int length);
  // Moves rows top + count to bottom up by `count` rows; the rows uncovered at the bottom are
  // filled as the result says (`fill` is the attribute they should have).
  ScrollFill scroll_up(int top, int bottom, int count, std::uint8_t fill);
  void set_cursor(int row, int column, bool visible);
  // Sends what was collected to the terminal.
  void flush();
  void ring_bell();

  // Ends full-screen mode; the terminal is the shell's again (its mode is the caller's).
  void close();
  // The character as the terminal's character set writes it outside full-screen mode; returns
  // its length.
  int plain_text(std::uint8_t ch, char* out) const;

  // Bytes sent so far, for the tests.
  std::uint64_t bytes_sent() const { return bytes_sent_; }
  ColourDepth depth() const { return depth_; }

 private:
  struct Glyph {
    char bytes[4];
    std::uint8_t length;
    bool alternate;  // from the terminal's alternate character set
  };
  struct Capabilities;
  // How an attribute looks on this terminal.
  struct Look {
    TerminalStyle style;
    PairColours colours;
  };
  // What the terminal was told last; -1 (or false for `known`) where it is not known.
  struct Pen {
    bool known = false;
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    int alternate = -1;  // the alternate character set: 0 off, 1 on
  };

  TerminalWriter(std::unique_ptr<Capabilities> capabilities, int out);
  void make_glyphs();
  void put(const char* capability);
  void put_parameters(const char* capability, int a, int b = 0);
  // A capability with one parameter below `size`, prepared once.
  const std::string& prepared(std::vector<std::string>& table, const char* capability, int a,
                              int size);
  const std::string& address(int row, int column);
  void use_style(std::uint8_t attribute, bool alternate);
  void reset_style();
  void move_to(int row, int column);
  // The last band's scrolling region is kept between scrolls; anything that needs the whole
  // screen to scroll (leaving, a new size) gives it back first.
  void whole_screen_region();
  bool blank_to_end(const Cell* cells, int from, int length, int column) const;

  std::unique_ptr<Capabilities> caps_;
  int out_;
  ColourDepth depth_ = ColourDepth::kNone;
  std::array<Glyph, 256> glyphs_{};
  std::array<Look, 256> looks_{};
  // Parameterised capabilities as sent, made when first needed.
  std::vector<std::string> foregrounds_, backgrounds_, columns_right_, column_addresses_,
      addresses_;
  std::string region_, whole_region_;  // the last band's scrolling region, and the whole screen
  int region_top_ = -1, region_bottom_ = -1;
  bool band_region_set_ = false;  // the terminal scrolls only region_, not the whole screen
  bool size_taken_ = false;       // follow_window_size has run
  std::string pending_;
  std::uint64_t bytes_sent_ = 0;
  int width_ = 80;
  int height_ = 25;
  int row_ = -1;  // the terminal's cursor; -1 when not known
  int column_ = -1;
  int cursor_shown_ = -1;
  Pen pen_;
  bool full_screen_ = false;
};

}  // namespace platform
