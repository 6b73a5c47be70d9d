#include "platform/term/terminal_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"
#include "platform/term/curses_display.h"
#include "platform/term/key_decoder.h"
#include "platform/term/shown_frame.h"
#include "platform/term/terminal_signals.h"

namespace platform {

namespace {

// Without "/B" the changes of this long are gathered into one frame.
constexpr Nanos kFrameInterval = 20 * kNanosPerMs;
// Keys that the BIOS buffer has no room for wait here; beyond this many they are lost.
constexpr int kKeyQueueSize = 1024;

// What a window too small for the screen shows. Keys typed meanwhile are dropped, but Ctrl-C
// still reaches the program's Control-Break handler, whose question is answered right there.
const char kMessageTooSmall[] =
    "Baudwrangler needs a window of at least 80 x 25 characters.\n"
    "Please make this one larger.\n"
    "To leave the program, press Ctrl-C, then Y.";
const char kMessageTooSmallOnBreak[] =
    "Baudwrangler needs a window of at least 80 x 25 characters.\n"
    "Please make this one larger.\n"
    "Control Break Key pressed..Aborting Program Run\n"
    "Do you wish to abort? [Y/N] : ";

class TerminalConsole;
// The console that holds the terminal, for a way out through exit().
TerminalConsole* open_console = nullptr;

class TerminalConsole final : public ConsoleBackend, private KeySink, private FrameWriter {
 public:
  TerminalConsole(RealClock& clock, std::unique_ptr<CursesDisplay> display,
                  const termios& shell_mode)
      : clock_(clock), display_(std::move(display)), shell_mode_(shell_mode) {
    terminal_signals::install(clock, shell_mode, display_->leave_full_screen_bytes());
    clock.watch_descriptor(STDIN_FILENO);
    follow_window();
  }

  ~TerminalConsole() override {
    give_back_terminal(nullptr);
    if (open_console == this) open_console = nullptr;
  }

  void attach(Runtime& runtime) override { runtime_ = &runtime; }

  void refresh(const TextScreen& screen, bool immediate) override {
    answer_signals(screen);
    if (!fits_ && holding_ && break_question_shown_ != break_in_progress()) follow_window();
    if (!holding_ || !fits_) return;
    if (drawn_once_ && screen.generation() == drawn_generation_) return;
    if (immediate || !drawn_once_ || clock_.now() >= last_draw_ + kFrameInterval)
      draw(screen);
    else
      draw_pending_ = true;
  }

  void supply_keys(KeyboardLook look, const TextScreen& screen) override {
    answer_signals(screen);
    take_input();
    // The program waits: whatever it wrote is shown now.
    if (look != KeyboardLook::kFirst && draw_pending_ && fits_ && holding_) draw(screen);
  }

  void pump_input() override {
    if (runtime_ != nullptr) answer_signals(runtime_->screen());
    take_input();
  }

  std::optional<Nanos> next_wakeup() const override {
    std::optional<Nanos> wakeup = decoder_.deadline();
    if (draw_pending_ && fits_) {
      const Nanos frame_due = last_draw_ + kFrameInterval;
      if (!wakeup || frame_due < *wakeup) wakeup = frame_due;
    }
    return wakeup;
  }

  void bell() override {
    if (holding_) display_->bell();
  }

  void finish(const TextScreen& screen, int) override { give_back_terminal(&screen); }

  // Puts the terminal back for the shell and, given the final screen, leaves its text
  // readable there.
  void give_back_terminal(const TextScreen* final_screen) {
    if (!holding_) return;
    holding_ = false;
    display_->close();
    terminal_signals::release();
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_mode_);
    if (final_screen != nullptr) print_text(*final_screen);
  }

 private:
  // --- keys ---
  void key(PcKey key) override {
    if (queued_ == kKeyQueueSize) return;
    queue_[(queue_head_ + queued_) % kKeyQueueSize] = key;
    ++queued_;
  }

  void control_break() override {
    if (runtime_ != nullptr) runtime_->raise_break();
  }

