/*
 * Tests the register file HostUart, which presents a UART (16450 or 16550A) to the emulated
 * program while driving a host serial device. FakeSerialDevice stands in for that device: tests
 * script its input, output room, unsent count, status lines and error counters, and it records
 * every request the register file makes. The fixture builds a new fake before each make(), because
 * HostUart takes ownership of it and reads its lines and counts when constructed. Each test drives
 * the register file through register reads and writes, look_at_device calls and bench time. It
 * then checks the fake's records, the IRQ transitions and the notices.
 */
#include "platform/host/host_uart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "unit/sim/sim_bench.h"

namespace {

using platform::host::ErrorCounts;
using platform::host::HostUart;
using platform::host::SerialDevice;
using platform::sim::ControlLines;
using platform::sim::LineSettings;
using platform::sim::StatusLines;
using platform::sim::UartModel;
using namespace platform::sim::uart_reg;
using sim_test::kNanosPerMs;
using sim_test::Nanos;

// A host serial device that records what the register file asks of it. Its input queue is what
// arrived from the line; `waiting` counts what was written and not sent yet. It can go away as
// an unplugged adapter does, and come back.
class FakeSerialDevice final : public SerialDevice {
 public:
  // Returned as the descriptor while present. Tests compare wake_descriptor() with it to see
  // whether a host wait would include the device.
  static constexpr int kDescriptor = 42;

  const std::string& name() const override { return name_; }
  bool present() const override { return present_; }
  // Every attempt is counted, but the device is present again only once the test sets comes_back,
  // so a test can watch retries fail first.
  bool reopen() override {
    ++reopen_calls;
    if (comes_back) present_ = true;
    return present_;
  }

  // Each setter fails while the device is gone and otherwise records the request, so the vectors
  // hold exactly what reached the device, in order.
  bool apply_line(const LineSettings& settings) override {
    if (!present_) return false;
    lines_applied.push_back(settings);
    return true;
  }
  bool set_outputs(bool dtr, bool rts) override {
    if (!present_) return false;
    outputs.push_back(ControlLines{dtr, rts});
    return true;
  }
  bool set_break(bool on) override {
    if (!present_) return false;
    breaks.push_back(on);
    return true;
  }
  // The request is recorded even when it fails. Without has_driver_loop it returns false and
  // looping stays false, leaving the register file to loop bytes itself.
  bool set_driver_loop(bool on) override {
    if (!present_) return false;
    loop_requests.push_back(on);
    if (!has_driver_loop) return false;
    looping = on;
    return true;
  }

  // Returns -1 while gone, 0 for an empty queue, and otherwise up to capacity bytes from the front
  // of input.
  int read(std::uint8_t* buffer, int capacity) override {
    if (!present_) return -1;
    const int count = std::min(capacity, static_cast<int>(input.size()));
    for (int i = 0; i < count; ++i) {
      buffer[i] = input.front();
      input.pop_front();
    }
    return count;
  }
  // Takes at most room bytes: with room 0 a write returns 0 and the byte is left to the caller,
  // while with room 100 a one-byte write takes 1. Taken bytes loop straight back into input when
  // looping, rather than counting as unsent. A waiting of -1 stays -1.
  int write(const std::uint8_t* data, int count) override {
    if (!present_) return -1;
    const int taken = std::clamp(room, 0, count);
    room -= taken;
    written.insert(written.end(), data, data + taken);
    if (looping)
      input.insert(input.end(), data, data + taken);
    else if (waiting >= 0)
      waiting += taken;
    return taken;
  }
  int output_waiting() override { return present_ ? waiting : -1; }
  // Works even while gone.
  void discard_input() override { input.clear(); }
  std::optional<StatusLines> modem_lines() override { return present_ ? status : std::nullopt; }
  std::optional<ErrorCounts> error_counts() override { return present_ ? counts : std::nullopt; }
  int descriptor() const override { return present_ ? kDescriptor : -1; }

  // Unplugging loses what the device held, so input and the unsent count go. The recorded vectors
  // stay, so a test can clear them itself.
  void vanish() {
    present_ = false;
    input.clear();
    waiting = 0;
  }

