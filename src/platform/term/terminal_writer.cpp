#include "platform/term/terminal_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/cp437.h"
#include "platform/term/narrow_glyphs.h"

#include <term.h>
// <term.h> names every capability by a macro (cursor_address, lines, bell ...): the members
// below use terminfo's short names instead. <curses.h> stays out: its getch is the console
// door's.

namespace platform {

namespace {

// The character that the VT100 alternate character set shows for a line glyph; terminfo's
// acsc says what a terminal sends for it.
char vt100_alternate(LineGlyph line) {
  switch (line) {
    case LineGlyph::kVertical:
      return 'x';
    case LineGlyph::kHorizontal:
      return 'q';
    case LineGlyph::kTopLeft:
      return 'l';
    case LineGlyph::kTopRight:
      return 'k';
    case LineGlyph::kBottomLeft:
      return 'm';
    case LineGlyph::kBottomRight:
      return 'j';
    case LineGlyph::kTeeRight:
      return 't';
    case LineGlyph::kTeeLeft:
      return 'u';
    case LineGlyph::kTeeUp:
      return 'v';
    case LineGlyph::kTeeDown:
      return 'w';
    case LineGlyph::kCross:
      return 'n';
    case LineGlyph::kBlock:
      return '0';
    case LineGlyph::kShade:
      return 'a';
    case LineGlyph::kDegree:
      return 'f';
    case LineGlyph::kPlusMinus:
      return 'g';
    case LineGlyph::kBullet:
      return '~';
    case LineGlyph::kArrowLeft:
      return ',';
    case LineGlyph::kArrowRight:
      return '+';
    case LineGlyph::kArrowUp:
      return '-';
    case LineGlyph::kArrowDown:
      return '.';
    case LineGlyph::kDiamond:
      return '`';
    case LineGlyph::kLessEqual:
      return 'y';
    case LineGlyph::kGreaterEqual:
      return 'z';
    case LineGlyph::kPi:
      return '{';
    case LineGlyph::kPound:
      return '}';
    case LineGlyph::kNone:
      break;
  }
  return '\0';
}

const char* string_capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
  return value;
}

// A capability without its padding ("$<5>"), which is for tputs and slow terminals.
void append_without_padding(std::string& out, const char* capability) {
  for (const char* p = capability; *p != '\0'; ++p) {
    const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
    if (end != nullptr)
      p = end;
    else
      out += *p;
  }
}

}  // namespace

// The terminfo capabilities used, by their short names; null (or false, 0) where the terminal
// lacks one.
struct TerminalWriter::Capabilities {
  TERMINAL* terminal = nullptr;
  const char* cup = nullptr;  // cursor address
  const char* cr = nullptr;
  const char* cud1 = nullptr;  // down a line
  const char* cuf = nullptr;   // right n columns
  const char* hpa = nullptr;   // to a column
  const char* csr = nullptr;   // the scrolling region
  const char* ind = nullptr;   // scroll up a line at the region's bottom
  const char* indn = nullptr;  // scroll up n lines
  const char* el = nullptr;    // erase to the end of the line
  const char* clear_all = nullptr;
  const char* sgr0 = nullptr;  // all video attributes and colours off
  const char* setaf = nullptr;
  const char* setab = nullptr;
  const char* bold = nullptr;
  const char* blink = nullptr;
  const char* reverse = nullptr;
  const char* smacs = nullptr;  // into the alternate character set
  const char* rmacs = nullptr;
  const char* acsc = nullptr;  // the alternate character set's characters
  const char* civis = nullptr;
  const char* cnorm = nullptr;
  const char* smcup = nullptr;  // into full-screen mode
  const char* rmcup = nullptr;
  const char* bel = nullptr;
  bool am = false;             // writing the last column wraps
  bool xenl = false;           // ... only when the next character comes
  bool bce = false;            // erasing and scrolling fill with the background colour
  bool sgr0_ends_acs = false;  // sgr0 leaves the alternate character set
  int colours = 0;
  int pairs = 0;
};

