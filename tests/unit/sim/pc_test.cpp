// The simulated PC through the hardware door, with the runtime delivering its interrupts.
#include "platform/sim/pc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/hardware.h"
#include "platform/sim/machine.h"
#include "support/headless_run.h"
#include "support/uart_registers.h"

namespace {

using platform::Nanos;
using testing_support::HeadlessRun;
using testing_support::read_divisor;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kBios2400 = 0xA3;   // 2400 bit/s, 8N1
constexpr Nanos k2400Baud8N1 = 4'166'666;  // 10 bits

struct Received {
  std::uint8_t byte;
  Nanos at;
};
std::vector<Received> handled;
Nanos (*clock_now)() = nullptr;

// What the program's receive handler does: take the byte, end the interrupt.
void com1_handler() {
  handled.push_back(Received{inportb(kCom1), clock_now()});
  outportb(0x20, 0x20);
}

class PcTest : public ::testing::Test {
 protected:
  PcTest() {
    machine = platform::sim::build_machine(
        "com1=16550a@3f8:loopback,com2=16450@2f8:loopback,uart=8250b@3e8:nothing",
        run.runtime().scheduler());
    run.runtime().set_hardware(machine.get());
    handled.clear();
    current = this;
    clock_now = [] { return current->run.now(); };
  }

  // COM1 at 2400 bit/s through the BIOS, its received-data interrupt on, OUT2 on.
  void open_com1() {
    bios_serial_init(0, kBios2400);
    outportb(kCom1 + 1, 0x01);
    outportb(kCom1 + 4, 0x0B);
  }
  void unmask_irq4() { outportb(0x21, inportb(0x21) & ~0x10); }
  void wait_until(Nanos time) { run.runtime().advance_to(time, false); }
  std::uint8_t pic_isr() {
    outportb(0x20, 0x0B);
    const std::uint8_t isr = inportb(0x20);
    outportb(0x20, 0x0A);
    return isr;
  }

  static inline PcTest* current = nullptr;
  HeadlessRun run;
  std::unique_ptr<platform::HardwareBackend> machine;
};

TEST_F(PcTest, LoopbackPlugByteArrivesByInterruptAfterOneCharacterTime) {
  install_interrupt_handler(0x0C, com1_handler);
  open_com1();
  unmask_irq4();
  EXPECT_EQ(inportb(kCom1 + 6) & 0xF0, 0xF0);  // the plug: RTS to CTS, DTR to DSR, RI, DCD
  const Nanos sent = run.now();
  outportb(kCom1, 'Q');
  wait_until(sent + k2400Baud8N1 - 1);
  EXPECT_TRUE(handled.empty());
  wait_until(sent + k2400Baud8N1 + 1);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].byte, 'Q');
  EXPECT_EQ(handled[0].at, sent + k2400Baud8N1);
  EXPECT_EQ(pic_isr(), 0x00);
}

TEST_F(PcTest, NoDeliveryWhileMaskedOrWhileTheProcessorsInterruptsAreOff) {
  install_interrupt_handler(0x0C, com1_handler);
  open_com1();
  outportb(kCom1, '1');
  wait_until(run.now() + 3 * k2400Baud8N1);
  EXPECT_TRUE(handled.empty());  // IRQ 4 is masked as the BIOS left it
  unmask_irq4();                 // the request waited in IRR
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].byte, '1');

  disable_interrupts();
  outportb(kCom1, '2');
  wait_until(run.now() + 3 * k2400Baud8N1);
  EXPECT_EQ(handled.size(), 1u);
  enable_interrupts();
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1].byte, '2');
}

TEST_F(PcTest, BiosHandlerEndsAnInterruptThatNoHandlerOfTheProgramTakes) {
  open_com1();
  unmask_irq4();
  outportb(kCom1, 'b');
  wait_until(run.now() + 2 * k2400Baud8N1);
  EXPECT_EQ(pic_isr(), 0x00);  // the BIOS sent the end of interrupt
  // The byte is still unread, so the IRQ line stays high: no new edge, no new request.
  install_interrupt_handler(0x0C, com1_handler);
  wait_until(run.now() + 2 * k2400Baud8N1);
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(inportb(kCom1), 'b');
  outportb(kCom1, 'c');
  wait_until(run.now() + 2 * k2400Baud8N1);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].byte, 'c');
}

TEST_F(PcTest, VectorTableHoldsTheBiosEntriesAndKeepsWhatIsWritten) {
  EXPECT_EQ(read_interrupt_vector(0x08), (FarPointer{0xFEA5, 0xF000}));
  for (int vector : {0x0B, 0x0C, 0x0D, 0x0F})
    EXPECT_EQ(read_interrupt_vector(vector), (FarPointer{0xFF23, 0xF000}));
  write_interrupt_vector(0x0C, FarPointer{0x1234, 0x5678});
  write_interrupt_vector(0x60, FarPointer{0xFFFF, 0x0001});
  EXPECT_EQ(read_interrupt_vector(0x0C), (FarPointer{0x1234, 0x5678}));
  EXPECT_EQ(read_interrupt_vector(0x60), (FarPointer{0xFFFF, 0x0001}));
}

