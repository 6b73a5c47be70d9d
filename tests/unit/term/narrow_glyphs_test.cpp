/*
 * Checks, byte by byte, that each code-page byte maps to a line-drawing shape and to an ASCII
 * fallback for terminals without Unicode. Corners, tees and crosses fall back to '+', vertical
 * lines to '|', horizontal lines to '-', and shade and block to '#'.
 */
#include "platform/term/narrow_glyphs.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(NarrowGlyphs, BoxCharactersKeepTheirShapeWithoutUnicode) {
  // Single-line and double-line forms of a piece share one LineGlyph, so a case names the shape,
  // not the stroke.
  struct Case {
    std::uint8_t code;
    LineGlyph line;
    char ascii;
  };
  // Bytes outside line drawing have no shape: a printable byte passes through unchanged, and 0x00
  // shows as a space.
  const Case cases[] = {
      {0xC9, LineGlyph::kTopLeft, '+'},    {0xDA, LineGlyph::kTopLeft, '+'},   // ╔ ┌
      {0xBB, LineGlyph::kTopRight, '+'},   {0xB8, LineGlyph::kTopRight, '+'},  // ╗ ╕
      {0xC8, LineGlyph::kBottomLeft, '+'}, {0xD9, LineGlyph::kBottomRight, '+'},
      {0xBA, LineGlyph::kVertical, '|'},   {0xB3, LineGlyph::kVertical, '|'},  // ║ │
      {0xCD, LineGlyph::kHorizontal, '-'}, {0xC4, LineGlyph::kHorizontal, '-'},
      {0xCC, LineGlyph::kTeeRight, '+'},   {0xB5, LineGlyph::kTeeLeft, '+'},  // ╠ ╡
      {0xCA, LineGlyph::kTeeUp, '+'},      {0xD1, LineGlyph::kTeeDown, '+'},  // ╩ ╤
      {0xCE, LineGlyph::kCross, '+'},      {0xD8, LineGlyph::kCross, '+'},    // ╬ ╪
      {0xB1, LineGlyph::kShade, '#'},      {0xDB, LineGlyph::kBlock, '#'},
      {'A', LineGlyph::kNone, 'A'},        {0x00, LineGlyph::kNone, ' '},
      {0x82, LineGlyph::kNone, '?'},  // é: no stand-in
  };
  // Shape and fallback are checked separately, so each mismatch is reported on its own with the
  // byte in hex.
  for (const Case& c : cases) {
    const NarrowGlyph glyph = narrow_glyph(c.code);
    EXPECT_EQ(glyph.line, c.line) << "code 0x" << std::hex << int{c.code};
    EXPECT_EQ(glyph.ascii, c.ascii) << "code 0x" << std::hex << int{c.code};
  }
}

}  // namespace
}  // namespace platform
