// --raw-ports: the program on the machine's own UARTs through their I/O registers (x86 Linux,
// root or CAP_SYS_RAWIO). The PC model keeps its 8259, vector table and BIOS table, which the
// program writes; the kernel owns the real ones, and they are never touched. A raw UART sits on
// the model's bus at each address that the BIOS table or the kernel reports, at the four
// standard addresses, and at each address the user allows with --raw-allow; any other address
// is an empty bus. Every chip the program touched is put back on every way out: at exit, and
// on a signal that ends the program.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/kernel_serial.h"
#include "platform/host/raw_uart.h"
#include "platform/host/x86_port_io.h"
#include "platform/scheduler.h"
#include "platform/sim/pc.h"

namespace platform::host {

// An address allowed with --raw-allow, with the IRQ line of the PC model it drives (0: the one
// its address has, IRQ 7 off the standard addresses).
struct RawAllowed {
  std::uint16_t base = 0;
  int irq = 0;
};

struct RawPortOptions {
  bool enabled = false;  // --raw-ports
  std::vector<RawAllowed> allowed;
};

// Reads the value of --raw-allow, ADDR[+irqN]: a hexadecimal base address, a multiple of 8 from
// 100 to fff8, and the IRQ line, 2 to 7. On failure `error` says why.
bool add_raw_allow(std::string_view text, RawPortOptions* options, std::string* error);

// The COM port table: four base addresses, 0 where there is none.
using ComTable = std::array<std::uint16_t, 4>;
// The BIOS's table from its data area at 0x400, through /dev/mem; nothing when the kernel does
// not let it be read, or shows it all zero (a kernel that hides low memory).
std::optional<ComTable> read_bios_com_table();
// The table a BIOS would have made of the kernel's ports: the first four, in order.
ComTable com_table_of(const std::vector<KernelPort>& kernel);

// A raw UART of the machine: where it is, which IRQ line of the model it drives, and the
// kernel's name for it (empty when the kernel has none).
struct RawPortPlan {
  std::uint16_t base = 0;
  int irq = 0;
  std::string kernel_name;
  friend bool operator==(const RawPortPlan&, const RawPortPlan&) = default;
};
// The raw UARTs, each address once: the table's, the kernel's, the standard ones, the allowed
// ones. A port the table lists as COMn drives COMn's IRQ line (4 for COM1 and COM3, 3 for COM2
// and COM4), another standard address its own, any other IRQ 7 unless the user chose one.
std::vector<RawPortPlan> plan_raw_ports(const ComTable& table,
                                        const std::vector<KernelPort>& kernel,
                                        const std::vector<RawAllowed>& allowed);

class RawPorts {
 public:
  // All that comes before the first access: the privilege, the COM table, the kernel's driver.
  // Each port that the driver has open is refused (left alone) and each one it has set up but
  // closed is used; both are told on `notes`. Null, with `error` saying why, when the machine's
  // ports cannot be reached at all.
  static std::unique_ptr<RawPorts> open(const RawPortOptions& options, std::FILE* notes,
                                        std::string* error);
  ~RawPorts();
  RawPorts(const RawPorts&) = delete;
  RawPorts& operator=(const RawPorts&) = delete;

  // The PC model with the raw UARTs on its bus, kept by this object; `notice` gets the lines
  // for row 25.
  sim::SimulatedPc& build_pc(Scheduler& scheduler, RawUart::Notice notice);

  const ComTable& com_table() const { return table_; }
  const std::vector<RawPortPlan>& plan() const { return plan_; }

 private:
  RawPorts() = default;

  X86PortIo io_;
  ComTable table_{};
  std::vector<RawPortPlan> plan_;
  std::unique_ptr<sim::SimulatedPc> pc_;
  std::vector<RawUart*> uarts_;
};

}  // namespace platform::host
