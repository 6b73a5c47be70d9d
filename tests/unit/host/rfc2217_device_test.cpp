// The host port's register file over a remote line: a fake RFC 2217 server on the loopback
// interface, the device connected to it and the register file on a virtual clock.
#include "platform/host/rfc2217_device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/host_uart.h"
#include "unit/sim/sim_bench.h"

namespace {

using platform::host::HostUart;
using platform::host::Rfc2217Device;
using Bytes = std::vector<std::uint8_t>;
using namespace platform::sim::uart_reg;
using sim_test::kNanosPerMs;

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t BINARY = 0, SGA = 3, COM_PORT = 44;

Bytes sb(std::uint8_t command, Bytes value) {
  Bytes out = {IAC, SB, COM_PORT, command};
  for (std::uint8_t byte : value) {
    if (byte == IAC) out.push_back(IAC);
    out.push_back(byte);
  }
  out.insert(out.end(), {IAC, SE});
  return out;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a server with the option says as soon as a client connects.
const Bytes kRfc2217Greeting = {IAC, DO, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY,
                                IAC, WILL, SGA, IAC, DO, SGA};
// A Telnet server without it: it refuses the option and leaves binary mode off.
const Bytes kPlainTelnetGreeting = {IAC, WILL, SGA, IAC, DO, SGA, IAC, DONT, COM_PORT,
                                    IAC, WONT, BINARY, IAC, DONT, BINARY};

// What a client sent, taken apart as a server reads it.
struct Heard {
  Bytes data;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> verbs;
  std::vector<Bytes> commands;  // COM-PORT subnegotiations: the command, then its value
};

Heard hear(const Bytes& stream) {
  Heard heard;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != IAC) {
      heard.data.push_back(stream[i]);
      continue;
    }
    const std::uint8_t verb = stream.at(++i);
    if (verb == IAC) {
      heard.data.push_back(IAC);
    } else if (verb >= WILL && verb <= DONT) {
      heard.verbs.emplace_back(verb, stream.at(++i));
    } else if (verb == SB) {
      Bytes command;
      EXPECT_EQ(stream.at(++i), COM_PORT);
      for (++i; !(stream.at(i) == IAC && stream.at(i + 1) == SE); ++i) {
        if (stream[i] == IAC) ++i;
        command.push_back(stream[i]);
      }
      ++i;
      heard.commands.push_back(command);
    }
  }
  return heard;
}

// A server on 127.0.0.1 that takes one connection at a time.
class FakeServer {
 public:
  FakeServer() { listen_on(0); }
  ~FakeServer() {
    if (accepting_.joinable()) accepting_.join();
    hang_up();
    stop_listening();
  }