std::unique_ptr<TerminalWriter> TerminalWriter::open(const char* term, int out,
                                                     std::string* error) {
  int status = 0;
  if (setupterm(term, out, &status) != 0) {
    *error = std::string("the terminal type \"") + term + "\" is not known";
    return nullptr;
  }
  auto caps = std::make_unique<Capabilities>();
  caps->terminal = cur_term;
  caps->cup = string_capability("cup");
  caps->cr = string_capability("cr");
  caps->cud1 = string_capability("cud1");
  caps->cuf = string_capability("cuf");
  caps->hpa = string_capability("hpa");
  caps->csr = string_capability("csr");
  caps->ind = string_capability("ind");
  caps->indn = string_capability("indn");
  caps->el = string_capability("el");
  caps->clear_all = string_capability("clear");
  caps->sgr0 = string_capability("sgr0");
  caps->setaf = string_capability("setaf");
  caps->setab = string_capability("setab");
  caps->bold = string_capability("bold");
  caps->blink = string_capability("blink");
  caps->reverse = string_capability("rev");
  caps->smacs = string_capability("smacs");
  caps->rmacs = string_capability("rmacs");
  caps->acsc = string_capability("acsc");
  caps->civis = string_capability("civis");
  caps->cnorm = string_capability("cnorm");
  caps->smcup = string_capability("smcup");
  caps->rmcup = string_capability("rmcup");
  caps->bel = string_capability("bel");
  caps->am = tigetflag("am") > 0;
  caps->xenl = tigetflag("xenl") > 0;
  caps->bce = tigetflag("bce") > 0;
  caps->sgr0_ends_acs = caps->sgr0 != nullptr && caps->rmacs != nullptr &&
                        std::strstr(caps->sgr0, caps->rmacs) != nullptr;
  caps->colours = std::max(0, tigetnum("colors"));
  caps->pairs = std::max(0, tigetnum("pairs"));
  if (caps->cup == nullptr) {
    del_curterm(caps->terminal);
    *error = std::string("the terminal \"") + term +
             "\" cannot place the cursor (no cursor addressing): set TERM to your terminal's type";
    return nullptr;
  }
  return std::unique_ptr<TerminalWriter>(new TerminalWriter(std::move(caps), out));
}

TerminalWriter::TerminalWriter(std::unique_ptr<Capabilities> capabilities, int out)
    : caps_(std::move(capabilities)), out_(out) {
  if (caps_->setaf != nullptr && caps_->setab != nullptr)
    depth_ = colour_depth(caps_->colours, caps_->pairs);
  for (int attribute = 0; attribute < 256; ++attribute) {
    Look& look = looks_[attribute];
    look.style = style_for_attribute(static_cast<std::uint8_t>(attribute), depth_);
    look.colours =
        depth_ != ColourDepth::kNone ? pair_colours(look.style.pair, depth_) : PairColours{-1, -1};
  }
  pending_.reserve(16384);
  make_glyphs();
}

TerminalWriter::~TerminalWriter() {
  close();
  if (caps_->terminal != nullptr) {
    if (cur_term == caps_->terminal) set_curterm(nullptr);
    del_curterm(caps_->terminal);
  }
}

// Code page 437 in the terminal's character set: Unicode where the locale has it, else the
// terminal's line-drawing characters, else ASCII.
void TerminalWriter::make_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    Glyph& glyph = glyphs_[code];
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length =
        std::wcrtomb(bytes, static_cast<wchar_t>(cp437_to_unicode(byte)), &state);
    if (length != static_cast<std::size_t>(-1) && length <= sizeof glyph.bytes) {
      std::memcpy(glyph.bytes, bytes, length);
      glyph.length = static_cast<std::uint8_t>(length);
      glyph.alternate = false;
      continue;
    }
    const NarrowGlyph narrow = narrow_glyph(byte);
    glyph = Glyph{{narrow.ascii}, 1, false};
    const char vt100 = vt100_alternate(narrow.line);
    const char* map = caps_->acsc;
    if (vt100 == '\0' || map == nullptr || caps_->smacs == nullptr || caps_->rmacs == nullptr)
      continue;
    for (const char* pair = map; pair[0] != '\0' && pair[1] != '\0'; pair += 2) {
      if (pair[0] == vt100) {
        glyph = Glyph{{pair[1]}, 1, true};
        break;
      }
    }
  }
}

