/*
 * Runs a simulated modem on a pseudo-terminal until a stop signal arrives. The main loop reads
 * bytes from the master side and hands each one to the modem, together with the line settings that
 * the program on the slave side has set. Bytes the modem sends are queued in PtyLine and written
 * to the master by scheduler events, paced at the character time. The signal handler sets
 * stop_signal and wakes the clock, so the loop ends, and then the modem, the link and both
 * descriptors are released. run_virtual_modem looks up the model's device kind without a check of
 * its own, so check_virtual_modem must run first.
 */
#include "platform/host/virtual_modem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/clock_source.h"
#include "platform/scheduler.h"
#include "platform/sim/device_table.h"

namespace platform::host {

namespace {

struct TermiosSpeed {
  speed_t code;
  std::uint32_t baud;
};

// A termios speed that is not in this table leaves line.baud at the LineSettings default.
constexpr std::array<TermiosSpeed, 19> kSpeeds = {{
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
}};

// The speed and frame that the program on the other side set on its terminal.
sim::LineSettings terminal_line(int fd) {
  sim::LineSettings line;
  termios settings{};
  // If the settings cannot be read, the defaults of a fresh LineSettings are returned.
  if (tcgetattr(fd, &settings) != 0) return line;
  const speed_t speed = cfgetospeed(&settings);
  for (const TermiosSpeed& entry : kSpeeds)
    if (entry.code == speed) line.baud = entry.baud;
  static constexpr std::uint8_t kBits[] = {5, 6, 7, 8};
  const tcflag_t size = settings.c_cflag & CSIZE;
  // Any size other than CS5 to CS7 counts as 8 bits; for example, CS7 picks index 2, which gives
  // 7.
  line.data_bits = kBits[size == CS5 ? 0 : size == CS6 ? 1 : size == CS7 ? 2 : 3];
  line.stop_bits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
  // CMSPAR is stick parity: with PARODD it gives mark ('M'), and without PARODD it gives space
  // ('S').
  if ((settings.c_cflag & PARENB) == 0)
    line.parity = 'N';
  else if ((settings.c_cflag & CMSPAR) != 0)
    line.parity = (settings.c_cflag & PARODD) != 0 ? 'M' : 'S';
  else
    line.parity = (settings.c_cflag & PARODD) != 0 ? 'O' : 'E';
  return line;
}

// The pseudo-terminal as the modem's cable: what the program writes reaches the modem as it
// arrives; what the modem sends leaves at its character time.
class PtyLine final : public sim::UartEnd {
 public:
  PtyLine(int master, int slave, Scheduler& scheduler)
      : master_(master), slave_(slave), scheduler_(scheduler) {}
  // The pending event's lambda captures this, so the event must be cancelled before the object
  // goes away.
  ~PtyLine() override { scheduler_.cancel(send_event_); }

  void send_to_uart(std::uint8_t byte, const sim::LineSettings& settings) override {
    // Each byte starts when the one before it has finished. With character time 10 at now 100 and
    // an empty line, the first byte is due at 110 and a second byte sent at 100 is due at 120.
    const Nanos start = std::max(scheduler_.now(), busy_until_);
    busy_until_ = start + settings.character_time();
    outgoing_.push_back(Outgoing{byte, busy_until_});
    // A scheduled event is needed only when the queue was empty; otherwise the pending event
    // reschedules itself after each byte.
    if (outgoing_.size() == 1) schedule_send();
  }
  void echo_to_uart(std::uint8_t byte, const sim::LineSettings&) override {
    // An echo is due at once and does not move busy_until_, but it still waits in the queue behind
    // any bytes queued earlier.
    outgoing_.push_back(Outgoing{byte, scheduler_.now()});
    if (outgoing_.size() == 1) schedule_send();
  }
  void set_status_lines(sim::StatusLines) override {}  // no status lines cross a pty
  Scheduler& scheduler() override { return scheduler_; }

  sim::LineSettings settings() const { return terminal_line(slave_); }

 private:
  struct Outgoing {
    std::uint8_t byte;
    Nanos due;
  };

  void schedule_send() {
    send_event_ = scheduler_.schedule_at(outgoing_.front().due, [this] {
      send_event_ = 0;
      const ssize_t written = ::write(master_, &outgoing_.front().byte, 1);
      if (written == 1) {
        outgoing_.pop_front();
      } else {
        // The other side reads nothing: try again shortly, keeping the order.
        outgoing_.front().due = scheduler_.now() + kNanosPerMs;
      }
      if (!outgoing_.empty()) schedule_send();
    });
  }

