// Code page 437 as Unicode: every one of the 256 codes, control codes shown as their glyphs.
#pragma once

#include <cstdint>

namespace platform {

char32_t cp437_to_unicode(std::uint8_t code);
// Writes the UTF-8 form of the code's character into `out` (room for 4 bytes); returns its
// length.
int cp437_to_utf8(std::uint8_t code, char* out);

}  // namespace platform
