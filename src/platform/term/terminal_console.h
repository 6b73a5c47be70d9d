// The console on a real terminal (ncursesw).
#pragma once

#include <memory>
#include <string>

#include "platform/clock_source.h"
#include "platform/console_backend.h"

namespace platform {

// Opens the terminal on standard input and output; null with a message in `error` when they
// are not a terminal.
std::unique_ptr<ConsoleBackend> open_terminal_console(RealClock& clock, std::string* error);

}  // namespace platform
