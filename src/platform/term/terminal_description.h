// What a terminal's terminfo description says it can do, asked before curses takes the
// terminal. Apart from curses_display.cpp, because <term.h> defines a macro for every
// capability name (lines, columns, bell ...).
#pragma once

namespace platform {

// Whether a terminal of type `term` can place the cursor (has cursor addressing), without
// which no full screen can be drawn: TERM=dumb, a printing terminal. True for a type that
// terminfo does not know, which curses names when it fails to open it.
bool terminal_can_place_cursor(const char* term);

}  // namespace platform
