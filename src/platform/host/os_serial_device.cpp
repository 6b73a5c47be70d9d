/*
 * Wraps one host serial path as a SerialDevice. A port that libserialport accepts is driven
 * through the library; anything else is opened directly, must answer tcgetattr as a terminal does,
 * and is set raw through termios. Every operation first checks fd_, which is -1 while closed, then
 * branches on port_ to choose library calls or termios and ioctl calls. Reads and writes always
 * use the raw descriptor so that a vanished device is noticed; that path calls gone(), which
 * closes everything, and reopen() later repeats the whole open on the same path.
 */
#include "platform/host/os_serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <libserialport.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host/kernel_serial.h"

namespace platform::host {

namespace {

// The modem control bit of the serial core's loop mode (asm-generic/termios.h, which cannot be
// included beside termios.h).
constexpr int kTiocmLoop = 0x8000;

// termios speed codes are not the rates themselves, so each rate is paired with its code.
struct StandardSpeed {
  std::uint32_t baud;
  speed_t code;
};

// The speeds termios names, for a pseudo-terminal; a real port takes any speed through
// libserialport.
constexpr std::array<StandardSpeed, 19> kTermiosSpeeds = {{
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
}};

// Picks the entry closest to `baud`, and only a strictly smaller distance replaces the best. For
// example, 14400 lies 4800 from both 9600 and 19200 and gets B9600; any rate above 460800 gets
// B460800.
speed_t nearest_termios_speed(std::uint32_t baud) {
  const StandardSpeed* best = &kTermiosSpeeds[0];
  for (const StandardSpeed& speed : kTermiosSpeeds) {
    const auto distance = [baud](std::uint32_t other) {
      return baud > other ? baud - other : other - baud;
    };
    if (distance(speed.baud) < distance(best->baud)) best = &speed;
  }
  return best->code;
}

std::string errno_text(int error) {
  return std::strerror(error);
}

// For example, "/dev/ttyS0 is busy: another program has it open (pid 85 (getty))". The parenthesis
// is dropped when /proc shows no holder.
std::string busy_message(const std::string& path) {
  const std::string holders = processes_holding(path);
  return path + " is busy: another program has it open" +
         (holders.empty() ? std::string() : " (" + holders + ")");
}

}  // namespace

// Checks the path before any open so the user gets a specific cause: missing, not a character
// device, or no permission. In the permission case the owning group is named, or given by number
// when the group database has no entry for it. The result is empty when none of these applies.
std::string serial_path_problem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return path + ": no such device";
    return path + ": " + errno_text(errno);
  }
  if (!S_ISCHR(info.st_mode)) return path + " is not a serial port";
  // Only EACCES gets the group hint. Other access failures fall through to an empty result and are
  // reported by the open itself.
  if (access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    const group* owner = getgrgid(info.st_gid);
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
    return path + ": permission denied; members of the group '" + name +
           "' may use it (sudo usermod -aG " + name + " $USER, then log in again)";
  }
  return {};
}

// Construction and opening are split so that reopen() can run open_device again on the same
// object. On failure the result is null and *error holds the reason.
std::unique_ptr<OsSerialDevice> OsSerialDevice::open(const std::string& path, std::string* error) {
  std::unique_ptr<OsSerialDevice> device(new OsSerialDevice(path));
  if (!device->open_device(error)) return nullptr;
  return device;
}

OsSerialDevice::~OsSerialDevice() {
  close_device();
}

bool OsSerialDevice::open_device(std::string* error) {
  if (std::string problem = serial_path_problem(path_); !problem.empty()) {
    *error = problem;
    return false;
  }
  // When libserialport accepts the name, its descriptor is borrowed into fd_ for raw reads and
  // writes, and the library keeps the job of closing it.
  if (sp_get_port_by_name(path_.c_str(), &port_) == SP_OK) {
    if (sp_open(port_, SP_MODE_READ_WRITE) != SP_OK) {
      // The failed open leaves port_ allocated, so it is freed and nulled here. Otherwise
      // close_device would call sp_close on a port that never opened.
      const int code = sp_last_error_code();
      *error = code == EBUSY ? busy_message(path_)
               : code == EIO ? path_ + ": no UART behind it (the kernel's driver found none)"
                             : path_ + ": " + errno_text(code);
      sp_free_port(port_);
      port_ = nullptr;
      return false;
    }
    sp_get_port_handle(port_, &fd_);
    // With flow control off, DTR and RTS change only through set_outputs.
    sp_set_flowcontrol(port_, SP_FLOWCONTROL_NONE);
  } else {
    // Not a port of a serial driver: a pseudo-terminal is the one kind of terminal taken.
    port_ = nullptr;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *error = errno == EBUSY ? busy_message(path_) : path_ + ": " + errno_text(errno);
      return false;
    }
    termios settings{};
    // tcgetattr fails on a character device that is not a terminal, which rejects it here.
    if (tcgetattr(fd_, &settings) != 0) {
      *error = path_ + " is not a serial port";
      close_device();
      return false;
    }
    // The port is set raw with the receiver on, modem status ignored for reception, and no RTS/CTS
    // flow control.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tcsetattr(fd_, TCSANOW, &settings);
  }
  // Non-blocking mode is applied to both kinds of open so that read() and write() on fd_ never
  // wait.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // Exclusive: no other program may open it while this one has it.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = busy_message(path_);
    close_device();
    return false;
  }
  // TIOCEXCL also makes the kernel refuse later opens of the tty, which covers programs that take
  // no flock.
  ioctl(fd_, TIOCEXCL);
  return true;
}