  int master_;
  int slave_;
  Scheduler& scheduler_;
  std::deque<Outgoing> outgoing_;
  Nanos busy_until_ = 0;
  Scheduler::EventId send_event_ = 0;
};

// These are shared with the signal handler, which only sets the flag and wakes the clock so that
// the loop's wait returns.
volatile sig_atomic_t stop_signal = 0;
RealClock* wake_clock = nullptr;

void on_stop_signal(int signal) {
  stop_signal = signal;
  if (wake_clock != nullptr) wake_clock->wake();
}

bool is_modem(std::string_view name) {
  // A model must both start with "modem" and name a known device kind.
  return name.starts_with("modem") && sim::find_device_kind(name) != nullptr;
}

std::string modem_names() {
  std::string names;
  for (const sim::DeviceKind& kind : sim::device_kinds())
    if (is_modem(kind.name)) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}

}  // namespace

bool check_virtual_modem(const VirtualModemOptions& options, std::string* error) {
  if (!is_modem(options.model)) {
    *error = "unknown modem \"" + options.model + "\" (" + modem_names() + ")";
    return false;
  }
  struct stat info {};
  // lstat checks the path itself and not its target. Anything at that path other than a symbolic
  // link is refused, because run_virtual_modem unlinks the path before making the link.
  if (!options.link.empty() && lstat(options.link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    *error = options.link + " exists and is not a symbolic link: it is left alone";
    return false;
  }
  return true;
}

int run_virtual_modem(const VirtualModemOptions& options, std::FILE* out) {
  // With O_NONBLOCK, the read loop below ends when nothing has arrived, and PtyLine's writes never
  // block.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "baudwrangler: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string path = ptsname(master);
  // Held open, so the terminal outlives the programs that come and go on it.
  const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave < 0 || tcgetattr(slave, &raw) != 0) {
    std::fprintf(stderr, "baudwrangler: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // The slave starts raw at 2400 baud; the program on the other side may change this, and
  // terminal_line reads back what it set.
  cfmakeraw(&raw);
  cfsetspeed(&raw, B2400);
  tcsetattr(slave, TCSANOW, &raw);
  if (!options.link.empty()) {
    unlink(options.link.c_str());
    if (symlink(path.c_str(), options.link.c_str()) != 0) {
      std::fprintf(stderr, "baudwrangler: cannot make the link %s: %s\n", options.link.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  RealClock clock;
  Scheduler scheduler(clock);
  PtyLine line(master, slave, scheduler);
  std::unique_ptr<sim::CableDevice> modem = sim::find_device_kind(options.model)->make();
  modem->connect(line);

  // wake_clock is set before the handlers are installed, so a signal always finds the clock.
  wake_clock = &clock;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The path goes to `out` and is flushed at once, so a caller reading it can open the terminal
  // right away; messages go to stderr.
  std::fprintf(out, "%s\n", path.c_str());
  std::fflush(out);
  std::fprintf(stderr, "baudwrangler: %s on %s until Ctrl-C\n", modem->description(), path.c_str());

  const int watched[] = {master};
  std::uint8_t buffer[256];
  while (stop_signal == 0) {
    // All due events run before any input is read.
    while (scheduler.run_one_due(clock.now())) {
    }
    for (;;) {
      const ssize_t count = ::read(master, buffer, sizeof buffer);
      if (count <= 0) break;
      // The settings are read once per batch of input, so a change made in the middle of a batch
      // applies from the next batch.
      const sim::LineSettings settings = line.settings();
      for (ssize_t i = 0; i < count; ++i) modem->receive_from_uart(buffer[i], settings);
    }
    // Without a pending event, the wait ends an hour ahead or sooner, when the master becomes
    // readable or a signal wakes the clock.
    const Nanos forever = clock.now() + 3600 * 1000 * kNanosPerMs;
    clock.wait_until(scheduler.next_event_time().value_or(forever), watched);
  }

  modem.reset();
  if (!options.link.empty()) unlink(options.link.c_str());
  close(slave);
  close(master);
  // Cleared so that a later signal does not reach the clock, which is destroyed on return.
  wake_clock = nullptr;
  // SIGINT and SIGTERM are how a modem server is told to stop: an orderly end.
  return 0;
}

}  // namespace platform::host
