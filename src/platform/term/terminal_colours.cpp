#include "platform/term/terminal_colours.h"

namespace platform {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, light grey) to the terminal's
// (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kTerminalOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kLightGrey = 7;

// In the terminal's order: black, red, green, brown, blue, magenta, cyan, light grey, then the
// bright ones (dark grey ... white).
constexpr std::uint32_t kPcDisplayRgb[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

int foregrounds(ColourDepth depth) {
  return depth == ColourDepth::kSixteen ? 16 : 8;
}

}  // namespace

ColourDepth colour_depth(int colours, int pairs) {
  if (colours >= 16 && pairs >= 16 * 8) return ColourDepth::kSixteen;
  if (colours >= 8 && pairs >= 8 * 8) return ColourDepth::kEight;
  return ColourDepth::kNone;
}

int terminal_colour(int pc_colour, ColourDepth depth) {
  const int bright = depth == ColourDepth::kSixteen && (pc_colour & 8) ? 8 : 0;
  return kTerminalOrder[pc_colour & 7] + bright;
}

// Pairs are numbered so that light grey on black, the terminal's own default look, is pair 0:
// pair = (foreground XOR 7) + foregrounds * background.
TerminalStyle style_for_attribute(std::uint8_t attribute, ColourDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  TerminalStyle style;
  style.blink = (attribute & 0x80) != 0;
  if (depth == ColourDepth::kNone) {
    // As a monochrome display shows colours: only the light grey background, that of the
    // selected menu entry and the status row, is reverse video; a bright foreground is bold.
    style.bold = (foreground & 8) != 0;
    style.reverse = background == kLightGrey;
    return style;
  }
  const int shown = depth == ColourDepth::kSixteen ? foreground : foreground & 7;
  style.bold = depth == ColourDepth::kEight && (foreground & 8) != 0;
  style.pair = (shown ^ kLightGrey) + foregrounds(depth) * background;
  return style;
}

int pair_count(ColourDepth depth) {
  return depth == ColourDepth::kNone ? 1 : foregrounds(depth) * 8;
}

PairColours pair_colours(int pair, ColourDepth depth) {
  if (depth == ColourDepth::kNone) return {kLightGrey, 0};
  const int n = foregrounds(depth);
  return {terminal_colour((pair % n) ^ kLightGrey, depth), terminal_colour(pair / n, depth)};
}

std::uint32_t pc_display_rgb(int colour) {
  return kPcDisplayRgb[colour & 15];
}

}  // namespace platform