  // Scripted by the test.
  bool has_driver_loop = false;
  bool comes_back = false;
  std::deque<std::uint8_t> input;
  int room = 1 << 20;  // how many more bytes the output queue takes
  int waiting = 0;     // bytes in the output queue not sent; -1: the driver cannot tell
  // All lines off by default. nullopt models a device that reports no status lines.
  std::optional<StatusLines> status = StatusLines{};
  // nullopt by default: the device has no error counters unless a test gives it some.
  std::optional<ErrorCounts> counts;

  // Recorded.
  std::vector<LineSettings> lines_applied;
  std::vector<ControlLines> outputs;
  std::vector<bool> breaks;
  std::vector<bool> loop_requests;
  std::vector<std::uint8_t> written;
  int reopen_calls = 0;
  // True only after set_driver_loop(true) succeeds on a device with has_driver_loop.
  bool looping = false;

 private:
  // Notices about the device going and coming back must name it.
  std::string name_ = "/dev/ttyFAKE0";
  bool present_ = true;
};

class HostUartTest : public ::testing::Test {
 protected:
  // Only the device is made here, so each test can script it before calling make().
  void SetUp() override { new_device(); }
  // A fresh device, scripted before make(): the register file reads its lines and counts then.
  void new_device() {
    // Destroys the previous register file together with the device it took over, before the new
    // device is made.
    uart.reset();
    owned_ = std::make_unique<FakeSerialDevice>();
    // The raw pointer stays usable after make() moves owned_ into HostUart, for as long as uart
    // holds it.
    fake = owned_.get();
    notices.clear();
    irq_levels.clear();
  }
  // The device moves into a new register file on the bench scheduler. Every notice text it reports
  // is kept in notices. The model defaults to the 16550A.
  void make(UartModel model = UartModel::k16550A) {
    uart = std::make_unique<HostUart>(std::move(owned_), bench.scheduler, model,
                                      [this](const std::string& text) { notices.push_back(text); });
    // Each interrupt change appends the new output level, so irq_levels is the sequence of IRQ
    // transitions.
    uart->on_interrupt_change([this] { irq_levels.push_back(uart->interrupt_output()); });
  }
  std::uint8_t rd(std::uint16_t offset) { return uart->read(offset); }
  void wr(std::uint16_t offset, std::uint8_t value) { uart->write(offset, value); }
  // The sequence a BIOS uses: DLAB, the two latch halves, then the frame.
  void set_line(std::uint16_t divisor, std::uint8_t lcr) {
    wr(kLcr, kLcrDlab);
    wr(kRbrThr, static_cast<std::uint8_t>(divisor & 0xFF));
    wr(kIer, static_cast<std::uint8_t>(divisor >> 8));
    wr(kLcr, lcr);
  }
  // Bytes reach the device and its descriptor ends a wait, after which the runtime looks.
  bool arrive(const std::string& bytes) {
    fake->input.insert(fake->input.end(), bytes.begin(), bytes.end());
    // Returns what look_at_device reports, which the vanish tests show is false once the device is
    // found gone.
    return uart->look_at_device(true);
  }
  // Everything the receiver holds, read as a polling program does; `lsr_seen` collects LSR.
  std::string drain_receiver(std::uint8_t* lsr_seen = nullptr) {
    std::string text;
    // LSR is read before every data read, and the loop ends at the first LSR without DR.
    for (std::uint8_t lsr = rd(kLsr); (lsr & kLsrDr) != 0; lsr = rd(kLsr)) {
      if (lsr_seen != nullptr) *lsr_seen |= lsr;
      text += static_cast<char>(rd(kRbrThr));
    }
    return text;
  }
  // Comes from the current line settings, so it is meaningful only after set_line.
  Nanos character_time() const { return uart->line_settings().character_time(); }
  std::string written() const { return std::string(fake->written.begin(), fake->written.end()); }