// libserialport closes the descriptor it lent, so fd_ is closed directly only after a plain open.
// Either way fd_ ends at -1, the closed state every other method checks.
void OsSerialDevice::close_device() {
  if (port_ != nullptr) {
    sp_close(port_);
    sp_free_port(port_);
    port_ = nullptr;
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
}

void OsSerialDevice::gone() {
  close_device();
}

// Does nothing while the device is still open. A failed reopen drops its message, and the caller
// may try again later.
bool OsSerialDevice::reopen() {
  if (fd_ >= 0) return true;
  std::string ignored;
  return open_device(&ignored);
}

// Asks the driver which chip it detected. No descriptor, a failed query, or a type outside these
// four gives no model.
std::optional<sim::UartModel> OsSerialDevice::uart_model() const {
  serial_struct serial{};
  if (fd_ < 0 || ioctl(fd_, TIOCGSERIAL, &serial) != 0) return std::nullopt;
  switch (serial.type) {
    case PORT_8250:
      return sim::UartModel::k8250B;
    case PORT_16450:
      return sim::UartModel::k16450;
    case PORT_16550:
      return sim::UartModel::k16550;
    case PORT_16550A:
      return sim::UartModel::k16550A;
    default:
      return std::nullopt;
  }
}

bool OsSerialDevice::apply_line(const sim::LineSettings& line) {
  if (fd_ < 0) return false;
  if (port_ != nullptr) {
    static constexpr struct {
      char letter;
      sp_parity parity;
    } kParities[] = {{'N', SP_PARITY_NONE},
                     {'O', SP_PARITY_ODD},
                     {'E', SP_PARITY_EVEN},
                     {'M', SP_PARITY_MARK},
                     {'S', SP_PARITY_SPACE}};
    // A parity letter missing from the table falls back to none.
    sp_parity parity = SP_PARITY_NONE;
    for (const auto& entry : kParities)
      if (entry.letter == line.parity) parity = entry.parity;
    sp_port_config* config = nullptr;
    if (sp_new_config(&config) != SP_OK) return false;
    sp_set_config_baudrate(config, static_cast<int>(line.baud));
    sp_set_config_bits(config, line.data_bits);
    sp_set_config_parity(config, parity);
    sp_set_config_stopbits(config, line.stop_bits);
    // A new configuration leaves its XON/XOFF field unset, which the library then refuses.
    sp_set_config_xon_xoff(config, SP_XONXOFF_DISABLED);
    const bool applied = sp_set_config(port_, config) == SP_OK;
    sp_free_config(config);
    return applied;
  }
  // Clears the size, parity, stop and mark/space bits before setting the ones asked for. Mark is
  // odd plus CMSPAR and space is even plus CMSPAR. For the size, (bits - 5) & 3 maps 7 data bits
  // to index 2, which is CS7, and the mask keeps any value inside the table.
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return false;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  settings.c_cflag |= kSizes[(line.data_bits - 5) & 3];
  if (line.stop_bits == 2) settings.c_cflag |= CSTOPB;
  if (line.parity != 'N') settings.c_cflag |= PARENB;
  if (line.parity == 'O' || line.parity == 'M') settings.c_cflag |= PARODD;
  if (line.parity == 'M' || line.parity == 'S') settings.c_cflag |= CMSPAR;
  // Pseudo-terminals take only the named rates, so the rate is rounded to the nearest one.
  cfsetspeed(&settings, nearest_termios_speed(line.baud));
  return tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool OsSerialDevice::set_outputs(bool dtr, bool rts) {
  if (fd_ < 0) return false;
  if (port_ != nullptr)
    return sp_set_dtr(port_, dtr ? SP_DTR_ON : SP_DTR_OFF) == SP_OK &&
           sp_set_rts(port_, rts ? SP_RTS_ON : SP_RTS_OFF) == SP_OK;
  // TIOCMBIS raises the lines in `on` and TIOCMBIC drops the rest. For example, dtr true and rts
  // false gives on = DTR and off = RTS.
  const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  return ioctl(fd_, TIOCMBIS, &on) == 0 && ioctl(fd_, TIOCMBIC, &off) == 0;
}

bool OsSerialDevice::set_break(bool on) {
  if (fd_ < 0) return false;
  if (port_ != nullptr) return (on ? sp_start_break(port_) : sp_end_break(port_)) == SP_OK;
  return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

// The driver has a loop mode when the loop bit, once set, reads back.
bool OsSerialDevice::set_driver_loop(bool on) {
  if (fd_ < 0) return false;
  // The call succeeds only when the bit read back equals `on`, so clearing also reports success
  // when the bit reads clear. Any ioctl failure gives false.
  const int loop = kTiocmLoop;
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &loop) != 0) return false;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return false;
  return on == ((lines & kTiocmLoop) != 0);
}

// Plain reads and writes on the descriptor: they tell a device that went away (EIO, or a
// hang-up) from one that has nothing, which the library's calls do not. A port set for reads
// that never wait gives 0 bytes for "nothing yet" as well as after a hang-up: poll tells them
// apart.
int OsSerialDevice::read(std::uint8_t* buffer, int capacity) {
  if (fd_ < 0) return -1;
  const ssize_t count = ::read(fd_, buffer, static_cast<std::size_t>(capacity));
  if (count > 0) return static_cast<int>(count);
  // EAGAIN (nothing buffered) and EINTR both mean nothing yet. Any other error counts as the
  // device having gone.
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (count == 0) {
    pollfd look{fd_, POLLIN, 0};
    // A zero-byte read means nothing yet only while poll reports no hang-up, error or invalid
    // descriptor. If poll itself fails, the device is treated as gone.
    if (poll(&look, 1, 0) >= 0 && (look.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
  }
  gone();
  return -1;
}

int OsSerialDevice::write(const std::uint8_t* data, int count) {
  if (fd_ < 0) return -1;
  const ssize_t written = ::write(fd_, data, static_cast<std::size_t>(count));
  // A short write returns the count taken, and the caller keeps the rest.
  if (written >= 0) return static_cast<int>(written);
  if (errno == EAGAIN || errno == EINTR) return 0;
  gone();
  return -1;
}

int OsSerialDevice::output_waiting() {
  if (fd_ < 0) return -1;
  // The library reports failure as a negative code, and std::max folds every such code to -1.
  if (port_ != nullptr) return std::max(-1, static_cast<int>(sp_output_waiting(port_)));
  int waiting = 0;
  return ioctl(fd_, TIOCOUTQ, &waiting) == 0 ? waiting : -1;
}

void OsSerialDevice::discard_input() {
  // Only bytes already received are dropped; pending output is left alone.
  if (fd_ < 0) return;
  if (port_ != nullptr)
    sp_flush(port_, SP_BUF_INPUT);
  else
    tcflush(fd_, TCIFLUSH);
}

std::optional<sim::StatusLines> OsSerialDevice::modem_lines() {
  if (fd_ < 0) return std::nullopt;
  if (port_ != nullptr) {
    sp_signal signals{};
    if (sp_get_signals(port_, &signals) != SP_OK) return std::nullopt;
    // Both paths fill StatusLines in the order CTS, DSR, RI, DCD.
    return sim::StatusLines{(signals & SP_SIG_CTS) != 0, (signals & SP_SIG_DSR) != 0,
                            (signals & SP_SIG_RI) != 0, (signals & SP_SIG_DCD) != 0};
  }
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return std::nullopt;
  return sim::StatusLines{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0,
                          (lines & TIOCM_RI) != 0, (lines & TIOCM_CD) != 0};
}

std::optional<ErrorCounts> OsSerialDevice::error_counts() {
  serial_icounter_struct counts{};
  if (fd_ < 0 || ioctl(fd_, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  // These are the driver's running totals. Hardware overruns and tty buffer overruns are added
  // into one overrun count, and a driver without counters gives nullopt.
  return ErrorCounts{static_cast<std::uint32_t>(counts.overrun + counts.buf_overrun),
                     static_cast<std::uint32_t>(counts.parity),
                     static_cast<std::uint32_t>(counts.frame),
                     static_cast<std::uint32_t>(counts.brk)};
}

}  // namespace platform::host
