#include "platform/host/rfc2217_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::host {

namespace {

// Telnet (RFC 854, 855).
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
constexpr std::uint8_t kCr = 13;

// The COM Port Control option's commands (RFC 2217); the server answers with 100 added.
constexpr std::uint8_t kSignature = 0, kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3,
                       kSetStopSize = 4, kSetControl = 5, kFlowControlSuspend = 8,
                       kFlowControlResume = 9, kSetLineStateMask = 10, kSetModemStateMask = 11,
                       kPurgeData = 12;
constexpr std::uint8_t kServerReply = 100;
constexpr std::uint8_t kNotifyLineState = 6, kNotifyModemState = 7;
// SET-CONTROL values.
constexpr std::uint8_t kNoFlowControl = 1, kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9,
                       kRtsOn = 11, kRtsOff = 12;
// PURGE-DATA: the server's buffer of data received from the port.
constexpr std::uint8_t kPurgeReceived = 1;
// NOTIFY-LINESTATE's error bits, as a UART's LSR has them.
constexpr std::uint8_t kLineOverrun = 0x02, kLineParity = 0x04, kLineFraming = 0x08,
                       kLineBreak = 0x10;
constexpr std::uint8_t kLineErrors = kLineOverrun | kLineParity | kLineFraming | kLineBreak;

constexpr char kSignatureText[] = "Baudwrangler";

struct ParityCode {
  char letter;
  std::uint8_t code;
};
constexpr ParityCode kParities[] = {{'N', 1}, {'O', 2}, {'E', 3}, {'M', 4}, {'S', 5}};

// The data the socket may hold for sending before a write takes no more; the rest of the
// buffer keeps room for commands.
constexpr int kDataRoom = 4096;

bool wanted_by_us(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}
bool wanted_from_server(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::string connect_failure(const std::string& name, int error, int connect_ms) {
  switch (error) {
    case ECONNREFUSED:
      return name + ": connection refused (nothing listens at that port)";
    case ETIMEDOUT:
      return name + ": no answer within " + std::to_string((connect_ms + 999) / 1000) + " s";
    default:
      return name + ": " + std::strerror(error);
  }
}

}  // namespace

bool Rfc2217Device::split_address(std::string_view address, std::string* host, std::string* port) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host_part = address.substr(0, colon);
  const std::string_view port_part = address.substr(colon + 1);
  if (host_part.size() >= 2 && host_part.front() == '[' && host_part.back() == ']')
    host_part = host_part.substr(1, host_part.size() - 2);
  else if (host_part.find(':') != std::string_view::npos)
    return false;  // an IPv6 address goes in brackets
  if (host_part.empty() || port_part.empty() || port_part.size() > 5) return false;
  unsigned number = 0;
  for (char c : port_part) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < 1 || number > 65535) return false;
  *host = std::string(host_part);
  *port = std::string(port_part);
  return true;
}

Rfc2217Device::Rfc2217Device(std::string address, Timing timing)
    : address_(std::move(address)), name_("rfc2217://" + address_), timing_(timing) {}

Rfc2217Device::~Rfc2217Device() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Rfc2217Device> Rfc2217Device::open(const std::string& address, std::string* error,
                                                   Timing timing) {
  std::unique_ptr<Rfc2217Device> device(new Rfc2217Device(address, timing));
  std::string host, port;
  if (!split_address(address, &host, &port)) {
    *error = device->name_ + ": write a remote port as rfc2217://HOST:PORT";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); code != 0) {
    *error = device->name_ + ": " +
             (code == EAI_NONAME || code == EAI_NODATA ? std::string("no such host")
                                                       : std::string(gai_strerror(code)));
    return nullptr;
  }
  // Each address of the host in turn, all within the one time limit.
  const Steady::time_point deadline =
      Steady::now() + std::chrono::milliseconds(timing.connect_ms);
  int failure = ETIMEDOUT;
  for (const addrinfo* candidate = found; candidate != nullptr && !device->connected();
       candidate = candidate->ai_next) {
    std::memcpy(&device->peer_, candidate->ai_addr, candidate->ai_addrlen);
    device->peer_length_ = candidate->ai_addrlen;
    if (!device->start_connect(&failure)) continue;
    while (device->connecting_) {
      pollfd look{device->fd_, POLLOUT, 0};
      if (poll(&look, 1, milliseconds_until(deadline)) <= 0) {
        failure = ETIMEDOUT;
        device->lost();
        break;
      }
      device->finish_connect(&failure);
    }
    if (milliseconds_until(deadline) == 0) break;
  }
  freeaddrinfo(found);
  if (!device->connected()) {
    *error = connect_failure(device->name_, failure, timing.connect_ms);
    return nullptr;
  }

  // The server's answer to the option, so that the program starts with the line it will have.
  const Steady::time_point answer_by =
      device->connected_at_ + std::chrono::milliseconds(timing.negotiation_ms);
  while (device->control_ == Control::kAsking && device->connected()) {
    pollfd look{device->fd_, POLLIN, 0};
    const int wait = milliseconds_until(device->listening_ ? device->listen_until() : answer_by);
    if (poll(&look, 1, wait) > 0)
      device->pump();
    else if (device->listening_)
      device->speak_first();
    else
      break;
  }
  if (!device->connected()) {
    std::string said;
    for (int i = 0; i < device->in_count_ && said.size() < 60; ++i)
      if (device->in_[i] >= ' ' && device->in_[i] < 127) said += static_cast<char>(device->in_[i]);
    *error = device->name_ + ": the server closed the connection at once" +
             (said.empty() ? std::string(" (is the port in use?)") : ": " + said);
    return nullptr;
  }
  if (device->control_ == Control::kAsking) device->decide_unanswered();
  return device;
}