  sim_test::Bench bench;
  std::vector<std::string> notices;
  std::vector<bool> irq_levels;
  std::unique_ptr<FakeSerialDevice> owned_;
  FakeSerialDevice* fake = nullptr;
  std::unique_ptr<HostUart> uart;
};

// The LSR of an empty transmitter with nothing received.
constexpr std::uint8_t kLsrIdle = kLsrThre | kLsrTemt;
constexpr std::uint8_t kIirFifo = 0xC0;  // IIR bits 7-6 while a 16550A's FIFOs are on

// --- the line ---

struct LineCase {
  std::uint16_t divisor;
  std::uint8_t lcr;
  LineSettings expected;
};

TEST_F(HostUartTest, DivisorAndFrameReachTheDeviceOnceDlabIsCleared) {
  // The speed is 115200 divided by the divisor, rounded down in these cases: 12 gives 9600, 384
  // gives 300, and 1047 gives 110.
  const LineCase cases[] = {
      {12, 0x03, {9600, 8, 'N', 1}},  {384, 0x1A, {300, 7, 'E', 1}}, {1, 0x3F, {115200, 8, 'S', 2}},
      {7, 0x0B, {16457, 8, 'O', 1}},  // no standard speed: the device gets 115200 / 7 all the same
      {1047, 0x00, {110, 5, 'N', 1}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.divisor);
    new_device();
    make();
    // While DLAB is set, the RBR/THR and IER offsets hold the two halves of the divisor latch.
    wr(kLcr, kLcrDlab);
    wr(kRbrThr, static_cast<std::uint8_t>(c.divisor & 0xFF));
    wr(kIer, static_cast<std::uint8_t>(c.divisor >> 8));
    EXPECT_TRUE(fake->lines_applied.empty()) << "the line changed while DLAB was set";
    // Reading back through the same offsets returns the latch, not data or interrupt enables.
    EXPECT_EQ(rd(kRbrThr) | (rd(kIer) << 8), c.divisor);
    // Clearing DLAB with the frame is when the line is applied, so there is exactly one
    // apply_line.
    wr(kLcr, c.lcr);
    ASSERT_EQ(fake->lines_applied.size(), 1u);
    EXPECT_EQ(fake->lines_applied[0], c.expected);
    EXPECT_TRUE(fake->written.empty()) << "a latch write went out as data";
  }
}

TEST_F(HostUartTest, BreakBitBreaksTheLineExceptInLoopMode) {
  make();
  set_line(12, 0x03);
  // Only the break bit changes, so only set_break is called.
  wr(kLcr, 0x03 | kLcrBreak);
  EXPECT_EQ(fake->breaks, (std::vector<bool>{true}));
  wr(kLcr, 0x03);
  EXPECT_EQ(fake->breaks, (std::vector<bool>{true, false}));
  EXPECT_EQ(fake->lines_applied.size(), 1u) << "the break bit is no new frame";

  wr(kMcr, kMcrLoop);
  const std::size_t before = fake->breaks.size();
  wr(kLcr, 0x03 | kLcrBreak);
  EXPECT_EQ(fake->breaks.size(), before) << "nothing leaves the port in loop mode";
  wr(kMcr, 0);
  EXPECT_EQ(fake->breaks.back(), true) << "the break the register holds, once the loop ends";
}

// --- the modem control register ---

struct OutputCase {
  std::uint8_t mcr;
  ControlLines device;
};

TEST_F(HostUartTest, DtrAndRtsReachTheDeviceWhileOut1AndOut2StayInTheRegister) {
  make();
  const OutputCase cases[] = {
      {kMcrDtr, {true, false}},
      {kMcrRts, {false, true}},
      {kMcrOut1 | kMcrOut2, {false, false}},
      {kMcrDtr | kMcrRts | kMcrOut1 | kMcrOut2, {true, true}},
      {0, {false, false}},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mcr));
    wr(kMcr, c.mcr);
    ASSERT_FALSE(fake->outputs.empty());
    EXPECT_EQ(fake->outputs.back(), c.device);
    EXPECT_EQ(rd(kMcr), c.mcr);
  }
}