  void listen_on(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  void stop_listening() {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Takes the next connection (on a thread of its own, for a client that waits for the answer)
  // and greets it at once; with `echo`, sends back what comes until the client is quiet, as a
  // modem behind a raw TCP port does.
  void answer_next(Bytes greeting, bool echo = false) {
    accepting_ = std::thread([this, greeting, echo] {
      pollfd look{listener_, POLLIN, 0};
      if (poll(&look, 1, 5000) != 1) return;
      connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int on = 1;  // every send a segment of its own, as the test splits the stream
      setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      if (!greeting.empty()) ::send(connection_, greeting.data(), greeting.size(), MSG_NOSIGNAL);
      std::uint8_t buffer[256];
      for (pollfd in{connection_, POLLIN, 0}; echo && poll(&in, 1, 300) == 1;) {
        const ssize_t count = recv(connection_, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        ::send(connection_, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
      }
    });
  }
  bool answered() {
    accepting_.join();
    return connection_ >= 0;
  }

  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything the client has sent so far.
  Bytes received() {
    Bytes all;
    std::uint8_t buffer[4096];
    for (pollfd look{connection_, POLLIN, 0}; poll(&look, 1, 50) == 1;) {
      const ssize_t count = recv(connection_, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      all.insert(all.end(), buffer, buffer + count);
    }
    return all;
  }
  void hang_up() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  int connection_ = -1;
  std::thread accepting_;
};

// The register file of COM1 over a connection to the fake server.
struct RemotePort {
  sim_test::Bench bench;
  FakeServer server;
  Rfc2217Device* device = nullptr;
  std::unique_ptr<HostUart> uart;
  std::vector<std::string> notices;

  void open(const Bytes& greeting, Rfc2217Device::Timing timing = {1000, 1000},
            bool echo = false) {
    server.answer_next(greeting, echo);
    std::string error;
    auto made = Rfc2217Device::open(server.address(), &error, timing);
    ASSERT_TRUE(server.answered());
    ASSERT_NE(made, nullptr) << error;
    device = made.get();
    uart = std::make_unique<HostUart>(std::move(made), bench.scheduler,
                                      platform::sim::UartModel::k16550A,
                                      [this](const std::string& line) { notices.push_back(line); });
  }
  // A look at the device after the wait for it was woken, as in the program's waits.
  void look() { uart->look_at_device(true); }
  // Looks until the server's bytes have all arrived, as far as the receiver takes them.
  void settle() {
    look();
    for (pollfd wait{uart->wake_descriptor(), POLLIN, 0}; poll(&wait, 1, 50) == 1;) look();
  }
  void set_line(std::uint8_t lcr, std::uint16_t divisor) {
    uart->write(kLcr, kLcrDlab);
    uart->write(kRbrThr, static_cast<std::uint8_t>(divisor));
    uart->write(kIer, static_cast<std::uint8_t>(divisor >> 8));
    uart->write(kLcr, lcr);
  }
  // What the program reads from RBR while LSR says a character is there.
  Bytes read_all() {
    Bytes got;
    settle();
    for (int i = 0; i < 200; ++i) {
      look();
      if ((uart->read(kLsr) & kLsrDr) != 0) got.push_back(uart->read(kRbrThr));
    }
    return got;
  }
  void write_all(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) {
      uart->write(kRbrThr, byte);
      bench.run_for(5 * kNanosPerMs);
    }
  }
};

TEST(Rfc2217DeviceTest, SettingsOfTheRegisterFileReachTheServerAsItsCommands) {
  RemotePort port;
  port.open(kRfc2217Greeting);
  EXPECT_EQ(port.device->control(), Rfc2217Device::Control::kAgreed);
  // Before anything else: the options offered, and once the server took COM-PORT, all modem
  // line changes and the receive errors asked for, no flow control.
  const Heard opening = hear(port.server.received());
  for (auto verb : {std::pair{WILL, COM_PORT}, {WILL, BINARY}, {DO, BINARY}})
    EXPECT_NE(std::find(opening.verbs.begin(), opening.verbs.end(), verb), opening.verbs.end());
  // Then the line as the register file's reset leaves it: DTR and RTS off, no break.
  const std::vector<Bytes> masks = {{11, 0xFF}, {10, 0x1E}, {5, 1}, {5, 9}, {5, 12}, {5, 6}};
  EXPECT_EQ(opening.commands, masks);

  struct Case {
    std::uint8_t lcr;
    std::uint16_t divisor;
    std::vector<Bytes> commands;
  };
  const Case cases[] = {
      {0x03, 12, {{1, 0, 0, 0x25, 0x80}, {2, 8}, {3, 1}, {4, 1}}},    // 9600 8N1
      {0x1A, 48, {{1, 0, 0, 0x09, 0x60}, {2, 7}, {3, 3}, {4, 1}}},    // 2400 7E1
      {0x0E, 1047, {{1, 0, 0, 0, 110}, {2, 7}, {3, 2}, {4, 2}}},      // 110 7O2
      {0x04, 1047, {{1, 0, 0, 0, 110}, {2, 5}, {3, 1}, {4, 3}}},      // 5 bits: 1.5 stop bits
      {0x2F, 1, {{1, 0, 1, 0xC2, 0x00}, {2, 8}, {3, 4}, {4, 2}}},     // 115200 8M2
      {0x3B, 384, {{1, 0, 0, 0x01, 0x2C}, {2, 8}, {3, 5}, {4, 1}}},   // 300 8S1
  };
  for (const Case& c : cases) {
    port.set_line(c.lcr, c.divisor);
    EXPECT_EQ(hear(port.server.received()).commands, c.commands) << "LCR " << int(c.lcr);
  }

  // DTR and RTS as MCR has them, break as LCR's bit has it; loop mode keeps everything here.
  port.set_line(0x03, 12);
  port.server.received();
  port.uart->write(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  port.uart->write(kLcr, 0x03 | kLcrBreak);
  port.uart->write(kLcr, 0x03);
  const std::vector<Bytes> controls = {{5, 8}, {5, 11}, {5, 5}, {5, 6}};
  EXPECT_EQ(hear(port.server.received()).commands, controls);
  port.uart->write(kMcr, kMcrLoop | kMcrDtr);
  port.write_all({'x'});
  const Heard looped = hear(port.server.received());
  EXPECT_TRUE(looped.data.empty());
  EXPECT_EQ(looped.commands, (std::vector<Bytes>{{5, 9}, {5, 12}}));  // outputs inactive
  EXPECT_EQ(port.read_all(), Bytes{'x'});
}

// The stream as it travels, less the option negotiation: IAC doubled and CR NUL still in it.
Bytes without_verbs(const Bytes& wire) {
  Bytes out;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == IAC && i + 1 < wire.size() && wire[i + 1] >= WILL && wire[i + 1] <= DONT) {
      i += 2;
      continue;
    }
    out.push_back(wire[i]);
    if (wire[i] == IAC && i + 1 < wire.size()) out.push_back(wire[++i]);
  }
  return out;
}

TEST(Rfc2217DeviceTest, DataKeepsEveryByteBothWays) {
  struct Case {
    const char* server;
    Bytes greeting;
    Bytes on_wire;          // for A, FF, CR, B written to THR
    Bytes from_server;      // the server sends this
    Bytes read_by_program;  // and the program reads this
  };
  const Case cases[] = {
      {"binary Telnet", kRfc2217Greeting, {'A', IAC, IAC, '\r', 'B'},
       {'x', IAC, IAC, '\r', 0, 'y', IAC, IAC}, {'x', 0xFF, '\r', 0, 'y', 0xFF}},
      // Outside binary mode a lone carriage return travels as CR NUL.
      {"plain Telnet", kPlainTelnetGreeting, {'A', IAC, IAC, '\r', 0, 'B'},
       {'x', IAC, IAC, '\r', 0, 'y', '\r', '\n'}, {'x', 0xFF, '\r', 'y', '\r', '\n'}},
      // A server that never speaks Telnet gets and gives the bytes as they are.
      {"raw TCP", {}, {'A', 0xFF, '\r', 'B'}, {'x', 0xFF, 0xFF, '\r', 0}, {'x', 0xFF, 0xFF, '\r', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    RemotePort port;
    port.open(c.greeting, {1000, 100});
    const Bytes offers = port.server.received();
    port.write_all({'A', 0xFF, '\r', 'B'});
    const Bytes wire = port.server.received();
    EXPECT_TRUE(hear(wire).commands.empty());
    EXPECT_EQ(c.greeting.empty() ? wire : without_verbs(wire), c.on_wire);
    port.server.send(c.from_server);
    EXPECT_EQ(port.read_all(), c.read_by_program);
    (void)offers;
  }
}

// Notifications and data, in the orders a server may send them, and split at any byte.
TEST(Rfc2217DeviceTest, NotificationsInAnyOrderReachMsrAndLsr) {
  const Bytes modem_on = sb(107, {0x30});  // CTS and DSR on, no change reported
  struct Case {
    const char* what;
    Bytes stream;
    std::uint8_t msr;
    Bytes data;
    std::uint8_t lsr_errors;  // with the last character
  };
  const Case cases[] = {
      // A DCD pulse between two looks: only the server's delta bit shows it.
      {"carrier pulse", modem_on + sb(107, {0xB8}) + sb(107, {0x38}), 0x3B, {}, 0},
      {"a ring that ended", sb(107, {0x40}) + sb(107, {0x04}), 0x04, {}, 0},
      // A value of FF is doubled inside the subnegotiation.
      {"every line at once", sb(107, {0xFF}), 0xFF, {}, 0},
      {"error before its character", modem_on + sb(106, {0x04}) + text("a"), 0x33, text("a"),
       kLsrPe},
      {"error after its character", text("ab") + sb(106, {0x08}) + modem_on, 0x33, text("ab"),
       kLsrFe},
      {"overrun and break", sb(106, {0x12}) + text("z") + modem_on, 0x33, text("z"),
       kLsrOe | kLsrBi},
      {"replies between data", text("a") + sb(101, {0, 0, 0x25, 0x80}) + text("b") +
                                   sb(105, {1}) + modem_on + sb(100, {'s', 'r', 'v'}),
       0x33, text("ab"), 0},
  };
  for (bool split : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (split ? ", a byte at a time" : ""));
      RemotePort port;
      port.open(kRfc2217Greeting);
      port.uart->write(kIirFcr, kFcrEnable);  // a FIFO, so that no character waits for another
      port.uart->read(kMsr);
      if (split) {
        for (std::uint8_t byte : c.stream) {
          port.server.send({byte});
          port.look();
        }
      } else {
        port.server.send(c.stream);
      }
      port.settle();
      // The line status as the program reads it before each character: the errors come with
      // the last one.
      Bytes data;
      std::uint8_t errors = 0;
      for (std::uint8_t lsr = port.uart->read(kLsr); (lsr & kLsrDr) != 0;
           lsr = port.uart->read(kLsr)) {
        if ((lsr & kLineErrorBits) != 0) {
          EXPECT_EQ(data.size() + 1, c.data.size()) << "errors with another character";
          errors |= lsr & kLineErrorBits;
        }
        data.push_back(port.uart->read(kRbrThr));
      }
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(errors, c.lsr_errors);
      EXPECT_EQ(port.uart->read(kMsr), c.msr);
      EXPECT_EQ(port.uart->read(kMsr), c.msr & 0xF0) << "the deltas go once read";
    }
  }
}

TEST(Rfc2217DeviceTest, ALostConnectionIsAnEmptyBusUntilTheServerIsBack) {
  RemotePort port;
  port.open(kRfc2217Greeting);
  port.set_line(0x03, 48);
  port.uart->write(kMcr, kMcrDtr | kMcrOut2);
  port.server.received();

  const std::string address = port.server.address();
  port.server.hang_up();
  port.server.stop_listening();
  port.look();
  for (std::uint16_t offset = 0; offset < 8; ++offset) EXPECT_EQ(port.uart->read(offset), 0xFF);
  EXPECT_EQ(port.notices, std::vector<std::string>{"connection to " + address +
                                                   " lost: the port reads as if no UART were there"});
  port.uart->write(kRbrThr, 'x');  // nothing happens
  port.bench.run_for(3000 * kNanosPerMs);  // tries to connect again, refused
  EXPECT_EQ(port.uart->read(kLsr), 0xFF);
  EXPECT_EQ(port.notices.size(), 1u);

  // The server is back: the register file is there again and the server gets its settings.
  port.server.listen_on(port.server.port());
  port.server.answer_next(kRfc2217Greeting);
  port.bench.run_for(2500 * kNanosPerMs);  // a try or two, a second apart
  ASSERT_TRUE(port.server.answered());
  ASSERT_EQ(port.notices.size(), 2u);
  EXPECT_EQ(port.notices[1], "connection to " + address + " made again");
  port.look();
  EXPECT_EQ(port.uart->read(kLcr), 0x03);
  const Heard heard = hear(port.server.received());
  for (const Bytes& command :
       {Bytes{1, 0, 0, 0x09, 0x60}, Bytes{2, 8}, Bytes{5, 8}, Bytes{5, 12}, Bytes{11, 0xFF}})
    EXPECT_NE(std::find(heard.commands.begin(), heard.commands.end(), command),
              heard.commands.end());
  port.server.send(text("OK"));
  EXPECT_EQ(port.read_all(), text("OK"));
}

TEST(Rfc2217DeviceTest, AServerWithoutTheOptionCarriesDataAndSaysSoOnce) {
  struct Case {
    const char* server;
    Bytes greeting;
    bool echo;
    Rfc2217Device::Control control;
    const char* notice;
  };
  const Case cases[] = {
      {"plain Telnet", kPlainTelnetGreeting, false, Rfc2217Device::Control::kRefused,
       " is plain Telnet"},
      {"raw TCP", {}, false, Rfc2217Device::Control::kRawTcp, " is raw TCP"},
      // A silent server is asked for the option; a device that echoes it is no Telnet server.
      {"raw TCP with an echoing modem", {}, true, Rfc2217Device::Control::kRawTcp, " is raw TCP"},
      {"raw TCP with a device that talks", text("login: "), false,
       Rfc2217Device::Control::kRawTcp, " is raw TCP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    RemotePort port;
    port.open(c.greeting, {1000, 400}, c.echo);
    EXPECT_EQ(port.device->control(), c.control);
    port.set_line(0x03, 12);
    port.uart->write(kMcr, kMcrDtr | kMcrRts);
    port.look();
    port.look();
    EXPECT_EQ(port.notices, std::vector<std::string>{port.server.address() + c.notice +
                                                     ": line settings and modem lines cannot "
                                                     "be reached"});
    EXPECT_TRUE(hear(port.server.received()).commands.empty());
    EXPECT_EQ(port.uart->read(kMsr), 0x00);
    port.server.send(text("OK"));
    const Bytes before = c.control == Rfc2217Device::Control::kRawTcp ? c.greeting : Bytes{};
    EXPECT_EQ(port.read_all(), before + text("OK"));
  }
}

TEST(Rfc2217DeviceTest, OpeningFailsWithWordsForTheUser) {
  std::string error;
  // An address that is not HOST:PORT.
  for (const char* address : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", ":4000", "::1:4000",
                              "127.0.0.1:40x"}) {
    EXPECT_EQ(Rfc2217Device::open(address, &error), nullptr) << address;
    EXPECT_EQ(error, "rfc2217://" + std::string(address) +
                         ": write a remote port as rfc2217://HOST:PORT");
  }

  // Nothing listens there.
  int port = 0;
  {
    FakeServer gone;
    port = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(Rfc2217Device::open(refused, &error), nullptr);
  EXPECT_EQ(error, "rfc2217://" + refused + ": connection refused (nothing listens at that port)");

  // A server whose queue of connections is full never answers.
  FakeServer full;
  std::vector<int> waiting;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(full.port()));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Rfc2217Device::open(full.address(), &error, {300, 100}), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(error, "rfc2217://" + full.address() + ": no answer within 1 s");
  for (int fd : waiting) close(fd);

  // A Telnet server that says why it will not serve and closes.
  FakeServer busy;
  busy.answer_next(Bytes{IAC, WILL, SGA} + text("Port already in use\r\n"));
  std::thread closer([&busy] {
    if (busy.answered()) busy.hang_up();
  });
  EXPECT_EQ(Rfc2217Device::open(busy.address(), &error, {1000, 1000}), nullptr);
  closer.join();
  EXPECT_EQ(error, "rfc2217://" + busy.address() +
                       ": the server closed the connection at once: Port already in use");
}

}  // namespace
