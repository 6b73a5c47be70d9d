#include "platform/term/terminal_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime.h"
#include "platform/term/key_decoder.h"
#include "platform/term/shown_frame.h"
#include "platform/term/terminal_signals.h"
#include "platform/term/terminal_writer.h"

namespace platform {

namespace {

// Without "/B", what the program writes while it is busy is shown at most this late, and
// what it wrote before it sleeps at least this long is shown before the sleep.
constexpr Nanos kFrameInterval = 20 * kNanosPerMs;
constexpr Nanos kShowBeforeSleeping = 5 * kNanosPerMs;
// A busy program reaches many interrupt points in a millisecond: the frame's age is looked at
// in every so many of them.
constexpr unsigned kRefreshesBetweenClockLooks = 16;
// The last sleep's word on the keyboard holds this long: a look at the keyboard within it
// asks the terminal nothing. Older news is checked with a poll.
constexpr Nanos kInputNewsLasts = 10 * kNanosPerMs;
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
  TerminalConsole(RealClock& clock, std::unique_ptr<TerminalWriter> writer,
                  const termios& shell_mode, const termios& raw_mode)
      : clock_(clock), writer_(std::move(writer)), shell_mode_(shell_mode), raw_mode_(raw_mode) {
    terminal_signals::install(clock, shell_mode, writer_->leave_full_screen_bytes());
    clock.watch_descriptor(STDIN_FILENO);
    take_terminal();
  }

  ~TerminalConsole() override {
    give_back_terminal(nullptr);
    if (open_console == this) open_console = nullptr;
  }

  void attach(Runtime& runtime) override { runtime_ = &runtime; }

  // The screen is drawn when the program waits, when it is about to sleep, and while it is
  // busy once a frame: what changes in between reaches the terminal as one update.
  void refresh(const TextScreen& screen, bool immediate) override {
    answer_signals(screen);
    if (!fits_ && holding_ && break_question_shown_ != break_in_progress()) follow_window();
    if (!holding_ || !fits_) return;
    if (screen.generation() == drawn_generation_ && !changed_since_resize_) return;
    if (immediate) {
      draw(screen);
    } else if (!draw_pending_) {
      draw_pending_ = true;
      pending_since_ = clock_.now();
      refreshes_pending_ = 0;
    } else if (++refreshes_pending_ % kRefreshesBetweenClockLooks == 0 &&
               clock_.now() >= pending_since_ + kFrameInterval) {
      draw(screen);
    }
  }

  void supply_keys(KeyboardLook look, const TextScreen& screen) override {
    answer_signals(screen);
    take_input();
    // The program waits: whatever it wrote is shown now.
    if (look != KeyboardLook::kFirst) draw_if_pending(screen);
  }

  void about_to_wait(const TextScreen& screen, Nanos until) override {
    if (clock_.sleep_before(until) >= kShowBeforeSleeping) draw_if_pending(screen);
  }

  void pump_input() override {
    if (runtime_ != nullptr) answer_signals(runtime_->screen());
    take_input();
  }

  std::optional<Nanos> next_wakeup() const override { return decoder_.deadline(); }

  void bell() override {
    if (holding_) writer_->ring_bell();
  }

  void finish(const TextScreen& screen, int) override { give_back_terminal(&screen); }

  // Puts the terminal back for the shell and, given the final screen, leaves its text
  // readable there.
  void give_back_terminal(const TextScreen* final_screen) {
    if (!holding_) return;
    holding_ = false;
    writer_->close();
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

  // Whether standard input may hold bytes. The clock's sleeps watch it: right after one, its
  // word holds; a look at the keyboard while the program is busy asks the terminal with a poll
  // only once that word is older than kInputNewsLasts.
  // The word's age is looked at, like the frame's, only in every so many looks.
  bool input_may_wait(Nanos& now) {
    if (clock_.sleeps() != sleeps_seen_) {
      sleeps_seen_ = clock_.sleeps();
      input_known_at_ = clock_.last_sleep_end();
      if (clock_.was_ready(STDIN_FILENO)) {
        input_known_at_ = 0;  // it has bytes: until they are read, nothing else is known
        return true;
      }
    }
    if (input_known_at_ != 0 && ++looks_without_clock_ % kRefreshesBetweenClockLooks != 0)
      return false;
    if (now == 0) now = clock_.now();
    if (input_known_at_ != 0 && now < input_known_at_ + kInputNewsLasts) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 0);
    input_known_at_ = now;
    if (ready > 0 && (input.revents & POLLIN) == 0 &&
        (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      terminal_signals::note_hangup();
    return ready > 0 && (input.revents & POLLIN) != 0;
  }

  // Reads what standard input holds, without blocking, decodes it and hands the keys to the
  // BIOS buffer as far as it has room.
  void take_input() {
    if (!holding_) return;
    std::uint8_t bytes[256];
    Nanos now = 0;  // read from the clock once it is needed
    while (input_may_wait(now)) {
      if (now == 0) now = clock_.now();
      const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) {  // the terminal is gone
        terminal_signals::note_hangup();
        break;
      }
      decoder_.feed(bytes, static_cast<std::size_t>(count), now, *this);
      // A short read took all there was; a full one may have left more.
      input_known_at_ = count < static_cast<ssize_t>(sizeof bytes) ? now : 0;
    }
    if (decoder_.has_pending()) decoder_.expire(now != 0 ? now : clock_.now(), *this);
    // Typed blind while the screen cannot be shown, unless the break handler asks for them.
    if (!fits_ && !break_in_progress()) queued_ = 0;
    while (queued_ > 0 && runtime_ != nullptr && runtime_->push_key(queue_[queue_head_])) {
      queue_head_ = (queue_head_ + 1) % kKeyQueueSize;
      --queued_;
    }
    if (runtime_ != nullptr) answer_signals(runtime_->screen());
  }

  // Raw mode and full screen, drawn anew.
  void take_terminal() {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode_);
    writer_->enter_full_screen();
    follow_window();
  }