TEST_F(HostUartTest, Out2GatesTheInterruptOutput) {
  make();
  set_line(12, 0x03);
  wr(kIer, kIerRda);
  arrive("x");
  // A pending RDA interrupt shows in IIR even while OUT2 holds the output low.
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_FALSE(uart->interrupt_output());
  wr(kMcr, kMcrOut2);
  EXPECT_TRUE(uart->interrupt_output());
  wr(kMcr, 0);
  EXPECT_FALSE(uart->interrupt_output());
  wr(kMcr, kMcrOut2);
  // Reading RBR clears the source while OUT2 is on, giving the fourth transition.
  EXPECT_EQ(rd(kRbrThr), 'x');
  EXPECT_FALSE(uart->interrupt_output());
  EXPECT_EQ(irq_levels, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HostUartTest, LoopModeSendsNothingAndBringsTransmittedBytesBack) {
  for (const bool driver_has_loop : {false, true}) {
    SCOPED_TRACE(driver_has_loop ? "through the driver's loop" : "looped by the register file");
    new_device();
    fake->has_driver_loop = driver_has_loop;
    fake->status = StatusLines{true, true, true, true};
    // The 16450 has no FIFO, so one looped byte raises RDA at once.
    make(UartModel::k16450);
    set_line(12, 0x03);
    wr(kIer, kIerRda);
    wr(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_EQ(fake->outputs.back(), (ControlLines{true, true}));

    // Entering loop asks the driver once and drives both device outputs inactive, though MCR still
    // has DTR and RTS set.
    wr(kMcr, kMcrLoop | kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_EQ(fake->loop_requests, (std::vector<bool>{true}));
    EXPECT_EQ(fake->outputs.back(), (ControlLines{false, false})) << "outputs inactive";
    // The status inputs follow the outputs, not the device: RI (from OUT1) is off.
    EXPECT_EQ(rd(kMsr) & 0xF0, kMsrCts | kMsrDsr | kMsrDcd);

    wr(kRbrThr, 'Z');
    // The looped byte is found here: from the fake's input when the driver loops, otherwise from
    // the register file's own loop.
    uart->look_at_device(true);
    EXPECT_EQ(rd(kIirFcr), kIirRda);
    EXPECT_FALSE(uart->interrupt_output()) << "the IRQ pin is inactive in loop mode";
    EXPECT_EQ(rd(kRbrThr), 'Z');
    EXPECT_EQ(written(), driver_has_loop ? "Z" : "") << "what the driver was given";

    wr(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_EQ(fake->outputs.back(), (ControlLines{true, true}));
    // The loop is asked off only when the driver had accepted it.
    EXPECT_EQ(fake->loop_requests,
              (driver_has_loop ? std::vector<bool>{true, false} : std::vector<bool>{true}));
    EXPECT_EQ(rd(kMsr) & 0xF0, 0xF0) << "the device's lines again";
  }
}

struct LoopLineCase {
  std::uint8_t output;
  std::uint8_t input;
};

TEST_F(HostUartTest, LoopModeWiresEachOutputToItsStatusInput) {
  fake->status = StatusLines{true, true, true, true};
  make();
  const LoopLineCase cases[] = {
      {kMcrDtr, kMsrDsr}, {kMcrRts, kMsrCts}, {kMcrOut1, kMsrRi}, {kMcrOut2, kMsrDcd}, {0, 0}};
  for (const LoopLineCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    wr(kMcr, kMcrLoop | c.output);
    EXPECT_EQ(rd(kMsr) & 0xF0, c.input);
  }
}

// --- the modem status register ---

struct MsrStep {
  StatusLines lines;  // cts, dsr, ri, dcd
  std::uint8_t msr;
};

TEST_F(HostUartTest, MsrMirrorsTheDeviceLinesWithDeltasSinceTheLastRead) {
  fake->status = StatusLines{false, false, false, true};
  make();
  EXPECT_EQ(rd(kMsr), kMsrDcd) << "the lines found at the start are no change";
  const MsrStep steps[] = {
      {{true, false, false, true}, kMsrCts | kMsrDcts | kMsrDcd},
      {{true, false, false, true}, kMsrCts | kMsrDcd},
      {{true, true, true, true}, kMsrCts | kMsrDsr | kMsrRi | kMsrDcd | kMsrDdsr},
      {{true, true, false, true}, kMsrCts | kMsrDsr | kMsrDcd | kMsrTeri},  // RI's trailing edge
      {{false, false, false, false}, kMsrDcts | kMsrDdsr | kMsrDdcd},
  };
  for (const MsrStep& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.msr));
    fake->status = step.lines;
    EXPECT_EQ(rd(kMsr), step.msr);
  }
}

// Without status lines, MSR reads zero even with outputs set, and repeated reads show no deltas.
TEST_F(HostUartTest, DeviceWithoutStatusLinesReadsAllOff) {
  fake->status = std::nullopt;
  make();
  wr(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(rd(kMsr), 0);
  EXPECT_EQ(rd(kMsr), 0);
}

TEST_F(HostUartTest, ModemStatusInterruptComesFromPollingOnlyWhileEnabled) {
  make();
  wr(kMcr, kMcrOut2);
  wr(kIer, kIerModemStatus);
  fake->status = StatusLines{false, false, false, true};
  // 10 ms is enough for the poll to notice DCD coming on and raise the modem status interrupt.
  bench.run_for(10 * kNanosPerMs);
  EXPECT_TRUE(uart->interrupt_output());
  EXPECT_EQ(rd(kIirFcr), kIirModemStatus);
  // Reading MSR clears the delta and with it the interrupt.
  EXPECT_EQ(rd(kMsr), kMsrDcd | kMsrDdcd);
  EXPECT_FALSE(uart->interrupt_output());

  wr(kIer, 0);
  // With the interrupt disabled, nothing is scheduled, yet the change is still latched for the
  // next MSR read.
  EXPECT_FALSE(bench.scheduler.next_event_time()) << "a quiet port costs no wake-ups";
  fake->status = StatusLines{};
  bench.run_for(100 * kNanosPerMs);
  EXPECT_EQ(irq_levels, (std::vector<bool>{true, false}));
  EXPECT_EQ(rd(kMsr), kMsrDdcd) << "seen when read all the same";
}

// --- the line status register ---

struct QueueCase {
  const char* what;
  int waiting;  // in the device's output queue once the line time has passed
  std::uint8_t lsr;
};

TEST_F(HostUartTest, ThreAndTemtFollowTheLineTimeAndTheDevicesOutputQueue) {
  const QueueCase cases[] = {
      {"the device still holds both", 2, kLsrThre},
      {"the device has sent them", 0, kLsrThre | kLsrTemt},
      {"the device is far behind", 1000, 0},
      {"the driver cannot tell", -1, kLsrThre | kLsrTemt},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.what);
    new_device();
    make();
    set_line(12, 0x03);
    const Nanos start = bench.now();
    const Nanos each = character_time();
    EXPECT_EQ(rd(kLsr), kLsrIdle);
    // 'A' moves straight to the shift register, so THRE stays set. 'B' then fills the holding
    // register and clears it.
    wr(kRbrThr, 'A');
    EXPECT_EQ(rd(kLsr), kLsrThre) << "'A' went on to the shift register";
    wr(kRbrThr, 'B');
    EXPECT_EQ(rd(kLsr), 0);
    // After one character time 'A' is done and 'B' moves on, so THRE returns. TEMT waits for 'B'
    // and for the device.
    bench.run_until(start + each);
    EXPECT_EQ(rd(kLsr), kLsrThre);
    bench.run_until(start + 2 * each);
    // Overrides the count the fake kept from the two writes. 2 leaves TEMT clear, 1000 holds THRE
    // too, and -1 is taken as sent.
    fake->waiting = c.waiting;
    EXPECT_EQ(rd(kLsr), c.lsr);
    EXPECT_EQ(written(), "AB");
  }
}

TEST_F(HostUartTest, ByteTheDeviceCannotTakeYetHoldsThreUntilItGoes) {
  make(UartModel::k16450);
  set_line(12, 0x03);
  wr(kMcr, kMcrOut2);
  wr(kIer, kIerThre);
  // An empty holding register raises THRE as soon as it is enabled.
  EXPECT_EQ(rd(kIirFcr), kIirThre);
  // With no room the byte is never taken, so THRE stays clear and no interrupt comes, even after
  // five character times.
  fake->room = 0;
  wr(kRbrThr, 'C');
  bench.run_for(5 * character_time());
  EXPECT_EQ(rd(kLsr), 0);
  EXPECT_FALSE(uart->interrupt_output());
  // Once room appears, the byte goes out within one character time and THRE rises again.
  fake->room = 100;
  bench.run_for(character_time());
  EXPECT_EQ(written(), "C");
  EXPECT_TRUE(uart->interrupt_output());
  EXPECT_EQ(rd(kIirFcr), kIirThre);
}

struct ErrorCase {
  ErrorCounts more;
  std::uint8_t lsr;
};

TEST_F(HostUartTest, ErrorCountIncreasesShowAsLineErrorsUntilLsrIsRead) {
  const ErrorCase cases[] = {
      {{1, 0, 0, 0}, kLsrOe}, {{0, 1, 0, 0}, kLsrPe},          {{0, 0, 1, 0}, kLsrFe},
      {{0, 0, 0, 1}, kLsrBi}, {{2, 0, 3, 0}, kLsrOe | kLsrFe},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lsr));
    new_device();
    // Counts present at make() are the baseline, so only increases after it set error bits.
    const ErrorCounts at_start{5, 7, 9, 11};  // counted before this program opened the port
    fake->counts = at_start;
    make(UartModel::k16450);
    set_line(12, 0x03);
    wr(kIer, kIerRda | kIerLineStatus);
    wr(kMcr, kMcrOut2);
    arrive("a");
    // Nonzero starting counts alone show no error: the first byte reads clean.
    EXPECT_EQ(rd(kLsr), kLsrDr | kLsrIdle);
    rd(kRbrThr);

    // Adding {2, 0, 3, 0} to the baseline sets OE and FE. Reading LSR once clears them along with
    // the line status interrupt, leaving RDA.
    fake->counts = ErrorCounts{at_start.overrun + c.more.overrun, at_start.parity + c.more.parity,
                               at_start.frame + c.more.frame, at_start.brk + c.more.brk};
    arrive("b");
    EXPECT_EQ(rd(kIirFcr), kIirLineStatus);
    EXPECT_EQ(rd(kLsr), kLsrDr | kLsrIdle | c.lsr);
    EXPECT_EQ(rd(kLsr), kLsrDr | kLsrIdle);
    EXPECT_EQ(rd(kIirFcr), kIirRda);
    EXPECT_EQ(rd(kRbrThr), 'b');
  }
}

