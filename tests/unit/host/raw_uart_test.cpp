// The raw UART over a fake port interface whose chip is the simulated 16550A: what reaches the
// ports, and the interrupt that this layer makes of the chip's IIR.
#include "platform/host/raw_uart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "platform/host/port_io.h"
#include "platform/sim/pc.h"
#include "platform/sim/uart.h"
#include "support/headless_run.h"

namespace {

using platform::kNanosPerMs;
using platform::Nanos;
using platform::host::RawUart;
using platform::sim::UartModel;

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint16_t kRbr = kBase, kIer = kBase + 1, kIir = kBase + 2, kLcr = kBase + 3,
                        kMcr = kBase + 4, kLsr = kBase + 5, kScr = kBase + 7;

struct Access {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
};

// The machine's ports as the raw layer sees them: a chip at kBase (or nothing there), every
// access recorded. An access to a port that was never granted would fault on a real machine.
class ChipPorts final : public platform::host::PortIo {
 public:
  ChipPorts(platform::Scheduler& scheduler, bool present)
      : chip(UartModel::k16550A, scheduler), present_(present) {}

  bool grant(std::uint16_t first, int count) override {
    grants.push_back({first, count});
    if (refuse_grants) return false;
    granted_first_ = first;
    granted_count_ = count;
    return true;
  }
  std::uint8_t in(std::uint16_t port) override {
    check_granted(port);
    const std::uint8_t value = present_ ? chip.read(port - kBase) : 0xFF;
    log.push_back({false, port, value});
    return value;
  }
  void out(std::uint16_t port, std::uint8_t value) override {
    check_granted(port);
    log.push_back({true, port, value});
    if (present_) chip.write(port - kBase, value);
  }

  int reads_of(std::uint16_t port) const {
    int count = 0;
    for (const Access& access : log) count += !access.write && access.port == port ? 1 : 0;
    return count;
  }
  // A character arriving at the chip's receiver now.
  void arrive(std::uint8_t byte) { chip.echo_to_uart(byte, chip.line_settings()); }

  platform::sim::Uart chip;
  std::vector<std::pair<std::uint16_t, int>> grants;
  std::vector<Access> log;
  bool refuse_grants = false;

 private:
  void check_granted(std::uint16_t port) const {
    EXPECT_TRUE(port >= granted_first_ && port < granted_first_ + granted_count_)
        << "port " << std::hex << port << " reached without a grant";
  }
  bool present_;
  int granted_first_ = 0;
  int granted_count_ = 0;
};

std::vector<std::uint8_t> handled;

// The program's receive handler: one byte per interrupt, then the end of interrupt.
void one_byte_handler() {
  handled.push_back(inportb(kRbr));
  outportb(0x20, 0x20);
}

class RawUartTest : public ::testing::Test {
 protected:
  explicit RawUartTest(bool present = true, std::string refusal = {})
      : ports(run.runtime().scheduler(), present), pc(run.runtime().scheduler()) {
    auto uart = std::make_unique<RawUart>(
        ports, kBase, run.runtime().scheduler(), "I/O 3F8", [refusal] { return refusal; },
        [this](const std::string& text) { notices.push_back(text); });
    raw = uart.get();
    pc.add_bus_uart(kBase, 4, std::move(uart));
    run.runtime().set_hardware(&pc);
    handled.clear();
  }

  void wait_ms(Nanos ms) { run.runtime().advance_to(run.now() + ms * kNanosPerMs, false); }
  // COM1 as the program opens it: its handler on IRQ 4, received-data interrupt, OUT2.
  void open_port(std::uint8_t ier = 0x01) {
    install_interrupt_handler(0x0C, one_byte_handler);
    outportb(0x21, inportb(0x21) & ~0x10);
    outportb(kLcr, 0x03);
    outportb(kIer, ier);
    outportb(kMcr, 0x0B);
  }