// --- the connection ---

// Starts a connection to the peer without waiting; false (with `error`) when it failed at once.
bool Rfc2217Device::start_connect(int* error) {
  fd_ = ::socket(peer_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *error = errno;
    return false;
  }
  connecting_ = true;
  connect_started_ = Steady::now();
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer_), peer_length_) == 0) {
    on_connected();
    return true;
  }
  if (errno == EINPROGRESS) return true;
  *error = errno;
  lost();
  return false;
}

// Looks (without waiting) whether the connection being made is there: done, still on its way,
// or failed (with `error`).
void Rfc2217Device::finish_connect(int* error) {
  pollfd look{fd_, POLLOUT, 0};
  if (poll(&look, 1, 0) <= 0) return;
  int result = 0;
  socklen_t length = sizeof result;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
  if (result == 0) {
    on_connected();
    return;
  }
  *error = result;
  lost();
}

// A step towards the connection: started when there is none, looked at while it is being made,
// given up when the server has not answered within the connection time.
bool Rfc2217Device::reopen() {
  if (connected()) return true;
  int ignored = 0;
  if (fd_ < 0 && !start_connect(&ignored)) return false;
  if (connecting_) finish_connect(&ignored);
  if (connecting_ &&
      Steady::now() - connect_started_ >= std::chrono::milliseconds(timing_.connect_ms))
    lost();
  return connected();
}

// A new connection starts a new Telnet session: every option off, this side offering its own.
void Rfc2217Device::on_connected() {
  connecting_ = false;
  connected_at_ = Steady::now();
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A server that vanishes without closing the connection is noticed within half a minute.
  const int idle = 10, interval = 5, probes = 3;
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);

  ours_.fill(Option::kNo);
  theirs_.fill(Option::kNo);
  parse_ = Parse::kData;
  telnet_seen_ = false;
  listening_ = true;
  spoke_first_ = false;
  offers_made_ = false;
  control_ = Control::kAsking;
  suspended_ = false;
  in_count_ = 0;
  out_count_ = 0;
  modem_state_ = 0;
  modem_changes_ = 0;
  sent_dtr_.reset();
  sent_rts_.reset();
  sent_break_.reset();
}

// A Telnet server speaks first; until it has, nothing is sent that a raw TCP port would put on
// its line.
Rfc2217Device::Steady::time_point Rfc2217Device::listen_until() const {
  return connected_at_ + std::chrono::milliseconds(timing_.negotiation_ms / 4);
}

// A server that has said nothing for a while is asked for the option, as a client may; only
// that, so that a raw TCP port whose device echoes can be told by the echo.
void Rfc2217Device::speak_first() {
  listening_ = false;
  spoke_first_ = true;
  ours_[kComPort] = Option::kAsked;
  queue_verb(kWill, kComPort);
  flush();
}

void Rfc2217Device::make_offers() {
  offers_made_ = true;
  for (std::uint8_t option : {kBinary, kSuppressGoAhead, kComPort}) {
    if (ours_[option] != Option::kNo) continue;
    ours_[option] = Option::kAsked;
    queue_verb(kWill, option);
  }
  for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
    if (theirs_[option] != Option::kNo) continue;
    theirs_[option] = Option::kAsked;
    queue_verb(kDo, option);
  }
}