// --- the receiver ---

struct TriggerCase {
  std::uint8_t fcr;
  int level;
};

TEST_F(HostUartTest, ReceiveInterruptComesAtTheFifoTriggerLevel) {
  const TriggerCase cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.level);
    new_device();
    make();
    set_line(12, 0x03);
    wr(kIirFcr, c.fcr);
    wr(kIer, kIerRda);
    wr(kMcr, kMcrOut2);
    // One byte short of the trigger: with 0x81 that is seven 'a's, then 'b' makes eight and raises
    // RDA.
    arrive(std::string(static_cast<std::size_t>(c.level - 1), 'a'));
    EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirNone);
    EXPECT_FALSE(uart->interrupt_output());
    arrive("b");
    EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirRda);
    EXPECT_TRUE(uart->interrupt_output());
    EXPECT_EQ(drain_receiver(), std::string(static_cast<std::size_t>(c.level - 1), 'a') + "b");
    EXPECT_FALSE(uart->interrupt_output());
  }
}

struct HoldCase {
  UartModel model;
  std::uint8_t fcr;
};

TEST_F(HostUartTest, BytesBeyondTheFifoWaitAtTheDeviceInsteadOfOverrunning) {
  const HoldCase cases[] = {{UartModel::k16450, 0x00}, {UartModel::k16550A, 0xC1}};
  std::string text;
  // 40 distinct characters, more than either model's receiver holds, so an out-of-order or lost
  // byte would show.
  for (int i = 0; i < 40; ++i) text += static_cast<char>('0' + i);
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fcr));
    new_device();
    make(c.model);
    set_line(12, 0x03);
    wr(kIirFcr, c.fcr);
    EXPECT_TRUE(arrive(text));
    // Bytes that wait for room stay in the device, and the descriptor is withheld so a host wait
    // does not return at once for them.
    EXPECT_EQ(uart->wake_descriptor(), -1) << "a wait must not wake for bytes that wait for room";
    std::uint8_t lsr_seen = 0;
    // Draining pulls the waiting bytes in as room frees, so all 40 arrive in order with no error
    // bits, and the descriptor comes back.
    EXPECT_EQ(drain_receiver(&lsr_seen), text);
    EXPECT_EQ(lsr_seen & kLineErrorBits, 0);
    EXPECT_EQ(uart->wake_descriptor(), FakeSerialDevice::kDescriptor);
  }
}

