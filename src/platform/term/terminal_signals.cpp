#include "platform/term/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::terminal_signals {

namespace {

// The signals besides SIGWINCH whose default action ends the process and that come from
// outside (a user, a timer, a limit); the real-time signals join them.
constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,    SIGQUIT, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGPROF, SIGVTALRM, SIGIO,   SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A fault, or a signal raised by a call that failed: the program cannot go on to an
// interrupt point.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE, SIGILL,
                                 SIGSYS,  SIGTRAP, SIGXFSZ, SIGPIPE};

// Everything a handler touches is prepared before the handlers are installed.
RealClock* waking_clock = nullptr;
termios saved_shell_mode{};
// Two copies of the leaving bytes: a new one is written beside the one a handler may be
// reading, then made the one in use.
struct LeaveBytes {
  char bytes[256];
  std::size_t length = 0;
};
LeaveBytes leave_copies[2];
volatile std::sig_atomic_t leave_in_use = 0;
volatile std::sig_atomic_t holding_terminal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;
volatile std::sig_atomic_t stopping_signal = 0;
struct sigaction previous_actions[NSIG];
bool answered[NSIG] = {};  // the ending signals with our handler

void on_notify(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGWINCH)
    resized = 1;
  else if (signal_number == SIGTSTP)
    suspend_asked = 1;
  else if (stopping_signal == 0)
    stopping_signal = signal_number;
  if (waking_clock != nullptr) waking_clock->wake();
  errno = saved_errno;
}

void on_fatal(int signal_number) {
  if (holding_terminal) {
    holding_terminal = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_shell_mode);
    const LeaveBytes& leave = leave_copies[leave_in_use];
    ssize_t ignored = write(STDOUT_FILENO, leave.bytes, leave.length);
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

// An ending signal is answered unless the process was started with it ignored (nohup, a
// background job). A handler already there is replaced by ours.
void answer_ending_signal(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  set_handler(signal_number, on_notify);
  answered[signal_number] = true;
}

}  // namespace

void install(RealClock& clock, const termios& shell_mode, std::string_view leave_full_screen) {
  waking_clock = &clock;
  saved_shell_mode = shell_mode;
  set_leave_full_screen(leave_full_screen);
  holding_terminal = 1;
  set_handler(SIGWINCH, on_notify);
  answer_ending_signal(SIGTSTP);  // not ending, but asked for from outside alike
  for (int signal_number : kEndingSignals) answer_ending_signal(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    answer_ending_signal(signal_number);
  for (int signal_number : kFatalSignals) set_handler(signal_number, on_fatal);
}

void set_leave_full_screen(std::string_view leave_full_screen) {
  LeaveBytes& next = leave_copies[1 - leave_in_use];
  next.length = std::min(leave_full_screen.size(), sizeof next.bytes);
  std::memcpy(next.bytes, leave_full_screen.data(), next.length);
  leave_in_use = 1 - leave_in_use;
}

void release() {
  holding_terminal = 0;
}

bool anything_asked() {
  return (resized | suspend_asked | stopping_signal) != 0;
}

bool take_resize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool take_suspend() {
  if (!suspend_asked) return false;
  suspend_asked = 0;
  return true;
}

void stop_here() {
  std::fflush(stdout);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  set_handler(SIGTSTP, on_notify);
}

int stop_signal() {
  return stopping_signal;
}

void note_hangup() {
  if (stopping_signal == 0) stopping_signal = SIGHUP;
}

void end_by(int signal_number) {
  std::fflush(stdout);
  // A signal that was ignored from the start (SIGHUP noted for a terminal whose input ended,
  // under nohup) cannot end the process: the exit code tells it instead.
  if (signal_number > 0 && signal_number < NSIG && answered[signal_number]) {
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
  }
  std::exit(128 + signal_number);
}

}  // namespace platform::terminal_signals
