/*
 * Checks the code page 437 table. Codes 1 to 255 each map to a distinct nonzero character, and
 * printable ASCII maps to itself. Sample frame, control-glyph and high codes also encode to the
 * expected UTF-8.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, EveryCodeHasItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_NE(c, 0u) << code;
    // A failed insert means an earlier code already produced this character.
    EXPECT_TRUE(seen.insert(c).second) << "code " << code << " repeats a character";
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');  // the blank cell
  for (int code = 0x20; code < 0x7F; ++code)
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(code)), static_cast<char32_t>(code));
}

TEST(Cp437, FramesControlGlyphsAndUtf8) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xD5, "╒"}, {0xB8, "╕"},      {0xC0, "└"},
      {0xC4, "─"}, {0xD9, "┘"}, {0xB3, "│"}, {0xBA, "║"}, {0x01, "☺"},      {0x07, "•"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"}, {'A', "A"}};
  for (const auto& [code, text] : cases) {
    // Four bytes hold any single code point in UTF-8. The returned length picks how many bytes to
    // compare.
    char utf8[4];
    const int length = cp437_to_utf8(code, utf8);
    EXPECT_EQ(std::string(utf8, static_cast<std::size_t>(length)), text) << int{code};
  }
}

}  // namespace
}  // namespace platform