TEST_F(HostUartTest, CharacterTimeoutAfterFourQuietCharacterTimes) {
  make();
  set_line(12, 0x03);
  wr(kIirFcr, 0xC1);
  wr(kIer, kIerRda);
  wr(kMcr, kMcrOut2);
  const Nanos each = character_time();
  arrive("abc");
  const Nanos start = bench.now();
  // One nanosecond short of four quiet character times gives no time-out yet.
  bench.run_until(start + 4 * each - 1);
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirNone);
  bench.run_until(start + 4 * each);
  EXPECT_TRUE(uart->interrupt_output());
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirTimeout);
  // Reading a byte restarts the quiet period, so another four character times bring the next
  // time-out.
  EXPECT_EQ(rd(kRbrThr), 'a');
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirNone) << "a read ends the time-out";
  bench.run_for(4 * each);
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirTimeout);
  EXPECT_EQ(drain_receiver(), "bc");
  bench.run_for(10 * each);
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirNone) << "no time-out for an empty FIFO";
  EXPECT_FALSE(uart->interrupt_output());
}

TEST_F(HostUartTest, IirReportsSourcesByPriorityAndEachClearsItsOwnWay) {
  fake->counts = ErrorCounts{};
  make(UartModel::k16450);
  set_line(12, 0x03);
  wr(kMcr, kMcrOut2);
  wr(kIer, kIerRda | kIerThre | kIerLineStatus | kIerModemStatus);
  // CTS turning on gives the modem status source.
  fake->status = StatusLines{true, false, false, false};
  bench.run_for(10 * kNanosPerMs);  // the poll sees CTS come on
  fake->counts = ErrorCounts{1, 0, 0, 0};
  arrive("a");
  EXPECT_TRUE(uart->interrupt_output());
  // Line status comes first, then RDA, THRE and modem status. Each is cleared by its own access
  // before the next shows.
  EXPECT_EQ(rd(kIirFcr), kIirLineStatus);
  EXPECT_EQ(rd(kLsr), kLsrDr | kLsrOe | kLsrIdle);
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_EQ(rd(kRbrThr), 'a');
  EXPECT_EQ(rd(kIirFcr), kIirThre);  // this read clears the THRE interrupt
  EXPECT_EQ(rd(kIirFcr), kIirModemStatus);
  EXPECT_EQ(rd(kMsr), kMsrCts | kMsrDcts);
  EXPECT_EQ(rd(kIirFcr), kIirNone);
  EXPECT_FALSE(uart->interrupt_output());
}

