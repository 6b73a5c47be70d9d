// The simulated PC behind the hardware door: the I/O bus with an 8259 at 0x20 and the UARTs,
// the interrupt vector table, the BIOS data area's COM port table and the BIOS serial
// initialisation (INT 14h function 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hardware_backend.h"
#include "platform/scheduler.h"
#include "platform/sim/cable.h"
#include "platform/sim/io_bus.h"
#include "platform/sim/pic.h"
#include "platform/sim/uart.h"

namespace platform::sim {

// The IMR that a PC/AT BIOS leaves: timer, keyboard, cascade and diskette enabled; IRQ 3, 4,
// 5 and 7 (the serial and parallel ports) masked.
inline constexpr std::uint8_t kPowerOnPicMask = 0xB8;
inline constexpr std::uint16_t kPicBase = 0x20;

class SimulatedPc final : public HardwareBackend {
 public:
  // The bits of `stuck_masked` can never be cleared in the 8259's mask register.
  explicit SimulatedPc(Scheduler& scheduler, std::uint8_t stuck_masked = 0);

  // Puts a simulated UART on the bus at `base` (eight ports), its interrupt on IRQ line `irq`,
  // `device` on its cable (null: nothing attached). False when the addresses are taken.
  bool add_uart(std::uint16_t base, int irq, UartModel model, const UartFaults& faults,
                std::unique_ptr<CableDevice> device);
  // Puts any other kind of UART (a host port's register file) on the bus.
  bool add_bus_uart(std::uint16_t base, int irq, std::unique_ptr<BusUart> uart);
  // The simulated UART at `base`, or null.
  Uart* uart_at(std::uint16_t base);
  Pic8259& pic() { return pic_; }

  std::uint8_t in(std::uint16_t port) override { return bus_.in(port); }
  void out(std::uint16_t port, std::uint8_t value) override { bus_.out(port, value); }
  FarPointer read_vector(int vector) override;
  void write_vector(int vector, FarPointer value) override;
  std::uint16_t read_bios_com(int index) override;
  void write_bios_com(int index, std::uint16_t address) override;
  void bios_serial_init(int index, std::uint8_t parameter) override;
  int acknowledge_interrupt() override { return pic_.acknowledge(); }
  // The BIOS's handler for a hardware interrupt: the non-specific end of interrupt.
  void default_interrupt_handler(int vector) override;
  // Every change of the simulated hardware is an event on the scheduler, which wakes the clock;
  // a host port's device is looked at in interrupt points and watched through its descriptor.
  std::uint64_t idle_poll_interval_ns() const override { return ~std::uint64_t{0}; }
  // Only while every UART on the bus is a simulated one.
  bool runs_on_events_alone() const override;
  bool look_at_devices(bool woken) override;
  int wake_descriptors(int* descriptors, int capacity) const override;
  const char* device_name(std::uint16_t base) const override;

 private:
  struct Port {
    std::uint16_t base;
    int irq;
    std::unique_ptr<CableDevice> device;
    std::unique_ptr<BusUart> uart;
    Uart* simulated;  // the same UART when it is a simulated one
  };
  bool attach_port(Port port);

  void update_irq_line(int irq);

  Scheduler& scheduler_;
  IoBus bus_;
  Pic8259 pic_;
  std::vector<Port> ports_;
  std::array<FarPointer, 256> vectors_{};
  std::array<std::uint16_t, 4> bios_com_{};
};

}  // namespace platform::sim
