// The screen as a picture: an SVG of the 80 x 25 cells at 9 x 16 pixels each, in the PC's
// colours as the terminal maps them, the text in a monospaced font. Line and block characters
// are drawn as rectangles, so that frames join whatever font the viewer has. A visible cursor is
// drawn in its shape; blinking characters are shown steady.
#pragma once

#include <string>

#include "platform/text_screen.h"

namespace platform {

inline constexpr int kPictureCellWidth = 9;
inline constexpr int kPictureCellHeight = 16;

std::string screen_svg(const TextScreen& screen);

}  // namespace platform