// --- a device that goes away ---

enum class Access { kLook, kLsrRead, kIirRead, kThrWrite };

struct FoundGoneCase {
  const char* how;
  Access access;
};

TEST_F(HostUartTest, VanishedDeviceReadsAsNoUartAndIsToldOnce) {
  const FoundGoneCase cases[] = {
      {"a look at an interrupt point", Access::kLook},
      {"an LSR read", Access::kLsrRead},
      {"an IIR read", Access::kIirRead},
      {"a THR write", Access::kThrWrite},
  };
  for (const FoundGoneCase& c : cases) {
    SCOPED_TRACE(c.how);
    new_device();
    make();
    set_line(12, 0x03);
    wr(kIer, kIerRda);
    wr(kMcr, kMcrDtr | kMcrOut2);
    arrive("x");
    ASSERT_TRUE(uart->interrupt_output());
    fake->vanish();
    bench.run_for(kNanosPerMs);
    switch (c.access) {
      case Access::kLook:
        EXPECT_FALSE(uart->look_at_device(true));
        break;
      case Access::kLsrRead:
        // The read that discovers the loss already returns 0xFF, as a bus with no UART does.
        EXPECT_EQ(rd(kLsr), 0xFF) << "the read that finds the device gone";
        break;
      case Access::kIirRead:
        EXPECT_EQ(rd(kIirFcr), 0xFF) << "the read that finds the device gone";
        break;
      case Access::kThrWrite:
        wr(kRbrThr, 'q');
        break;
    }
    EXPECT_FALSE(uart->interrupt_output());
    // Afterwards all eight offsets read 0xFF, writes are dropped, looks fail, no descriptor is
    // offered, and only one notice names the device.
    for (std::uint16_t offset = 0; offset < 8; ++offset) EXPECT_EQ(rd(offset), 0xFF) << offset;
    wr(kRbrThr, 'r');
    EXPECT_FALSE(uart->look_at_device(true));
    EXPECT_EQ(uart->wake_descriptor(), -1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], ::testing::HasSubstr("/dev/ttyFAKE0"));
  }
}