// --- what is sent ---

void TerminalWriter::put(const char* capability) {
  if (capability != nullptr) append_without_padding(pending_, capability);
}

void TerminalWriter::put_parameters(const char* capability, int a, int b) {
  if (capability != nullptr) append_without_padding(pending_, tiparm(capability, a, b));
}

const std::string& TerminalWriter::prepared(std::vector<std::string>& table, const char* capability,
                                            int a, int size) {
  if (table.size() != static_cast<std::size_t>(size))
    table.assign(static_cast<std::size_t>(size), {});
  std::string& made = table[static_cast<std::size_t>(a)];
  if (made.empty()) append_without_padding(made, tiparm(capability, a));
  return made;
}

const std::string& TerminalWriter::address(int row, int column) {
  const std::size_t cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (addresses_.size() != cells) addresses_.assign(cells, {});
  std::string& made = addresses_[static_cast<std::size_t>(row * width_ + column)];
  if (made.empty()) append_without_padding(made, tiparm(caps_->cup, row, column));
  return made;
}

void TerminalWriter::reset_style() {
  put(caps_->sgr0);
  pen_ = Pen{};
  pen_.known = true;
  if (caps_->sgr0_ends_acs) pen_.alternate = 0;
}

// Sends only what differs from what the terminal has: a video attribute that must go off takes
// a reset of them all (and of the colours), which are then set again.
void TerminalWriter::use_style(std::uint8_t attribute, bool alternate) {
  const TerminalStyle& style = looks_[attribute].style;
  if (!pen_.known || (pen_.bold && !style.bold) || (pen_.blink && !style.blink) ||
      (pen_.reverse && !style.reverse))
    reset_style();
  if (style.bold && !pen_.bold && caps_->bold != nullptr) {
    put(caps_->bold);
    pen_.bold = true;
  }
  if (style.blink && !pen_.blink && caps_->blink != nullptr) {
    put(caps_->blink);
    pen_.blink = true;
  }
  if (style.reverse && !pen_.reverse && caps_->reverse != nullptr) {
    put(caps_->reverse);
    pen_.reverse = true;
  }
  if (depth_ != ColourDepth::kNone) {
    const PairColours& colours = looks_[attribute].colours;
    if (colours.foreground != pen_.foreground) {
      pending_ += prepared(foregrounds_, caps_->setaf, colours.foreground, 256);
      pen_.foreground = colours.foreground;
    }
    if (colours.background != pen_.background) {
      pending_ += prepared(backgrounds_, caps_->setab, colours.background, 256);
      pen_.background = colours.background;
    }
  }
  const int wanted = alternate ? 1 : 0;
  if (wanted != pen_.alternate) {
    put(alternate ? caps_->smacs : caps_->rmacs);
    pen_.alternate = wanted;
  }
}

// The shortest way there that the terminal has: on the cursor's row or the next one a
// carriage return, a line feed or a move along the row; elsewhere the full address.
void TerminalWriter::move_to(int row, int column) {
  if (row == row_ && column == column_) return;
  const std::string& full = address(row, column);
  // A line down from a band's last row would scroll the band.
  if (row_ < 0 || column_ < 0 || (row != row_ && row != row_ + 1) ||
      (row == row_ + 1 &&
       (caps_->cud1 == nullptr || (band_region_set_ && row_ == region_bottom_)))) {
    pending_ += full;
    row_ = row;
    column_ = column;
    return;
  }
  std::string_view along;  // to the column, on the cursor's row
  if (column == column_) {
  } else if (column == 0 && caps_->cr != nullptr) {
    along = caps_->cr;
  } else {
    std::string_view right, absolute;
    if (column > column_ && caps_->cuf != nullptr)
      right = prepared(columns_right_, caps_->cuf, column - column_, width_);
    if (caps_->hpa != nullptr) absolute = prepared(column_addresses_, caps_->hpa, column, width_);
    along =
        right.empty() || (!absolute.empty() && absolute.size() < right.size()) ? absolute : right;
    if (along.empty()) along = full;
  }
  const std::size_t down = row == row_ + 1 ? std::strlen(caps_->cud1) : 0;
  if (along.data() == full.data() || along.size() + down >= full.size()) {
    pending_ += full;
  } else {
    pending_ += along;
    if (down > 0) pending_ += caps_->cud1;
  }
  row_ = row;
  column_ = column;
}

