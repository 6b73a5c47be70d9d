/*
 * Drives the terminal through ncursesw for an 80 by 25 screen of code page 437 cells. open checks
 * TERM, applies the user's character type locale, starts a curses screen in raw mode without echo
 * or keypad translation, loads colour pairs for the colour depth it finds, and builds a 256-entry
 * glyph table once. write_run turns cells into wide curses characters through that table and the
 * PC attribute's style, and set_cursor and flush put them on the terminal. follow_window_size
 * rereads the window's size, and close ends the screen only once, whether it is called directly or
 * from the destructor.
 */
#include "platform/term/curses_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/term/narrow_glyphs.h"
#include "platform/term/terminal_colours.h"
#include "platform/term/terminal_description.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace platform {

namespace {

// The fixed PC screen size: write_run's buffer and follow_window_size's room check both rest on
// it.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// A character as the terminal's character set can show it.
struct Glyph {
  wchar_t ch;
  attr_t attributes;  // A_ALTCHARSET for a line-drawing character
};

// Gives curses' wide line-drawing character for a LineGlyph; kNone gives null, which make_glyphs
// takes to mean there is no line glyph.
const cchar_t* line_glyph(LineGlyph line) {
  switch (line) {
    case LineGlyph::kVertical:
      return WACS_VLINE;
    case LineGlyph::kHorizontal:
      return WACS_HLINE;
    case LineGlyph::kTopLeft:
      return WACS_ULCORNER;
    case LineGlyph::kTopRight:
      return WACS_URCORNER;
    case LineGlyph::kBottomLeft:
      return WACS_LLCORNER;
    case LineGlyph::kBottomRight:
      return WACS_LRCORNER;
    case LineGlyph::kTeeRight:
      return WACS_LTEE;
    case LineGlyph::kTeeLeft:
      return WACS_RTEE;
    case LineGlyph::kTeeUp:
      return WACS_BTEE;
    case LineGlyph::kTeeDown:
      return WACS_TTEE;
    case LineGlyph::kCross:
      return WACS_PLUS;
    case LineGlyph::kBlock:
      return WACS_BLOCK;
    case LineGlyph::kShade:
      return WACS_CKBOARD;
    case LineGlyph::kDegree:
      return WACS_DEGREE;
    case LineGlyph::kPlusMinus:
      return WACS_PLMINUS;
    case LineGlyph::kBullet:
      return WACS_BULLET;
    case LineGlyph::kArrowLeft:
      return WACS_LARROW;
    case LineGlyph::kArrowRight:
      return WACS_RARROW;
    case LineGlyph::kArrowUp:
      return WACS_UARROW;
    case LineGlyph::kArrowDown:
      return WACS_DARROW;
    case LineGlyph::kDiamond:
      return WACS_DIAMOND;
    case LineGlyph::kLessEqual:
      return WACS_LEQUAL;
    case LineGlyph::kGreaterEqual:
      return WACS_GEQUAL;
    case LineGlyph::kPi:
      return WACS_PI;
    case LineGlyph::kPound:
      return WACS_STERLING;
    case LineGlyph::kNone:
      break;
  }
  return nullptr;
}

// The character in the locale's multibyte form; -1 when the locale's character set lacks it.
int encode(wchar_t ch, char* out) {
  // A fresh zero state on each call converts every character as if it stood alone.
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(out, ch, &state);
  // wcrtomb reports a character the locale cannot represent as (size_t)-1.
  return length == static_cast<std::size_t>(-1) ? -1 : static_cast<int>(length);
}

// Code page 437 in the terminal's character set: Unicode where the locale has it, else the
// terminal's line-drawing characters, else ASCII.
std::array<Glyph, 256> make_glyphs() {
  std::array<Glyph, 256> glyphs{};
  char bytes[MB_LEN_MAX];
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const auto unicode = static_cast<wchar_t>(cp437_to_unicode(byte));
    Glyph& glyph = glyphs[code];
    glyph = {unicode, A_NORMAL};
    if (encode(unicode, bytes) > 0) continue;
    const NarrowGlyph narrow = narrow_glyph(byte);
    glyph = {static_cast<wchar_t>(narrow.ascii), A_NORMAL};
    if (const cchar_t* line = line_glyph(narrow.line)) {
      wchar_t text[CCHARW_MAX + 1] = {};
      attr_t attributes = 0;
      short pair = 0;
      // Only the A_ALTCHARSET bit is kept; write_run supplies the colour pair and the other
      // attributes itself.
      if (getcchar(line, text, &attributes, &pair, nullptr) != ERR && text[0] != 0)
        glyph = {text[0], attributes & A_ALTCHARSET};
    }
  }
  return glyphs;
}

}  // namespace

struct CursesDisplay::State {
  SCREEN* screen = nullptr;
  // Stays kNone when the terminal has no colours, and no pairs are set up then.
  ColourDepth depth = ColourDepth::kNone;
  std::array<Glyph, 256> glyphs{};
  // -1 matches neither 0 nor 1, so the first set_cursor always calls curs_set.
  int cursor_shown = -1;  // what curs_set last made of the cursor
  // Cleared by close, so endwin and delscreen run once even when close comes before the
  // destructor.
  bool open = true;
};

CursesDisplay::CursesDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}

CursesDisplay::~CursesDisplay() {
  close();
}

