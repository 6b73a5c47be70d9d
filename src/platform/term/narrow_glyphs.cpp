#include "platform/term/narrow_glyphs.h"

namespace platform {

namespace {

// The arms of the box-drawing characters 0xB3 to 0xDA, single and double lines alike:
// up 1, down 2, left 4, right 8.
constexpr std::uint8_t kBoxArms[0xDA - 0xB3 + 1] = {
    3,  7, 7,  7,  6,  6,  7,  3,  6,  5,  5,  5,  6, 9, 13, 14, 11, 12, 15, 11,
    11, 9, 10, 13, 14, 11, 12, 15, 13, 13, 14, 14, 9, 9, 10, 10, 15, 15, 5,  10};

// Sums of arm bits pick the shape: 10 is down 2 plus right 8, a top-left corner, and 11 is up,
// down and right, a tee opening right. 15 and any sum not listed fall to the cross.
NarrowGlyph box_glyph(std::uint8_t arms) {
  switch (arms) {
    case 3:
      return {LineGlyph::kVertical, '|'};
    case 12:
      return {LineGlyph::kHorizontal, '-'};
    case 10:
      return {LineGlyph::kTopLeft, '+'};
    case 6:
      return {LineGlyph::kTopRight, '+'};
    case 9:
      return {LineGlyph::kBottomLeft, '+'};
    case 5:
      return {LineGlyph::kBottomRight, '+'};
    case 11:
      return {LineGlyph::kTeeRight, '+'};
    case 7:
      return {LineGlyph::kTeeLeft, '+'};
    case 13:
      return {LineGlyph::kTeeUp, '+'};
    case 14:
      return {LineGlyph::kTeeDown, '+'};
    default:
      return {LineGlyph::kCross, '+'};
  }
}

struct Symbol {
  std::uint8_t code;
  NarrowGlyph glyph;
};

// Searched in order, with unique codes; 0x00 and 0xFF become a blank with no line glyph.
constexpr Symbol kSymbols[] = {
    {0x00, {LineGlyph::kNone, ' '}},         {0xFF, {LineGlyph::kNone, ' '}},
    {0xB0, {LineGlyph::kShade, '#'}},        {0xB1, {LineGlyph::kShade, '#'}},
    {0xB2, {LineGlyph::kShade, '#'}},        {0xDB, {LineGlyph::kBlock, '#'}},
    {0xDC, {LineGlyph::kBlock, '#'}},        {0xDD, {LineGlyph::kBlock, '#'}},
    {0xDE, {LineGlyph::kBlock, '#'}},        {0xDF, {LineGlyph::kBlock, '#'}},
    {0xFE, {LineGlyph::kBlock, '#'}},        {0xF8, {LineGlyph::kDegree, 'o'}},
    {0xF1, {LineGlyph::kPlusMinus, '+'}},    {0x07, {LineGlyph::kBullet, '*'}},
    {0xF9, {LineGlyph::kBullet, '.'}},       {0xFA, {LineGlyph::kBullet, '.'}},
    {0x1B, {LineGlyph::kArrowLeft, '<'}},    {0x11, {LineGlyph::kArrowLeft, '<'}},
    {0x1A, {LineGlyph::kArrowRight, '>'}},   {0x10, {LineGlyph::kArrowRight, '>'}},
    {0x18, {LineGlyph::kArrowUp, '^'}},      {0x1E, {LineGlyph::kArrowUp, '^'}},
    {0x19, {LineGlyph::kArrowDown, 'v'}},    {0x1F, {LineGlyph::kArrowDown, 'v'}},
    {0x04, {LineGlyph::kDiamond, '*'}},      {0xF3, {LineGlyph::kLessEqual, '<'}},
    {0xF2, {LineGlyph::kGreaterEqual, '>'}}, {0xE3, {LineGlyph::kPi, 'p'}},
    {0x9C, {LineGlyph::kPound, 'L'}},
};

}  // namespace

NarrowGlyph narrow_glyph(std::uint8_t code) {
  if (code >= 0x20 && code <= 0x7E) return {LineGlyph::kNone, static_cast<char>(code)};
  // Subtracting 0xB3 gives the index into kBoxArms, so the range check keeps it within the table's
  // bounds.
  if (code >= 0xB3 && code <= 0xDA) return box_glyph(kBoxArms[code - 0xB3]);
  for (const Symbol& symbol : kSymbols)
    if (symbol.code == code) return symbol.glyph;
  // Codes not in any table get '?' and no line glyph, so make_glyphs keeps the '?'.
  return {LineGlyph::kNone, '?'};
}

}  // namespace platform