// Whether cells from `from` to the run's end are blanks of one attribute that an erase to the
// end of the row can draw: with background colour erase, on a terminal as wide as the screen.
bool TerminalWriter::blank_to_end(const Cell* cells, int from, int length, int column) const {
  if (caps_->el == nullptr || !caps_->bce || depth_ == ColourDepth::kNone ||
      width_ != kScreenWidth || column + length != width_)
    return false;
  const std::uint8_t attribute = cells[length - 1].attr;
  if (looks_[attribute].style.reverse) return false;
  for (int i = from; i < length; ++i)
    if (cells[i].ch != ' ' || cells[i].attr != attribute) return false;
  return true;
}

void TerminalWriter::write_run(int row, int column, const Cell* cells, int length) {
  if (row >= height_ || column >= width_) return;
  length = std::min(length, width_ - column);
  // A long enough tail of blanks is one erase.
  int end = length;
  constexpr int kShortestErase = 4;
  if (length >= kShortestErase && blank_to_end(cells, length - kShortestErase, length, column)) {
    end = length - kShortestErase;
    while (end > 0 && blank_to_end(cells, end - 1, length, column)) --end;
  }
  // The pen set for the cell before holds for a cell in the same attribute and character set.
  int styled_as = -1;
  for (int i = 0; i < end; ++i) {
    const int x = column + i;
    // The last cell of a terminal that wraps at once would scroll it up a line, or the band.
    if (caps_->am && !caps_->xenl && x == width_ - 1) {
      if (row == height_ - 1) {
        row_ = column_ = -1;
        continue;
      }
      if (band_region_set_ && row == region_bottom_) whole_screen_region();
    }
    if (row != row_ || x != column_) move_to(row, x);
    const Glyph& glyph = glyphs_[cells[i].ch];
    const int style = cells[i].attr << 1 | (glyph.alternate ? 1 : 0);
    if (style != styled_as) {
      use_style(cells[i].attr, glyph.alternate);
      styled_as = style;
    }
    pending_.append(glyph.bytes, glyph.length);
    column_ = x + 1;
    if (column_ >= width_) row_ = column_ = -1;  // where it waits is the terminal's affair
  }
  if (end < length) {
    move_to(row, column + end);
    use_style(cells[end].attr, pen_.alternate == 1);
    put(caps_->el);
  }
}

ScrollFill TerminalWriter::scroll_up(int top, int bottom, int count, std::uint8_t fill) {
  if (caps_->csr == nullptr || (caps_->ind == nullptr && caps_->indn == nullptr) || count <= 0 ||
      bottom >= height_)
    return ScrollFill::kNotDone;
  ScrollFill result = ScrollFill::kUnknown;
  if (caps_->bce && depth_ != ColourDepth::kNone && width_ == kScreenWidth &&
      !looks_[fill].style.reverse) {
    use_style(fill, pen_.alternate == 1);
    result = ScrollFill::kBlank;
  } else if (width_ > kScreenWidth &&
             (!pen_.known || pen_.foreground >= 0 || pen_.background >= 0 || pen_.reverse)) {
    // Beyond the screen the new rows must keep the terminal's own colours, even where it fills
    // with the background colour without saying so.
    reset_style();
  }
  if (top != region_top_ || bottom != region_bottom_) {
    region_.clear();
    append_without_padding(region_, tiparm(caps_->csr, top, bottom));
    region_top_ = top;
    region_bottom_ = bottom;
    band_region_set_ = false;
  }
  // The band's region stays set for the next scroll of the same band, which then costs a line
  // feed: a window that scrolls line by line.
  if (!band_region_set_) {
    pending_ += region_;
    band_region_set_ = true;
    row_ = column_ = -1;  // setting the region moves the cursor on many terminals
  }
  move_to(bottom, 0);
  // A line feed a row: shorter than scrolling n rows at once for the few rows a frame brings,
  // and understood by every terminal that has a scrolling region.
  if (caps_->ind == nullptr) {
    put_parameters(caps_->indn, count);
  } else {
    for (int i = 0; i < count; ++i) put(caps_->ind);
  }
  // Scrolling leaves the cursor where it stood: the band's last row, at its start.
  row_ = bottom;
  column_ = 0;
  return result;
}