TEST_F(HostUartTest, ReturningDeviceGetsTheSettingsTheRegistersHold) {
  make();
  set_line(48, 0x1A);  // 2400 bit/s, 7E1
  wr(kIirFcr, 0xC1);
  wr(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  wr(kIer, kIerRda);
  wr(kScr, 0x5A);
  arrive("xy");  // below the trigger level: they wait for the time-out
  bench.run_for(10 * character_time());
  ASSERT_EQ(rd(kIirFcr), kIirFifo | kIirTimeout);
  fake->vanish();
  // Cleared so only what the return brings shows.
  fake->lines_applied.clear();
  fake->outputs.clear();
  EXPECT_FALSE(uart->look_at_device(true));
  ASSERT_EQ(notices.size(), 1u);

  // Five seconds of failed reopen attempts apply nothing and add no notice.
  bench.run_for(5000 * kNanosPerMs);
  EXPECT_GE(fake->reopen_calls, 2) << "looked for again as time passes";
  EXPECT_TRUE(fake->lines_applied.empty());
  EXPECT_EQ(notices.size(), 1u);

  fake->comes_back = true;
  bench.run_for(1000 * kNanosPerMs);
  // The return gives a second notice and reapplies the frame and outputs the registers hold. LCR,
  // MCR and the scratch register keep their values.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_THAT(notices[1], ::testing::HasSubstr("/dev/ttyFAKE0"));
  EXPECT_THAT(notices[1], ::testing::HasSubstr("back"));
  EXPECT_EQ(fake->lines_applied, (std::vector<LineSettings>{{2400, 7, 'E', 1}}));
  ASSERT_FALSE(fake->outputs.empty());
  EXPECT_EQ(fake->outputs.back(), (ControlLines{true, true}));
  EXPECT_EQ(rd(kLcr), 0x1A);
  EXPECT_EQ(rd(kMcr), kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(rd(kScr), 0x5A);
  EXPECT_EQ(uart->wake_descriptor(), FakeSerialDevice::kDescriptor);

  // What the FIFO held went with the device: no time-out for it, no phantom character.
  EXPECT_EQ(rd(kIirFcr), kIirFifo | kIirNone);
  EXPECT_EQ(rd(kLsr), kLsrIdle);
  EXPECT_FALSE(uart->interrupt_output());

  // Trigger level 1, so the single byte raises RDA at once.
  wr(kIirFcr, 0x01);  // trigger level 1
  arrive("z");
  EXPECT_TRUE(uart->interrupt_output());
  EXPECT_EQ(rd(kRbrThr), 'z');
}

}  // namespace
