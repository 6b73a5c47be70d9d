// The signals that the terminal console answers while it holds the terminal. A resize and a
// request to stop (SIGTSTP: the terminal is given back while the program is stopped) only set a
// flag and wake the clock, and so does every signal whose default action ends the process
// without a fault (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, the real-time signals,
// ...): the console acts on them at the next interrupt point, on the program's own thread, and
// ends the process by the same signal. A fault or a signal that a failed call raises (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGXFSZ, SIGPIPE) puts the terminal back at
// once, with nothing but tcsetattr and a write of prepared bytes, and then lets the signal take
// its course. A signal that the process was started with ignored stays ignored.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/clock_source.h"

namespace platform::terminal_signals {

// `shell_mode` is the terminal's mode before the console took it; `leave_full_screen` the
// bytes that show the cursor, reset the video attributes and leave the alternate screen.
void install(RealClock& clock, const termios& shell_mode, std::string_view leave_full_screen);
// The bytes that leave full-screen mode, anew (they hold the window's size).
void set_leave_full_screen(std::string_view leave_full_screen);
// The terminal is back in the shell's hands: a fatal error has nothing left to put back.
void release();

// Whether a resize, a stop or an end was asked for and not yet taken: one look for all three.
bool anything_asked();
// Whether the window changed its size since the last call.
bool take_resize();
// Whether the process was asked to stop (SIGTSTP) since the last call.
bool take_suspend();
// Stops the process as SIGTSTP would have, until it is continued. The terminal must have been
// given back first.
void stop_here();
// The signal that asked the program to end, or 0.
int stop_signal();
// The terminal hung up without a signal (its input ended): as SIGHUP.
void note_hangup();
// Ends the process by `signal_number` with its default action, so that the exit status tells
// the signal; with exit code 128 + the signal where it was ignored from the start. The
// terminal must have been given back first.
[[noreturn]] void end_by(int signal_number);

}  // namespace platform::terminal_signals
