// The console on a real terminal: the screen model is drawn through terminfo (code page 437 as
// Unicode, PC colours as terminal colours, only what changed, when the program waits or once a
// frame while it is busy); keys are read raw from standard input and decoded into PC key codes;
// Ctrl-C is Control-Break. The terminal is put back on every way out, and the final screen's
// text is left on the normal screen.
#pragma once

#include <memory>
#include <string>

#include "platform/clock_source.h"
#include "platform/console_backend.h"

namespace platform {

// Opens the terminal on standard input and output; null with a message in `error` when they
// are not a terminal or the terminal cannot be used.
std::unique_ptr<ConsoleBackend> open_terminal_console(RealClock& clock, std::string* error);

}  // namespace platform