  testing_support::HeadlessRun run;
  ChipPorts ports;
  platform::sim::SimulatedPc pc;
  RawUart* raw = nullptr;
  std::vector<std::string> notices;
};

class AbsentRawUartTest : public RawUartTest {
 protected:
  AbsentRawUartTest() : RawUartTest(false) {}
};

class RefusedRawUartTest : public RawUartTest {
 protected:
  RefusedRawUartTest() : RawUartTest(true, "/dev/ttyS0 (3F8) is open in the kernel's driver") {}
};

// --- what reaches the ports ---

TEST_F(RawUartTest, NothingIsGrantedOrReadUntilTheProgramsFirstAccessThenOnlyTheEightPorts) {
  wait_ms(20);
  EXPECT_TRUE(ports.grants.empty());
  EXPECT_TRUE(ports.log.empty());

  ports.chip.write(3, 0x1B);
  EXPECT_EQ(inportb(kLcr), 0x1B);
  open_port();
  outportb(kScr, 0x5A);
  EXPECT_EQ(inportb(kScr), 0x5A);
  wait_ms(20);
  ASSERT_EQ(ports.grants.size(), 1u);
  EXPECT_EQ(ports.grants[0], (std::pair<std::uint16_t, int>{kBase, 8}));
  for (const Access& access : ports.log) EXPECT_LT(access.port - kBase, 8) << access.port;
  EXPECT_TRUE(notices.empty());
}

TEST_F(RefusedRawUartTest, AChipTheKernelHoldsIsAnEmptyBusAndNeverTouched) {
  open_port();
  outportb(kScr, 0x5A);
  EXPECT_EQ(inportb(kScr), 0xFF);
  EXPECT_EQ(inportb(kLcr), 0xFF);
  wait_ms(20);
  raw->restore();
  EXPECT_TRUE(ports.grants.empty());
  EXPECT_TRUE(ports.log.empty());
  ASSERT_EQ(notices.size(), 1u);  // told once, at the first access
  EXPECT_EQ(notices[0], "/dev/ttyS0 (3F8) is open in the kernel's driver");
}

TEST_F(RawUartTest, AGrantTheKernelRefusesLeavesAnEmptyBusWithANotice) {
  ports.refuse_grants = true;
  EXPECT_EQ(inportb(kLcr), 0xFF);
  outportb(kScr, 0x5A);
  EXPECT_TRUE(ports.log.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The kernel gave no access to the ports at 3F8: left alone");
}

// --- putting the chip back ---

TEST_F(RawUartTest, RestorePutsBackLcrDivisorIerMcrFifoAndScratchAsFound) {
  auto& chip = ports.chip;
  chip.write(3, 0x80);
  chip.write(0, 0x30);
  chip.write(1, 0x00);
  chip.write(3, 0x03);
  chip.write(4, 0x08);
  chip.write(7, 0x5A);
  chip.write(2, 0xC1);  // FIFOs on

  // The program changes all of it, and leaves the chip in loop mode with DLAB set.
  open_port(0x0F);
  outportb(kIir, 0x00);
  outportb(kScr, 0xAF);
  outportb(kMcr, 0x1F);
  outportb(kLcr, 0x80);
  outportb(kRbr, 0x06);
  outportb(kIer, 0x00);
  outportb(kLcr, 0x9B);

  raw->restore();
  EXPECT_EQ(chip.read(3), 0x03);
  EXPECT_EQ(chip.read(1), 0x00);  // IER
  EXPECT_EQ(chip.read(4), 0x08);
  EXPECT_EQ(chip.read(7), 0x5A);
  EXPECT_EQ(chip.read(2) & 0xC0, 0xC0);
  chip.write(3, 0x83);
  EXPECT_EQ(chip.read(0) | chip.read(1) << 8, 0x30);

  const std::size_t accesses = ports.log.size();
  raw->restore();
  EXPECT_EQ(ports.log.size(), accesses);  // once only
}

TEST_F(AbsentRawUartTest, WhereNoChipAnswersNothingIsNotedAndNothingPutBack) {
  EXPECT_EQ(inportb(kLcr), 0xFF);
  outportb(kLcr, 0x03);
  const std::size_t accesses = ports.log.size();
  EXPECT_EQ(accesses, 4u);  // LCR and IIR read at the first access, then the program's two
  raw->restore();
  EXPECT_EQ(ports.log.size(), accesses);
}

// --- the interrupt ---

TEST_F(RawUartTest, EachReceivedByteReachesTheHandlerByItsOwnInterrupt) {
  open_port();
  for (std::uint8_t byte : {'A', 'B', 'C'}) {
    ports.arrive(byte);
    wait_ms(2);
  }
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{'A', 'B', 'C'}));
}