void Rfc2217Device::lost() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  out_count_ = 0;
  suspended_ = false;
}

// --- what the server sends ---

// Takes what arrived, as far as the receive buffer has room: no more is read than can be kept,
// so a program that does not read holds the server back.
void Rfc2217Device::pump() {
  for (int round = 0; round < 4 && connected(); ++round) {
    const int room = static_cast<int>(in_.size()) - in_count_;
    if (room == 0) break;
    std::uint8_t raw[4096];
    const int asked = std::min(room, 4096);
    const ssize_t count = ::recv(fd_, raw, static_cast<std::size_t>(asked), MSG_DONTWAIT);
    if (count > 0) {
      take_bytes(raw, static_cast<int>(count));
      // Less than asked for: the socket held no more, and a further call would only say so.
      if (count < asked) break;
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    lost();  // closed by the server, or broken
  }
  flush();  // answers to the server's requests
}

void Rfc2217Device::take_bytes(const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (listening_) {
      // The server's first byte: Telnet's IAC, or data from a raw TCP port.
      listening_ = false;
      if (byte != kIac) become_raw();
    }
    switch (parse_) {
      case Parse::kData:
        take_data(byte);
        break;
      case Parse::kAfterCr:
        // Outside binary mode a carriage return alone is sent as CR NUL.
        parse_ = Parse::kData;
        if (byte != 0) take_data(byte);
        break;
      case Parse::kIac:
        telnet_seen_ = true;
        parse_ = Parse::kData;
        if (byte == kIac) {
          in_[in_count_++] = byte;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          parse_ = Parse::kVerb;
        } else if (byte == kSb) {
          sub_length_ = 0;
          parse_ = Parse::kSub;
          if (!offers_made_) make_offers();
        } else if (!offers_made_) {
          make_offers();
        }  // NOP, go-ahead, data mark and the rest mean nothing to a serial line
        break;
      case Parse::kVerb:
        parse_ = Parse::kData;
        take_verb(verb_, byte);
        break;
      case Parse::kSub:
        if (byte == kIac)
          parse_ = Parse::kSubIac;
        else if (sub_length_ < static_cast<int>(sub_.size()))
          sub_[sub_length_++] = byte;
        break;
      case Parse::kSubIac:
        if (byte == kIac) {
          if (sub_length_ < static_cast<int>(sub_.size())) sub_[sub_length_++] = byte;
          parse_ = Parse::kSub;
        } else {
          parse_ = Parse::kData;
          take_subnegotiation();  // SE, or a server that forgot it
        }
        break;
    }
  }
}

void Rfc2217Device::take_data(std::uint8_t byte) {
  if (control_ == Control::kRawTcp) {
    in_[in_count_++] = byte;
    return;
  }
  if (byte == kIac) {
    parse_ = Parse::kIac;
    return;
  }
  in_[in_count_++] = byte;
  if (byte == kCr && theirs_[kBinary] != Option::kYes) parse_ = Parse::kAfterCr;
}

// Option negotiation without loops (RFC 1143): a request is answered only when it changes the
// option's state, and an answer to this side's own request is not answered again.
void Rfc2217Device::take_verb(std::uint8_t verb, std::uint8_t option) {
  if (!offers_made_) {
    // A server answers this side's offer of the option; only an echo offers it back.
    if (spoke_first_ && verb == kWill && option == kComPort) {
      become_raw();
      return;
    }
    make_offers();
  }
  const bool ours = verb == kDo || verb == kDont;
  const bool on = verb == kWill || verb == kDo;
  Option& state = ours ? ours_[option] : theirs_[option];
  const bool wanted = ours ? wanted_by_us(option) : wanted_from_server(option);
  const std::uint8_t agree = ours ? kWill : kDo;
  const std::uint8_t refuse = ours ? kWont : kDont;
  if (on) {
    if (state == Option::kYes) return;
    if (state == Option::kNo) {
      if (!wanted) {
        queue_verb(refuse, option);
        return;
      }
      queue_verb(agree, option);
    }
    state = Option::kYes;
    option_changed(option, ours, true);
  } else {
    if (state == Option::kNo) return;
    if (state == Option::kYes) queue_verb(refuse, option);
    state = Option::kNo;
    option_changed(option, ours, false);
  }
}

