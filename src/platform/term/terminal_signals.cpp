#include "platform/term/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform::terminal_signals {

namespace {

constexpr int kNotifySignals[] = {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything a handler touches is prepared before the handlers are installed.
RealClock* waking_clock = nullptr;
termios saved_shell_mode{};
char leave_bytes[256];
std::size_t leave_length = 0;
volatile std::sig_atomic_t holding_terminal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stopping_signal = 0;
struct sigaction previous_actions[NSIG];

void on_notify(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGWINCH)
    resized = 1;
  else if (stopping_signal == 0)
    stopping_signal = signal_number;
  if (waking_clock != nullptr) waking_clock->wake();
  errno = saved_errno;
}

void on_fatal(int signal_number) {
  if (holding_terminal) {
    holding_terminal = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_shell_mode);
    ssize_t ignored = write(STDOUT_FILENO, leave_bytes, leave_length);
    (void)ignored;
  }
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &previous_actions[signal_number]);
}

}  // namespace

void install(RealClock& clock, const termios& shell_mode, std::string_view leave_full_screen) {
  waking_clock = &clock;
  saved_shell_mode = shell_mode;
  leave_length = std::min(leave_full_screen.size(), sizeof leave_bytes);
  std::memcpy(leave_bytes, leave_full_screen.data(), leave_length);
  holding_terminal = 1;
  for (int signal_number : kNotifySignals) set_handler(signal_number, on_notify);
  for (int signal_number : kFatalSignals) set_handler(signal_number, on_fatal);
}

void release() {
  holding_terminal = 0;
}

bool take_resize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

int stop_signal() {
  return stopping_signal;
}

void note_hangup() {
  if (stopping_signal == 0) stopping_signal = SIGHUP;
}

}  // namespace platform::terminal_signals