  // --- signals, at interrupt points ---
  void answer_signals(const TextScreen& screen) {
    if (!holding_ || !terminal_signals::anything_asked()) return;
    if (const int signal_number = terminal_signals::stop_signal()) {
      give_back_terminal(&screen);
      terminal_signals::end_by(signal_number);
    }
    if (terminal_signals::take_suspend()) {
      // The shell has the terminal while the program is stopped.
      writer_->close();
      tcsetattr(STDIN_FILENO, TCSANOW, &shell_mode_);
      terminal_signals::stop_here();
      take_terminal();
      if (fits_) draw(screen);
    }
    if (terminal_signals::take_resize()) {
      follow_window();
      if (fits_) draw(screen);
    }
  }

  // --- the window's size ---
  bool break_in_progress() const { return runtime_ != nullptr && runtime_->break_in_progress(); }

  // Takes the window's size anew (the terminal is cleared); a window too small shows what it
  // needs and how to leave, or the break handler's question while it asks.
  void follow_window() {
    break_question_shown_ = break_in_progress();
    fits_ = writer_->follow_window_size(break_question_shown_ ? kMessageTooSmallOnBreak
                                                              : kMessageTooSmall);
    terminal_signals::set_leave_full_screen(writer_->leave_full_screen_bytes());
    frame_.invalidate();
    changed_since_resize_ = true;
  }

  // --- drawing ---
  void draw_if_pending(const TextScreen& screen) {
    if (fits_ && holding_ && (draw_pending_ || changed_since_resize_) &&
        (screen.generation() != drawn_generation_ || changed_since_resize_))
      draw(screen);
  }

  void draw(const TextScreen& screen) {
    frame_.update(screen, *this);
    writer_->set_cursor(cursor_.y - 1, cursor_.x - 1, cursor_.visible);
    writer_->flush();
    drawn_generation_ = screen.generation();
    changed_since_resize_ = false;
    draw_pending_ = false;
  }

  void write_run(int row, int column, const Cell* cells, int length) override {
    writer_->write_run(row, column, cells, length);
  }

  ScrollFill scroll_up(int top, int bottom, int count, std::uint8_t fill) override {
    return writer_->scroll_up(top, bottom, count, fill);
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
        const int length = writer_->plain_text(screen.cell(x, y).ch, bytes);
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout);
      }
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
  }

  RealClock& clock_;
  std::unique_ptr<TerminalWriter> writer_;
  termios shell_mode_;
  termios raw_mode_;
  Runtime* runtime_ = nullptr;
  bool holding_ = true;

  ShownFrame frame_;
  ShownCursor cursor_;
  bool fits_ = true;
  bool break_question_shown_ = false;  // the too-small window shows the break question
  // The first screen, and the first after the window changed, is drawn whatever the program
  // did meanwhile.
  bool changed_since_resize_ = true;
  bool draw_pending_ = false;
  Nanos pending_since_ = 0;  // when the first change not shown yet came
  unsigned refreshes_pending_ = 0;
  std::uint64_t drawn_generation_ = 0;
  std::uint64_t sleeps_seen_ = 0;
  unsigned looks_without_clock_ = 0;
  Nanos input_known_at_ = 0;  // when standard input was last found empty; 0: not known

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
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set: cannot tell what terminal this is";
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  std::unique_ptr<TerminalWriter> writer = TerminalWriter::open(term, STDOUT_FILENO, error);
  if (!writer) return nullptr;
  // Raw: every key reaches the program as it is typed, Ctrl-C and Ctrl-Z among them; the
  // output goes out as written, a line feed only moving down.
  termios raw = shell_mode;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  auto console = std::make_unique<TerminalConsole>(clock, std::move(writer), shell_mode, raw);
  static const bool registered = std::atexit(give_back_at_exit) == 0;
  (void)registered;
  open_console = console.get();
  return console;
}

}  // namespace platform