void Rfc2217Device::option_changed(std::uint8_t option, bool ours, bool on) {
  if (!ours || option != kComPort) return;
  if (on) {
    control_ = Control::kAgreed;
    send_everything();
  } else {
    control_ = Control::kRefused;
    tell_unreachable("is plain Telnet");
  }
}

void Rfc2217Device::take_subnegotiation() {
  if (sub_length_ < 2 || sub_[0] != kComPort) return;
  const std::uint8_t command = sub_[1];
  const std::uint8_t* value = sub_.data() + 2;
  const int length = sub_length_ - 2;
  switch (command) {
    case kSignature:  // the server asks who we are
      if (length == 0)
        queue_command(kSignature, reinterpret_cast<const std::uint8_t*>(kSignatureText),
                      static_cast<int>(sizeof kSignatureText - 1));
      return;
    case kServerReply + kNotifyLineState:
      if (length >= 1) {
        counts_.overrun += (value[0] & kLineOverrun) != 0;
        counts_.parity += (value[0] & kLineParity) != 0;
        counts_.frame += (value[0] & kLineFraming) != 0;
        counts_.brk += (value[0] & kLineBreak) != 0;
      }
      return;
    case kServerReply + kNotifyModemState:
      if (length >= 1) {
        modem_state_ = value[0] & 0xF0;
        modem_changes_ |= value[0] & 0x0F;
      }
      return;
    case kServerReply + kFlowControlSuspend:
      suspended_ = true;
      return;
    case kServerReply + kFlowControlResume:
      suspended_ = false;
      return;
    default:
      return;  // the server's acknowledgements of what it was told
  }
}

// A server that has said nothing of Telnet by the time it had to answer is raw TCP; one that
// spoke Telnet but left the option unanswered does not have it.
void Rfc2217Device::decide_if_silent() {
  if (control_ != Control::kAsking) return;
  if (listening_ && Steady::now() >= listen_until()) speak_first();
  if (Steady::now() - connected_at_ < std::chrono::milliseconds(timing_.negotiation_ms)) return;
  decide_unanswered();
}

void Rfc2217Device::decide_unanswered() {
  if (telnet_seen_) {
    control_ = Control::kRefused;
    tell_unreachable("is plain Telnet");
  } else {
    become_raw();
  }
}

void Rfc2217Device::become_raw() {
  listening_ = false;
  control_ = Control::kRawTcp;
  parse_ = Parse::kData;
  tell_unreachable("is raw TCP");
}

void Rfc2217Device::tell_unreachable(const char* what) {
  if (told_unreachable_) return;
  told_unreachable_ = true;
  notice_ = address_ + " " + what + ": line settings and modem lines cannot be reached";
}

std::string Rfc2217Device::take_notice() {
  std::string text;
  text.swap(notice_);
  return text;
}

// --- what goes to the server ---

void Rfc2217Device::queue_verb(std::uint8_t verb, std::uint8_t option) {
  if (out_count_ + 3 > static_cast<int>(out_.size())) return;
  out_[out_count_++] = kIac;
  out_[out_count_++] = verb;
  out_[out_count_++] = option;
}

void Rfc2217Device::queue_command(std::uint8_t command, const std::uint8_t* value, int length) {
  if (out_count_ + 6 + 2 * length > static_cast<int>(out_.size())) return;
  for (std::uint8_t byte : {kIac, kSb, kComPort, command}) out_[out_count_++] = byte;
  for (int i = 0; i < length; ++i) {
    if (value[i] == kIac) out_[out_count_++] = kIac;
    out_[out_count_++] = value[i];
  }
  out_[out_count_++] = kIac;
  out_[out_count_++] = kSe;
}