TEST_F(RawUartTest, TheIrqLineIsGatedByOut2AndSilentInLoopMode) {
  open_port();
  outportb(kMcr, 0x03);  // OUT2 off
  ports.arrive('x');
  wait_ms(5);
  EXPECT_TRUE(handled.empty());
  outportb(kMcr, 0x0B);
  wait_ms(2);
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{'x'}));

  outportb(kMcr, 0x1B);
  outportb(kRbr, 'y');  // looped back inside the chip
  wait_ms(5);
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_EQ(inportb(kLsr) & 0x01, 0x01);

  // A request the line shows falls with OUT2, the chip still requesting.
  outportb(kMcr, 0x0B);
  outportb(0x21, inportb(0x21) | 0x10);
  ports.arrive('z');
  wait_ms(2);
  EXPECT_TRUE(raw->interrupt_output());
  outportb(kMcr, 0x03);
  EXPECT_FALSE(raw->interrupt_output());
  EXPECT_EQ(ports.chip.read(2) & 0x0F, 0x04);
}

TEST_F(RawUartTest, IdlePollsOnlyWhileTheReceiveInterruptIsEnabled) {
  struct Case {
    std::uint8_t ier;
    std::uint8_t mcr;
    bool polled;
  };
  const Case cases[] = {
      {0x00, 0x0B, false},  // no interrupt enabled
      {0x02, 0x0B, false},  // only the transmitter's
      {0x01, 0x03, false},  // received data, but OUT2 off: it could not reach the IRQ line
      {0x01, 0x0B, true},
  };
  open_port();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "IER " << int(c.ier) << " MCR " << int(c.mcr));
    outportb(kIer, c.ier);
    outportb(kMcr, c.mcr);
    wait_ms(5);
    const int before = ports.reads_of(kIir);
    const Nanos start = run.now();
    run.runtime().advance_to(start + 100 * kNanosPerMs, false);
    const int looks = ports.reads_of(kIir) - before;
    if (c.polled) {
      EXPECT_GE(looks, 90);
      EXPECT_LE(looks, 110);
    } else {
      EXPECT_EQ(looks, 0);
      EXPECT_FALSE(run.runtime().scheduler().next_event_time().has_value());  // nothing wakes
    }
  }
}

// The line falls only when the chip's request ends: a handler that takes one byte per
// interrupt from a FIFO holding two gets no second edge, as on a PC's edge-triggered 8259.
TEST_F(RawUartTest, TheLineStaysUpWithoutANewEdgeWhileTheChipStillRequests) {
  open_port();
  outportb(kIir, 0x01);  // FIFOs on, trigger level 1
  ports.arrive('1');
  ports.arrive('2');
  wait_ms(5);
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{'1'}));
  EXPECT_EQ(inportb(kRbr), '2');  // the program reads the rest itself: the request ends
  ports.arrive('3');
  wait_ms(5);
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{'1', '3'}));
}

// Looking at the IIR ends a transmitter-empty interrupt in the chip; the program's next IIR
// read must still show it.
TEST_F(RawUartTest, ATransmitterEmptyInterruptThatALookTookReachesTheNextIirRead) {
  open_port(0x02);  // IRQ 4 unmasked, but no handler reads the IIR
  outportb(0x21, inportb(0x21) | 0x10);
  wait_ms(1);
  EXPECT_EQ(ports.chip.read(2), 0x01);  // the look took it from the chip
  EXPECT_EQ(inportb(kIir), 0x02);
  EXPECT_EQ(inportb(kIir), 0x01);
}

TEST_F(RawUartTest, AKeptTransmitterEmptyInterruptWaitsBehindAHigherOneAndEndsWithThr) {
  open_port(0x03);
  outportb(0x21, inportb(0x21) | 0x10);
  wait_ms(1);
  ports.arrive('r');
  EXPECT_EQ(inportb(kIir), 0x04);  // received data first
  EXPECT_EQ(inportb(kRbr), 'r');
  EXPECT_EQ(inportb(kIir), 0x02);
  EXPECT_EQ(inportb(kIir), 0x01);

  // A character in the shift register, the next in THR: no transmitter-empty interrupt until
  // THR empties again, whatever a look took before.
  outportb(kIer, 0x00);
  outportb(kIer, 0x02);  // enabled anew while THR is empty: the chip raises it, a look takes it
  wait_ms(1);
  EXPECT_TRUE(raw->interrupt_output());
  outportb(kRbr, 'w');
  outportb(kRbr, 'v');
  EXPECT_EQ(inportb(kIir), 0x01);
}

TEST_F(RawUartTest, TheIrqLineIsUpWhileAKeptInterruptWaits) {
  open_port(0x02);
  outportb(0x21, inportb(0x21) | 0x10);
  wait_ms(1);
  EXPECT_TRUE(raw->interrupt_output());
  inportb(kIir);
  EXPECT_FALSE(raw->interrupt_output());
}

}  // namespace