  // Reads whatever standard input holds, without blocking, decodes it and hands the keys to
  // the BIOS buffer as far as it has room.
  void take_input() {
    if (!holding_) return;
    std::uint8_t bytes[256];
    for (;;) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, 0) <= 0) break;
      if ((input.revents & POLLIN) == 0) {
        if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_signals::note_hangup();
        break;
      }
      const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) {  // the terminal is gone
        terminal_signals::note_hangup();
        break;
      }
      decoder_.feed(bytes, static_cast<std::size_t>(count), clock_.now(), *this);
    }
    decoder_.expire(clock_.now(), *this);
    // Typed blind while the screen cannot be shown, unless the break handler asks for them.
    if (!fits_ && !break_in_progress()) queued_ = 0;
    while (queued_ > 0 && runtime_ != nullptr && runtime_->push_key(queue_[queue_head_])) {
      queue_head_ = (queue_head_ + 1) % kKeyQueueSize;
      --queued_;
    }
    if (runtime_ != nullptr) answer_signals(runtime_->screen());
  }

  // --- signals, at interrupt points ---
  void answer_signals(const TextScreen& screen) {
    if (!holding_) return;
    if (const int signal_number = terminal_signals::stop_signal()) {
      give_back_terminal(&screen);
      terminal_signals::end_by(signal_number);
    }
    if (terminal_signals::take_resize()) {
      follow_window();
      frame_.invalidate();
      draw_pending_ = false;
      if (fits_) draw(screen);
    }
  }

  // --- the window's size ---
  bool break_in_progress() const { return runtime_ != nullptr && runtime_->break_in_progress(); }

  // Takes the window's size anew; a window too small shows what it needs and how to leave, or
  // the break handler's question while it asks.
  void follow_window() {
    break_question_shown_ = break_in_progress();
    fits_ = display_->follow_window_size(break_question_shown_ ? kMessageTooSmallOnBreak
                                                               : kMessageTooSmall);
  }

  // --- drawing ---
  void draw(const TextScreen& screen) {
    frame_.update(screen, *this);
    display_->set_cursor(cursor_.y - 1, cursor_.x - 1, cursor_.visible);
    display_->flush();
    drawn_once_ = true;
    drawn_generation_ = screen.generation();
    last_draw_ = clock_.now();
    draw_pending_ = false;
  }

  void write_run(int row, int column, const Cell* cells, int length) override {
    DisplayCell run[kScreenWidth];
    for (int i = 0; i < length; ++i) run[i] = DisplayCell{cells[i].ch, cells[i].attr};
    display_->write_run(row, column, run, length);
  }

  void move_cursor(const ShownCursor& cursor) override { cursor_ = cursor; }

  // The final screen's rows up to the last one that is not blank, trailing blanks trimmed.
  void print_text(const TextScreen& screen) const {
    auto blank = [&](int x, int y) {
      const std::uint8_t ch = screen.cell(x, y).ch;
      return ch == ' ' || ch == 0x00 || ch == 0xFF;
    };
    int last_row = 0;
    for (int y = 1; y <= kScreenHeight; ++y)
      for (int x = 1; x <= kScreenWidth; ++x)
        if (!blank(x, y)) last_row = y;
    for (int y = 1; y <= last_row; ++y) {
      int end = kScreenWidth;
      while (end > 0 && blank(end, y)) --end;
      for (int x = 1; x <= end; ++x) {
        char bytes[MB_LEN_MAX];
        const int length = display_->plain_text(screen.cell(x, y).ch, bytes);
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout);
      }
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
  }

  RealClock& clock_;
  std::unique_ptr<CursesDisplay> display_;
  termios shell_mode_;
  Runtime* runtime_ = nullptr;
  bool holding_ = true;

  ShownFrame frame_;
  ShownCursor cursor_;
  bool fits_ = true;
  bool break_question_shown_ = false;  // the too-small window shows the break question
  bool drawn_once_ = false;
  bool draw_pending_ = false;
  std::uint64_t drawn_generation_ = 0;
  Nanos last_draw_ = 0;

  KeyDecoder decoder_;
  std::array<PcKey, kKeyQueueSize> queue_{};
  int queue_head_ = 0;
  int queued_ = 0;
};

void give_back_at_exit() {
  if (open_console != nullptr) open_console->give_back_terminal(nullptr);
}

}  // namespace

std::unique_ptr<ConsoleBackend> open_terminal_console(RealClock& clock, std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error =
        "standard input and output must be a terminal (to run without one, use --keys or "
        "--script)";
    return nullptr;
  }
  termios shell_mode{};
  if (tcgetattr(STDIN_FILENO, &shell_mode) != 0) {
    *error = "cannot read the terminal's settings";
    return nullptr;
  }
  std::unique_ptr<CursesDisplay> display = CursesDisplay::open(error);
  if (!display) return nullptr;
  auto console = std::make_unique<TerminalConsole>(clock, std::move(display), shell_mode);
  static const bool registered = std::atexit(give_back_at_exit) == 0;
  (void)registered;
  open_console = console.get();
  return console;
}

}  // namespace platform
