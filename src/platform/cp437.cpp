/*
 * Maps each 8-bit code page 437 code to a Unicode code point and then to UTF-8. Codes below 0x20
 * are looked up in kLow, 0x20 to 0x7E pass through unchanged as ASCII, and 0x7F upward are looked
 * up in kHigh. cp437_to_utf8 builds on cp437_to_unicode, so both always agree on a code's
 * character.
 */
#include "platform/cp437.h"

namespace platform {

namespace {

// Codes 0x00-0x1F and 0x7F-0xFF; 0x20-0x7E are ASCII.
constexpr char32_t kLow[32] = {U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙',
                               U'♂', U'♀', U'♪', U'♫', U'☼', U'►', U'◄', U'↕', U'‼', U'¶', U'§',
                               U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

// Indexed by code - 0x7F, so 0x7F is index 0 and 0xFF is index 128, which is why it holds 129
// entries.
constexpr char32_t kHigh[129] = {
    U'⌂', U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',     U'ê', U'ë', U'è', U'ï', U'î', U'ì',
    U'Ä', U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',     U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£',
    U'¥', U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',     U'ª', U'º', U'¿', U'⌐', U'¬', U'½',
    U'¼', U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',     U'╡', U'╢', U'╖', U'╕', U'╣', U'║',
    U'╗', U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',     U'─', U'┼', U'╞', U'╟', U'╚', U'╔',
    U'╩', U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',     U'╙', U'╘', U'╒', U'╓', U'╫', U'╪',
    U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',     U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ',
    U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',     U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷',
    U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
  // Code 0 maps to a plain space, unlike 0x01 to 0x1F, which map to their glyphs.
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  return kHigh[code - 0x7F];
}

// No branch writes four bytes, so at most three of the four bytes `out` must hold are used, and no
// terminating zero is written.
int cp437_to_utf8(std::uint8_t code, char* out) {
  const char32_t c = cp437_to_unicode(code);
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // Two bytes for points from 0x80 to 0x7FF: code 0x80 gives kHigh[1], U+00C7, encoded as 0xC0|3 =
  // 0xC3 and 0x80|0x07 = 0x87.
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Three bytes for the rest: code 0xB0 gives kHigh[49], U+2591, encoded as 0xE2, 0x96, 0x91.
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace platform
