// How a PC text attribute (foreground bits 0-3, background bits 4-6, bit 7 blink) looks on a
// terminal: its colours as terminal colour numbers gathered in colour pairs, and the video
// attributes that stand in for what the terminal lacks.
#pragma once

#include <cstdint>

namespace platform {

enum class ColourDepth {
  kNone,     // no colours: bold for a bright foreground, reverse for a light grey background
  kEight,    // eight colours: a bright foreground is the dark one in bold
  kSixteen,  // sixteen colours or more: every PC colour has its own
};

// What the terminal can show, from its number of colours and of colour pairs.
ColourDepth colour_depth(int colours, int pairs);

struct TerminalStyle {
  int pair = 0;  // colour pair number; pair 0 is light grey on black
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

TerminalStyle style_for_attribute(std::uint8_t attribute, ColourDepth depth);

// The terminal colour number of a PC colour (0 to 15; 0 to 7 count on eight colours).
int terminal_colour(int pc_colour, ColourDepth depth);

// The colour pairs to set up: numbers 0 to pair_count - 1, each with its terminal colours.
struct PairColours {
  int foreground;
  int background;
  friend bool operator==(const PairColours&, const PairColours&) = default;
};
int pair_count(ColourDepth depth);
PairColours pair_colours(int pair, ColourDepth depth);

// The colour a PC's display gives the PC colour that terminal colour `colour` (0 to 15, as at
// kSixteen) stands for, as 0xRRGGBB: the terminal's yellow is the PC's brown. Pictures of the
// screen are drawn in these.
std::uint32_t pc_display_rgb(int colour);

}  // namespace platform