void TerminalWriter::whole_screen_region() {
  if (!band_region_set_) return;
  if (whole_region_.empty())
    append_without_padding(whole_region_, tiparm(caps_->csr, 0, height_ - 1));
  pending_ += whole_region_;
  band_region_set_ = false;
  row_ = column_ = -1;
}

void TerminalWriter::set_cursor(int row, int column, bool visible) {
  const int shown = visible ? 1 : 0;
  if (shown != cursor_shown_) {
    put(visible ? caps_->cnorm : caps_->civis);
    cursor_shown_ = shown;
  }
  if (row < height_ && column < width_) move_to(row, column);
}

void TerminalWriter::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t written = ::write(out_, pending_.data() + done, pending_.size() - done);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) break;  // the terminal is gone: its hang-up ends the program
    done += static_cast<std::size_t>(written);
  }
  bytes_sent_ += done;
  pending_.clear();
}

void TerminalWriter::ring_bell() {
  put(caps_->bel);
  flush();
}

// --- the window ---

void TerminalWriter::enter_full_screen() {
  put(caps_->smcup);
  full_screen_ = true;
  pen_ = Pen{};
  row_ = column_ = -1;
  cursor_shown_ = -1;
}

std::string TerminalWriter::leave_full_screen_bytes() const {
  std::string bytes;
  // Before the window's size is taken no band was scrolled, and the size is not known.
  if (caps_->csr != nullptr && size_taken_)
    append_without_padding(bytes, tiparm(caps_->csr, 0, height_ - 1));
  for (const char* capability : {caps_->sgr0, caps_->cnorm, caps_->rmcup})
    if (capability != nullptr) append_without_padding(bytes, capability);
  return bytes;
}

bool TerminalWriter::follow_window_size(const char* message) {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    height_ = size.ws_row;
    width_ = size.ws_col;
  }
  size_taken_ = true;
  whole_region_.clear();  // made anew for this size
  whole_screen_region();
  reset_style();
  if (caps_->clear_all != nullptr) {
    put(caps_->clear_all);
    row_ = column_ = 0;
  }
  const bool fits = width_ >= kScreenWidth && height_ >= kScreenHeight;
  if (!fits) {
    int row = 0;
    for (const char* line = message; *line != '\0' && row < height_; ++row) {
      const char* end = std::strchr(line, '\n');
      const int length =
          end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
      move_to(row, 0);
      const int shown = std::min(length, width_ - 1);
      pending_.append(line, static_cast<std::size_t>(shown));
      column_ = shown;
      line += length + (end != nullptr ? 1 : 0);
    }
    set_cursor(0, 0, false);
    flush();
  }
  return fits;
}

void TerminalWriter::close() {
  if (!full_screen_) return;
  full_screen_ = false;
  whole_screen_region();
  reset_style();
  put(caps_->cnorm);
  put(caps_->rmcup);
  flush();
}

int TerminalWriter::plain_text(std::uint8_t ch, char* out) const {
  const Glyph& glyph = glyphs_[ch];
  if (!glyph.alternate) {
    std::memcpy(out, glyph.bytes, glyph.length);
    return glyph.length;
  }
  out[0] = narrow_glyph(ch).ascii;
  return 1;
}

}  // namespace platform
