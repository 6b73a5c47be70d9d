/*
 * Assembles the simulated PC: an I/O bus on which the 8259 and each UART claim their port ranges,
 * a 256-entry vector table preset with BIOS entries for vectors 0x08 to 0x0F, and a four-entry COM
 * base table. Each UART's interrupt-change listener recomputes its whole IRQ line from every port
 * on that line and hands the level to the 8259, so UARTs that share an IRQ combine as an OR.
 * bios_serial_init programs a UART only through bus_.out and bus_.in, the same path that in() and
 * out() use.
 */
#include "platform/sim/pc.h"

#include "platform/sim/uart.h"

namespace platform::sim {

namespace {

// Segment of every preset hardware-interrupt vector; the constructor pairs it with each offset
// below.
constexpr std::uint16_t kBiosSegment = 0xF000;
// The BIOS's entries for the hardware interrupt vectors 0x08 to 0x0F: timer, keyboard, then the
// handler for unexpected interrupts, except the diskette's 0x0E.
constexpr std::array<std::uint16_t, 8> kBiosIrqEntries = {0xFEA5, 0xE987, 0xFF23, 0xFF23,
                                                          0xFF23, 0xFF23, 0xEF57, 0xFF23};
// INT 14h's divisors by the speed bits 7-5: 110, 150, 300, 600, 1200, 2400, 4800, 9600 bit/s.
constexpr std::array<std::uint16_t, 8> kBiosDivisors = {0x417, 0x300, 0x180, 0xC0,
                                                        0x60,  0x30,  0x18,  0x0C};

}  // namespace

SimulatedPc::SimulatedPc(Scheduler& scheduler, std::uint8_t stuck_masked)
    : scheduler_(scheduler), pic_(kPowerOnPicMask, stuck_masked) {
  // The 8259 takes two ports, its command port at kPicBase and its mask port one above it, and
  // claims them before any UART can.
  bus_.claim(kPicBase, 2, pic_);
  // Vector 0x08 + irq takes entry irq; for example IRQ 4 gets vector 0x0C at F000:FF23.
  for (int irq = 0; irq < 8; ++irq)
    vectors_[0x08 + irq] = FarPointer{kBiosIrqEntries[irq], kBiosSegment};
}

bool SimulatedPc::add_uart(std::uint16_t base, int irq, UartModel model, const UartFaults& faults,
                           std::unique_ptr<CableDevice> device) {
  auto uart = std::make_unique<Uart>(model, scheduler_, faults);
  // A typed alias kept before the unique_ptr is moved into the Port, so that uart_at and attach
  // can still reach the Uart.
  Uart& simulated = *uart;
  // When the bus refuses the range, the Port, with the device and the UART, is destroyed inside
  // attach_port and false is returned.
  if (!attach_port(Port{base, irq, std::move(device), std::move(uart), &simulated})) return false;
  // Attaching after registration means the listener is already set, so an interrupt change caused
  // by the device's first status lines reaches the 8259; a null device leaves the cable unplugged.
  if (ports_.back().device != nullptr) simulated.attach(*ports_.back().device);
  return true;
}

bool SimulatedPc::add_bus_uart(std::uint16_t base, int irq, std::unique_ptr<BusUart> uart) {
  // Such a port has no typed alias, so uart_at never returns it and runs_on_events_alone is false
  // while it is present.
  return attach_port(Port{base, irq, nullptr, std::move(uart), nullptr});
}

bool SimulatedPc::attach_port(Port port) {
  if (!bus_.claim(port.base, 8, *port.uart)) return false;
  // The lambda captures the IRQ number and not the Port, so it stays valid when a later push_back
  // moves ports_.
  port.uart->on_interrupt_change([this, irq = port.irq] { update_irq_line(irq); });
  ports_.push_back(std::move(port));
  return true;
}

Uart* SimulatedPc::uart_at(std::uint16_t base) {
  // Returns the first port at base; the result is null both when no port is there and when that
  // port holds a bus UART.
  for (Port& port : ports_)
    if (port.base == base) return port.simulated;
  return nullptr;
}

bool SimulatedPc::look_at_devices(bool woken) {
  bool took = false;
  // The OR assignment does not short-circuit, so every device is looked at even after one reports
  // work.
  for (Port& port : ports_) took |= port.uart->look_at_device(woken);
  return took;
}

bool SimulatedPc::runs_on_events_alone() const {
  // An empty PC also returns true.
  for (const Port& port : ports_)
    if (port.simulated == nullptr) return false;
  return true;
}

const char* SimulatedPc::device_name(std::uint16_t base) const {
  for (const Port& port : ports_)
    if (port.base == base) return port.uart->device_name();
  return nullptr;
}

int SimulatedPc::wake_descriptors(int* descriptors, int capacity) const {
  int count = 0;
  for (const Port& port : ports_) {
    const int fd = port.uart->wake_descriptor();
    // Negative descriptors are skipped, and any beyond capacity are dropped without error, so the
    // count never exceeds capacity.
    if (fd >= 0 && count < capacity) descriptors[count++] = fd;
  }
  return count;
}

// The PC's IRQ line is high while any UART on it drives it.
void SimulatedPc::update_irq_line(int irq) {
  bool level = false;
  for (const Port& port : ports_)
    if (port.irq == irq && port.uart != nullptr && port.uart->interrupt_output()) level = true;
  pic_.set_irq_level(irq, level);
}

FarPointer SimulatedPc::read_vector(int vector) {
  // Out-of-range vectors read as 0000:0000, and writes to them are ignored.
  if (vector < 0 || vector >= static_cast<int>(vectors_.size())) return FarPointer{0, 0};
  return vectors_[vector];
}

void SimulatedPc::write_vector(int vector, FarPointer value) {
  if (vector >= 0 && vector < static_cast<int>(vectors_.size())) vectors_[vector] = value;
}

std::uint16_t SimulatedPc::read_bios_com(int index) {
  // Indices outside 0 to 3 read as 0, which bios_serial_init treats as no port.
  if (index < 0 || index >= static_cast<int>(bios_com_.size())) return 0;
  return bios_com_[index];
}

void SimulatedPc::write_bios_com(int index, std::uint16_t address) {
  if (index >= 0 && index < static_cast<int>(bios_com_.size())) bios_com_[index] = address;
}

// As the PC BIOS's INT 14h function 0 does it, access by access.
void SimulatedPc::bios_serial_init(int index, std::uint8_t parameter) {
  const std::uint16_t base = read_bios_com(index);
  // With an empty COM entry nothing is written or read.
  if (base == 0) return;
  // Bits 7-5 pick the divisor and bits 4-0 the frame: for example, parameter 0xE3 gives index 7,
  // divisor 0x0C and LCR 0x03.
  const std::uint16_t divisor = kBiosDivisors[parameter >> 5];
  auto port = [base](std::uint16_t offset) { return static_cast<std::uint16_t>(base + offset); };
  using namespace uart_reg;
  // DLAB must be set first, so that offsets 0 and 1 reach the divisor latch: the high byte goes
  // through IER's address and the low byte through RBR/THR's.
  bus_.out(port(kLcr), kLcrDlab);
  bus_.out(port(kIer), static_cast<std::uint8_t>(divisor >> 8));
  bus_.out(port(kRbrThr), static_cast<std::uint8_t>(divisor & 0xFF));
  // Writing only the frame bits clears DLAB, so the IER write that follows reaches the real IER.
  bus_.out(port(kLcr), parameter & 0x1F);
  bus_.out(port(kIer), 0x00);  // the BIOS turns the UART's interrupts off
  // On a simulated UART both reads have side effects: reading LSR clears the latched line errors,
  // and reading MSR clears the delta bits.
  bus_.in(port(kLsr));         // the status it returns: LSR, then MSR
  bus_.in(port(kMsr));
}

void SimulatedPc::default_interrupt_handler(int) {
  // OCW2 0x20 goes through the bus like a program's OUT; the 8259 then clears its lowest-numbered
  // in-service bit.
  bus_.out(kPicBase, 0x20);
}

}  // namespace platform::sim
