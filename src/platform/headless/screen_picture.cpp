#include "platform/headless/screen_picture.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

#include "platform/cp437.h"
#include "platform/term/terminal_colours.h"

namespace platform {

namespace {

constexpr int kWidth = kScreenWidth * kPictureCellWidth;
constexpr int kHeight = kScreenHeight * kPictureCellHeight;
constexpr int kBaseline = 12;  // from the top of a cell
// The centre pixel of a cell, where single lines run, and the distance of double lines from it.
constexpr int kCentreX = 4;
constexpr int kCentreY = 8;
constexpr int kDoubleGap = 2;

// The arms of a box-drawing character, each 0 (none), 1 (single) or 2 (double).
struct Arms {
  int up, down, left, right;
};
// Code page 437's box-drawing characters, 0xB3 to 0xDA.
constexpr std::uint8_t kFirstBox = 0xB3;
constexpr Arms kBoxArms[] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // │ ┤ ╡ ╢ ╖
    {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // ╕ ╣ ║ ╗ ╝
    {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // ╜ ╛ ┐ └ ┴
    {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // ┬ ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // ╟ ╚ ╔ ╩ ╦
    {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // ╠ ═ ╬ ╧ ╨
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // ╤ ╥ ╙ ╘ ╒
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // ╓ ╫ ╪ ┘ ┌
};
constexpr std::uint8_t kLastBox = kFirstBox + std::size(kBoxArms) - 1;

struct Rect {
  int x, y, width, height;
};

// Rectangles of one fill, gathered into one path.
class Fills {
 public:
  void add(std::uint32_t rgb, int opacity_percent, Rect r) {
    if (r.width <= 0 || r.height <= 0) return;
    char step[64];
    std::snprintf(step, sizeof step, "M%d %dh%dv%dh%dz", r.x, r.y, r.width, r.height, -r.width);
    paths_[{rgb, opacity_percent}] += step;
  }
  void write(std::string& svg) const {
    for (const auto& [fill, path] : paths_) {
      char head[96];
      std::snprintf(head, sizeof head, "<path fill=\"#%06X\"", fill.first);
      svg += head;
      if (fill.second != 100) {
        std::snprintf(head, sizeof head, " fill-opacity=\"%.2f\"", fill.second / 100.0);
        svg += head;
      }
      svg += " d=\"" + path + "\"/>\n";
    }
  }

 private:
  std::map<std::pair<std::uint32_t, int>, std::string> paths_;
};

// How far a line of an arm reaches past the centre towards the opposite side (negative: it stops
// short). `side` is the perpendicular arm on the line's side (0 for a single line's), `opposite`
// the arm straight across, `across` the two perpendicular arms.
int reach(int weight, int side, int opposite, int across_a, int across_b) {
  const bool across_double = across_a == 2 || across_b == 2;
  if (weight == 2) {
    if (side == 2) return -kDoubleGap;  // stops at the inner line of a double arm beside it
    if (opposite != 0 || across_double) return kDoubleGap;
    return 0;
  }
  if (opposite != 0) return 0;
  if (across_a == 2 && across_b == 2) return -kDoubleGap;
  return across_double ? kDoubleGap : 0;
}

void draw_box(Fills& fills, std::uint32_t rgb, int x0, int y0, const Arms& a) {
  const int cx = x0 + kCentreX, cy = y0 + kCentreY;
  const int right_edge = x0 + kPictureCellWidth, bottom_edge = y0 + kPictureCellHeight;
  // Horizontal arms: one line on the centre row, or two at the gap above and below it.
  for (const int side : {-1, 0, 1}) {
    const int y = cy + side * kDoubleGap;
    const int up_side = side < 0 ? a.up : a.down;
    if (a.right == (side == 0 ? 1 : 2)) {
      const int r = reach(a.right, side == 0 ? 0 : up_side, a.left, a.up, a.down);
      fills.add(rgb, 100, {cx - r, y, right_edge - (cx - r), 1});
    }
    if (a.left == (side == 0 ? 1 : 2)) {
      const int r = reach(a.left, side == 0 ? 0 : up_side, a.right, a.up, a.down);
      fills.add(rgb, 100, {x0, y, cx + r + 1 - x0, 1});
    }
  }
  // Vertical arms, likewise on the centre column or beside it.
  for (const int side : {-1, 0, 1}) {
    const int x = cx + side * kDoubleGap;
    const int left_side = side < 0 ? a.left : a.right;
    if (a.down == (side == 0 ? 1 : 2)) {
      const int r = reach(a.down, side == 0 ? 0 : left_side, a.up, a.left, a.right);
      fills.add(rgb, 100, {x, cy - r, 1, bottom_edge - (cy - r)});
    }
    if (a.up == (side == 0 ? 1 : 2)) {
      const int r = reach(a.up, side == 0 ? 0 : left_side, a.down, a.left, a.right);
      fills.add(rgb, 100, {x, y0, 1, cy + r + 1 - y0});
    }
  }
}

// Shades and blocks; false for any other character.
bool draw_block(Fills& fills, std::uint32_t rgb, int x0, int y0, std::uint8_t ch) {
  const int w = kPictureCellWidth, h = kPictureCellHeight;
  switch (ch) {
    case 0xB0:
      fills.add(rgb, 25, {x0, y0, w, h});
      return true;  // ░
    case 0xB1:
      fills.add(rgb, 50, {x0, y0, w, h});
      return true;  // ▒
    case 0xB2:
      fills.add(rgb, 75, {x0, y0, w, h});
      return true;  // ▓
    case 0xDB:
      fills.add(rgb, 100, {x0, y0, w, h});
      return true;  // █
    case 0xDC:
      fills.add(rgb, 100, {x0, y0 + h / 2, w, h / 2});
      return true;  // ▄
    case 0xDD:
      fills.add(rgb, 100, {x0, y0, 4, h});
      return true;  // ▌
    case 0xDE:
      fills.add(rgb, 100, {x0 + 4, y0, w - 4, h});
      return true;  // ▐
    case 0xDF:
      fills.add(rgb, 100, {x0, y0, w, h / 2});
      return true;  // ▀
    default:
      return false;
  }
}

bool is_blank(std::uint8_t ch) {
  return ch == 0x00 || ch == ' ' || ch == 0xFF;
}

void append_escaped(std::string& svg, std::uint8_t ch) {
  switch (ch) {
    case '&':
      svg += "&amp;";
      return;
    case '<':
      svg += "&lt;";
      return;
    case '>':
      svg += "&gt;";
      return;
    default: {
      char utf8[4];
      svg.append(utf8, static_cast<std::size_t>(cp437_to_utf8(ch, utf8)));
    }
  }
}

struct CellColours {
  std::uint32_t foreground, background;
};

CellColours colours_of(std::uint8_t attribute) {
  const PairColours pair = pair_colours(style_for_attribute(attribute, ColourDepth::kSixteen).pair,
                                        ColourDepth::kSixteen);
  return {pc_display_rgb(pair.foreground), pc_display_rgb(pair.background)};
}

bool drawn_as_shapes(std::uint8_t ch) {
  return ch >= 0xB0 && ch <= 0xDF;
}

// The characters of one row that the font draws, in runs of one colour without a gap. Each run
// starts on its cell and is stretched or squeezed to its cells' width, so that a font whose
// advance is not exactly one cell does not drift.
void write_text_row(std::string& svg, const TextScreen& screen, int y) {
  int x = 1;
  while (x <= kScreenWidth) {
    const Cell& first = screen.cell(x, y);
    if (is_blank(first.ch) || drawn_as_shapes(first.ch)) {
      ++x;
      continue;
    }
    const std::uint32_t rgb = colours_of(first.attr).foreground;
    const int start = x;
    std::string text;
    for (; x <= kScreenWidth; ++x) {
      const Cell& cell = screen.cell(x, y);
      if (is_blank(cell.ch) || drawn_as_shapes(cell.ch) || colours_of(cell.attr).foreground != rgb)
        break;
      append_escaped(text, cell.ch);
    }
    char head[128];
    std::snprintf(head, sizeof head, "<text x=\"%d\" y=\"%d\" textLength=\"%d\" fill=\"#%06X\">",
                  (start - 1) * kPictureCellWidth, (y - 1) * kPictureCellHeight + kBaseline,
                  (x - start) * kPictureCellWidth, rgb);
    svg += head + text + "</text>\n";
  }
}

}  // namespace

std::string screen_svg(const TextScreen& screen) {
  std::string svg;
  char head[512];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\">\n"
                "<rect width=\"%d\" height=\"%d\" fill=\"#000000\"/>\n",
                kWidth, kHeight, kWidth, kHeight, kWidth, kHeight);
  svg += head;

  Fills backgrounds, drawn;
  for (int y = 1; y <= kScreenHeight; ++y) {
    const int top = (y - 1) * kPictureCellHeight;
    for (int x = 1; x <= kScreenWidth;) {
      const std::uint32_t background = colours_of(screen.cell(x, y).attr).background;
      int end = x;
      while (end <= kScreenWidth && colours_of(screen.cell(end, y).attr).background == background)
        ++end;
      if (background != 0)
        backgrounds.add(
            background, 100,
            {(x - 1) * kPictureCellWidth, top, (end - x) * kPictureCellWidth, kPictureCellHeight});
      x = end;
    }
    for (int x = 1; x <= kScreenWidth; ++x) {
      const Cell& cell = screen.cell(x, y);
      const std::uint32_t rgb = colours_of(cell.attr).foreground;
      const int left = (x - 1) * kPictureCellWidth;
      if (cell.ch >= kFirstBox && cell.ch <= kLastBox)
        draw_box(drawn, rgb, left, top, kBoxArms[cell.ch - kFirstBox]);
      else
        draw_block(drawn, rgb, left, top, cell.ch);
    }
  }
  // The cursor's scan lines, 0 to 7 of an 8-line cell, on the cell's foreground.
  const CursorShape shape = screen.cursor_shape();
  if (screen.cursor_visible() && (shape.start & 0x1F) <= (shape.end & 0x1F)) {
    const int x = screen.cursor_screen_x(), y = screen.cursor_screen_y();
    if (x >= 1 && x <= kScreenWidth && y >= 1 && y <= kScreenHeight) {
      const int start = std::min(shape.start & 0x1F, 7), end = std::min(shape.end & 0x1F, 7);
      drawn.add(colours_of(screen.cell(x, y).attr).foreground, 100,
                {(x - 1) * kPictureCellWidth, (y - 1) * kPictureCellHeight + start * 2,
                 kPictureCellWidth, (end - start + 1) * 2});
    }
  }
  svg += "<g shape-rendering=\"crispEdges\">\n";
  backgrounds.write(svg);
  drawn.write(svg);
  svg += "</g>\n";

  svg +=
      "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace\" "
      "font-size=\"15\">\n";
  for (int y = 1; y <= kScreenHeight; ++y) write_text_row(svg, screen, y);
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace platform
