// The signals that the terminal console answers while it holds the terminal. A resize, and a
// request to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT), only set a flag and wake the clock: the
// console acts on them at the next interrupt point, on the program's own thread. A fatal error
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) puts the terminal back at once, with nothing but
// tcsetattr and a write of prepared bytes, and then lets the signal take its course.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/clock_source.h"

namespace platform::terminal_signals {

// `shell_mode` is the terminal's mode before the console took it; `leave_full_screen` the
// bytes that show the cursor, reset the video attributes and leave the alternate screen.
void install(RealClock& clock, const termios& shell_mode, std::string_view leave_full_screen);
// The terminal is back in the shell's hands: a fatal error has nothing left to put back.
void release();

// Whether the window changed its size since the last call.
bool take_resize();
// The signal that asked the program to end, or 0.
int stop_signal();
// The terminal hung up without a signal (its input ended): as SIGHUP.
void note_hangup();

}  // namespace platform::terminal_signals