void Rfc2217Device::flush() {
  while (out_count_ > 0 && connected()) {
    const ssize_t sent = ::send(fd_, out_.data(), static_cast<std::size_t>(out_count_),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      out_count_ -= static_cast<int>(sent);
      std::memmove(out_.data(), out_.data() + sent, static_cast<std::size_t>(out_count_));
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    lost();
  }
}

void Rfc2217Device::send_line() {
  if (control_ != Control::kAgreed || !line_) return;
  const std::uint32_t baud = line_->baud;
  const std::uint8_t speed[4] = {static_cast<std::uint8_t>(baud >> 24),
                                 static_cast<std::uint8_t>(baud >> 16),
                                 static_cast<std::uint8_t>(baud >> 8),
                                 static_cast<std::uint8_t>(baud)};
  queue_command(kSetBaudRate, speed, 4);
  queue_command(kSetDataSize, line_->data_bits);
  std::uint8_t parity = 1;
  for (const ParityCode& entry : kParities)
    if (entry.letter == line_->parity) parity = entry.code;
  queue_command(kSetParity, parity);
  // A UART's second stop bit is one and a half with five data bits.
  const std::uint8_t stop = line_->stop_bits == 1 ? 1 : line_->data_bits == 5 ? 3 : 2;
  queue_command(kSetStopSize, stop);
}

void Rfc2217Device::send_controls() {
  if (control_ != Control::kAgreed || !controls_given_) return;
  if (sent_dtr_ != dtr_) queue_command(kSetControl, dtr_ ? kDtrOn : kDtrOff);
  if (sent_rts_ != rts_) queue_command(kSetControl, rts_ ? kRtsOn : kRtsOff);
  if (sent_break_ != break_) queue_command(kSetControl, break_ ? kBreakOn : kBreakOff);
  sent_dtr_ = dtr_;
  sent_rts_ = rts_;
  sent_break_ = break_;
}

// Once the server has taken the option: every modem line change and every receive error
// reported, no flow control (a UART has none of its own), and the line as the program set it.
void Rfc2217Device::send_everything() {
  queue_command(kSetModemStateMask, 0xFF);
  queue_command(kSetLineStateMask, kLineErrors);
  queue_command(kSetControl, kNoFlowControl);
  send_line();
  send_controls();
  flush();
}

bool Rfc2217Device::apply_line(const sim::LineSettings& settings) {
  line_ = settings;
  send_line();
  flush();
  return connected() && control_ != Control::kRefused && control_ != Control::kRawTcp;
}

bool Rfc2217Device::set_outputs(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  controls_given_ = true;
  send_controls();
  flush();
  return connected() && control_ != Control::kRefused && control_ != Control::kRawTcp;
}

bool Rfc2217Device::set_break(bool on) {
  break_ = on;
  controls_given_ = true;
  send_controls();
  flush();
  return connected() && control_ != Control::kRefused && control_ != Control::kRawTcp;
}

// --- the data ---

int Rfc2217Device::read(std::uint8_t* buffer, int capacity) {
  if (connected()) {
    pump();
    decide_if_silent();
  }
  if (in_count_ == 0) return connected() ? 0 : -1;
  const int count = std::min(capacity, in_count_);
  std::memcpy(buffer, in_.data(), static_cast<std::size_t>(count));
  in_count_ -= count;
  std::memmove(in_.data(), in_.data() + count, static_cast<std::size_t>(in_count_));
  return count;
}

int Rfc2217Device::write(const std::uint8_t* data, int count) {
  if (!connected()) return -1;
  flush();
  if (!connected()) return -1;
  if (suspended_) return 0;
  const bool telnet = control_ != Control::kRawTcp;
  const bool binary = ours_[kBinary] == Option::kYes;
  int taken = 0;
  while (taken < count) {
    const std::uint8_t byte = data[taken];
    const bool doubled = telnet && (byte == kIac || (byte == kCr && !binary));
    if (out_count_ + (doubled ? 2 : 1) > kDataRoom) break;
    out_[out_count_++] = byte;
    if (doubled) out_[out_count_++] = byte == kIac ? kIac : 0;
    ++taken;
  }
  flush();
  return connected() ? taken : -1;
}

// What this side holds and what the socket has not sent yet: the server's own queue cannot be
// seen.
int Rfc2217Device::output_waiting() {
  if (!connected()) return -1;
  flush();
  int queued = 0;
  if (!connected() || ioctl(fd_, SIOCOUTQ, &queued) != 0) return -1;
  return out_count_ + queued;
}

void Rfc2217Device::discard_input() {
  in_count_ = 0;
  if (control_ != Control::kAgreed) return;
  queue_command(kPurgeData, kPurgeReceived);
  flush();
}

std::optional<sim::StatusLines> Rfc2217Device::modem_lines() {
  if (!connected() || control_ != Control::kAgreed) return std::nullopt;
  return sim::StatusLines{(modem_state_ & 0x10) != 0, (modem_state_ & 0x20) != 0,
                          (modem_state_ & 0x40) != 0, (modem_state_ & 0x80) != 0};
}

std::uint8_t Rfc2217Device::take_status_changes() {
  return std::exchange(modem_changes_, std::uint8_t{0});
}

}  // namespace platform::host