TEST_F(PcTest, PowerOnMaskAndUnclaimedPorts) {
  EXPECT_EQ(inportb(0x21), platform::sim::kPowerOnPicMask);
  outportb(0x2E8 + 7, 0x12);
  EXPECT_EQ(inportb(0x2E8 + 7), 0xFF);
  EXPECT_EQ(inportb(0x2E8 + 3), 0xFF);
}

TEST_F(PcTest, BiosSerialInitialisationProgramsSpeedAndFrameAndReadsTheStatus) {
  const std::uint16_t divisors[] = {0x417, 0x300, 0x180, 0xC0, 0x60, 0x30, 0x18, 0x0C};
  for (int speed = 0; speed < 8; ++speed) {
    SCOPED_TRACE(speed);
    const auto parameter = static_cast<std::uint8_t>((speed << 5) | 0x1F);
    bios_serial_init(0, parameter);
    EXPECT_EQ(inportb(kCom1 + 3), 0x1F);  // DLAB clear, the frame bits as given
    EXPECT_EQ(read_divisor(kCom1), divisors[speed]);
  }

  // The status reads clear LSR's errors and MSR's deltas; the BIOS turns IER off.
  bios_serial_init(0, kBios2400);
  outportb(kCom1 + 1, 0x0F);
  outportb(kCom1 + 4, 0x03);  // DTR and RTS: the plug raises all four status lines
  outportb(kCom1, 'x');
  outportb(kCom1, 'y');
  wait_until(run.now() + 3 * k2400Baud8N1);  // 'y' overran 'x'
  bios_serial_init(0, kBios2400);
  EXPECT_EQ(inportb(kCom1 + 1), 0x00);
  EXPECT_EQ(inportb(kCom1 + 5), 0x61);  // the overrun was read away; 'y' waits
  EXPECT_EQ(inportb(kCom1 + 6), 0xF0);
}

TEST_F(PcTest, BiosSerialInitialisationDoesNothingWithoutATableEntry) {
  outportb(0x3E8 + 3, 0x05);  // the unlisted 8250-B
  for (int index : {2, 3, 4, 5, 6, 7}) bios_serial_init(index, kBios2400);
  EXPECT_EQ(inportb(0x3E8 + 3), 0x05);
  set_bios_com_port_address(2, 0x3E8);
  EXPECT_EQ(bios_com_port_address(2), 0x3E8);
  bios_serial_init(2, kBios2400);
  EXPECT_EQ(inportb(0x3E8 + 3), 0x03);
}

// The registers of COM1 after the program's way of opening it at 9600 bit/s, read as its
// register check reads them: LSR, LCR, MCR, MSR, IIR, IER, then the 8259 mask.
struct OpenedPort {
  std::uint8_t lsr, lcr, mcr, msr, iir, ier, mask;
};

OpenedPort open_and_read_com1() {
  outportb(0x21, inportb(0x21) & ~0x10);
  bios_serial_init(0, 0xE3);
  outportb(kCom1 + 3, inportb(kCom1 + 3) & 0x7F);
  outportb(kCom1 + 1, 0x01);
  inportb(kCom1);
  outportb(0x20, 0x20);
  inportb(kCom1 + 6);
  inportb(kCom1 + 5);
  outportb(kCom1 + 4, inportb(kCom1 + 4) & 0xFE);
  outportb(kCom1 + 4, 0x07);
  outportb(kCom1 + 4, 0x0B);
  OpenedPort port{};
  port.lsr = inportb(kCom1 + 5);
  port.lcr = inportb(kCom1 + 3);
  port.mcr = inportb(kCom1 + 4);
  port.msr = inportb(kCom1 + 6);
  port.iir = inportb(kCom1 + 2);
  outportb(kCom1 + 3, inportb(kCom1 + 3) & 0x7F);
  port.ier = inportb(kCom1 + 1);
  port.mask = inportb(0x21);
  return port;
}

struct DiagnosisCase {
  const char* machine;
  const char* failing;  // the checks that find a deviation
};

TEST(PcDiagnosisTest, EachFaultShowsAsTheDeviationTheRegisterCheckLooksFor) {
  const DiagnosisCase cases[] = {
      {"com1=16550a@3f8:loopback", ""},
      {"masked-irq", "mask"},
      {"broken-uart", "lsr lcr"},
      {"com1=16550a@3f8:nothing", "msr"},
      {"com1=16450@3f8:loopback+lsr-stuck-off=40", "lsr"},
  };
  for (const DiagnosisCase& c : cases) {
    SCOPED_TRACE(c.machine);
    HeadlessRun run;
    std::unique_ptr<platform::HardwareBackend> machine =
        platform::sim::build_machine(c.machine, run.runtime().scheduler());
    run.runtime().set_hardware(machine.get());
    const OpenedPort port = open_and_read_com1();
    std::string failing;
    auto check = [&failing](bool passes, const char* name) {
      if (!passes) failing += (failing.empty() ? "" : " ") + std::string(name);
    };
    check(port.lsr == 0x60, "lsr");
    check(port.lcr == 0x03, "lcr");
    check(port.mcr == 0x0B, "mcr");
    check((port.msr & 0x30) != 0, "msr");
    check(port.iir == 0x01, "iir");
    check(port.ier == 0x01, "ier");
    check((port.mask & 0x10) == 0, "mask");
    EXPECT_EQ(failing, c.failing);
  }
}

}  // namespace