std::unique_ptr<CursesDisplay> CursesDisplay::open(std::string* error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set: cannot tell what terminal this is";
    return nullptr;
  }
  // Refused before curses starts, so no screen is created for a terminal that cannot address the
  // cursor.
  if (!terminal_can_place_cursor(term)) {
    *error = std::string("the terminal \"") + term +
             "\" cannot place the cursor (no cursor addressing): set TERM to your terminal's type";
    return nullptr;
  }
  // Must come before newterm and make_glyphs: ncursesw's wide output and encode's wcrtomb both
  // follow LC_CTYPE.
  std::setlocale(LC_CTYPE, "");
  auto state = std::make_unique<State>();
  // newterm returns null for an unknown terminal instead of exiting as initscr would, so open can
  // report it.
  state->screen = newterm(nullptr, stdout, stdin);
  if (state->screen == nullptr) {
    *error = std::string("the terminal type \"") + term + "\" is not known";
    return nullptr;
  }
  set_term(state->screen);
  // Raw mode delivers Ctrl-C as a byte rather than a signal, and keypad off leaves key sequences
  // untranslated for the console's own reader.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // curses never looks at the input: the console reads it
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    state->depth = colour_depth(COLORS, COLOR_PAIRS);
  }
  if (state->depth != ColourDepth::kNone) {
    // init_pair cannot change pair 0, so its colours go through assume_default_colors and the loop
    // starts at pair 1.
    const PairColours standard = pair_colours(0, state->depth);
    assume_default_colors(standard.foreground, standard.background);
    for (int pair = 1; pair < pair_count(state->depth); ++pair) {
      const PairColours colours = pair_colours(pair, state->depth);
      init_pair(static_cast<short>(pair), static_cast<short>(colours.foreground),
                static_cast<short>(colours.background));
    }
  }
  // Built after newterm and set_term, so line_glyph's WACS_ characters belong to this terminal.
  state->glyphs = make_glyphs();
  return std::unique_ptr<CursesDisplay>(new CursesDisplay(std::move(state)));
}

std::string CursesDisplay::leave_full_screen_bytes() const {
  std::string bytes;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
    const char* capability = tigetstr(name);
    // tigetstr gives null for an unknown name and (char*)-1 for a capability that is not a string;
    // both are skipped.
    if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) continue;
    // Padding ("$<5>") is for tputs; a plain write leaves it out.
    for (const char* p = capability; *p != '\0'; ++p) {
      // With "$<5>", p stops at '$', jumps to '>', and the loop's ++p steps past it, so nothing of
      // the padding is kept; a "$<" with no '>' is copied as it stands.
      const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
      if (end != nullptr)
        p = end;
      else
        bytes += *p;
    }
  }
  return bytes;
}

bool CursesDisplay::follow_window_size(const char* message) {
  winsize size{};
  // If the ioctl fails or reports a zero size, curses keeps the size it had.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
  // Attributes are reset before werase so the blanks are plain, and clearok makes the next refresh
  // repaint the whole terminal.
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  werase(stdscr);
  clearok(stdscr, TRUE);
  const bool fits = COLS >= kScreenColumns && LINES >= kScreenRows;
  if (!fits) {
    int row = 0;
    // With message "ab\ncd" and COLS 1, row 0 shows "a" (length 2 clipped to 1), line skips 3
    // bytes to "cd", and row 1 shows "c"; it stops at the message's end or the last row.
    for (const char* line = message; *line != '\0' && row < LINES; ++row) {
      const char* end = std::strchr(line, '\n');
      const int length =
          end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
      mvwaddnstr(stdscr, row, 0, line, std::min(length, COLS));
      line += length + (end != nullptr ? 1 : 0);
    }
    // Only this path hides the cursor and refreshes; when the screen fits, nothing is drawn here.
    set_cursor(0, 0, false);
    flush();
  }
  return fits;
}

int CursesDisplay::columns() const {
  return COLS;
}

int CursesDisplay::lines() const {
  return LINES;
}

void CursesDisplay::write_run(int row, int column, const DisplayCell* cells, int length) {
  cchar_t run[kScreenColumns];
  // run holds 80 cells; curses itself clips a run that passes the window's right edge.
  length = std::min(length, kScreenColumns);
  for (int i = 0; i < length; ++i) {
    const TerminalStyle style = style_for_attribute(cells[i].attr, state_->depth);
    // ch is a byte, so it always indexes inside the 256-entry table.
    const Glyph& glyph = state_->glyphs[cells[i].ch];
    // The glyph's A_ALTCHARSET bit is combined with the attribute's bold, blink and reverse.
    attr_t attributes = glyph.attributes;
    if (style.bold) attributes |= A_BOLD;
    if (style.blink) attributes |= A_BLINK;
    if (style.reverse) attributes |= A_REVERSE;
    const wchar_t text[2] = {glyph.ch, 0};
    setcchar(&run[i], text, attributes, static_cast<short>(style.pair), nullptr);
  }
  mvwadd_wchnstr(stdscr, row, column, run, length);
}

void CursesDisplay::set_cursor(int row, int column, bool visible) {
  const int shown = visible ? 1 : 0;
  // curs_set is called only when visibility changes; the position is set every time.
  if (shown != state_->cursor_shown) {
    curs_set(shown);
    state_->cursor_shown = shown;
  }
  wmove(stdscr, row, column);
}

void CursesDisplay::flush() {
  wrefresh(stdscr);
}

void CursesDisplay::bell() {
  beep();
}

void CursesDisplay::close() {
  if (!state_->open) return;
  state_->open = false;
  // endwin gives the terminal back before delscreen frees the screen it belongs to.
  endwin();
  delscreen(state_->screen);
}

int CursesDisplay::plain_text(std::uint8_t ch, char* out) const {
  const Glyph& glyph = state_->glyphs[ch];
  // A_ALTCHARSET glyphs mean nothing outside curses, so they, and any character encode rejects,
  // fall back to one ASCII byte; out must hold MB_LEN_MAX bytes.
  if (glyph.attributes == A_NORMAL) {
    const int length = encode(glyph.ch, out);
    if (length > 0) return length;
  }
  out[0] = narrow_glyph(ch).ascii;
  return 1;
}

}  // namespace platform
