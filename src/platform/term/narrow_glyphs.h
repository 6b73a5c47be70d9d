// How a code page 437 character is shown where the terminal's character set lacks it (a locale
// without Unicode): as one of the line-drawing and symbol characters that terminals keep in
// their alternate character set, or as an ASCII character that comes close.
#pragma once

#include <cstdint>

namespace platform {

enum class LineGlyph : std::uint8_t {
  kNone,
  kVertical,
  kHorizontal,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kTeeRight,  // ├
  kTeeLeft,   // ┤
  kTeeUp,     // ┴
  kTeeDown,   // ┬
  kCross,
  kBlock,
  kShade,
  kDegree,
  kPlusMinus,
  kBullet,
  kArrowLeft,
  kArrowRight,
  kArrowUp,
  kArrowDown,
  kDiamond,
  kLessEqual,
  kGreaterEqual,
  kPi,
  kPound,
};

struct NarrowGlyph {
  LineGlyph line;  // kNone: only the ASCII character will do
  char ascii;      // always set: the ASCII stand-in
};

NarrowGlyph narrow_glyph(std::uint8_t code);

}  // namespace platform
