// Compact descriptions of a simulated PC: which UARTs sit where, which of them the BIOS
// lists, what is on each cable, and the faults. See machine_description_help() for the syntax.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheduler.h"
#include "platform/sim/pc.h"
#include "platform/sim/uart.h"

namespace platform::sim {

// The four standard serial addresses, COM1 to COM4, with the IRQ line a card there is jumpered
// to.
struct StandardPort {
  std::uint16_t base;
  int irq;
};
inline constexpr StandardPort kStandardPorts[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

struct UartDescription {
  int com = 0;          // 1 to 4 when the BIOS table lists the address, 0 when it does not
  bool present = true;  // false: the BIOS lists the address but no UART answers there
  UartModel model = UartModel::k16450;
  std::uint16_t base = 0;
  int irq = 4;
  std::string device = "nothing";
  UartFaults faults;
  // A host port: the device path behind the register file (comN=host:PATH), or with `remote`
  // the HOST:PORT of a serial port on a console server (comN=rfc2217:HOST:PORT); empty for a
  // simulated UART.
  std::string host;
  bool remote = false;
};

struct MachineDescription {
  std::vector<UartDescription> uarts;
  std::uint8_t stuck_masked = 0;  // 8259 mask bits that can never be cleared
};

// Parses a description; on failure returns false and `error` names the bad part.
bool parse_machine_description(std::string_view text, MachineDescription* machine,
                               std::string* error);
// Makes the register file of a host port; null, with `error` saying why, when its device
// cannot be had.
using HostPortMaker =
    std::function<std::unique_ptr<BusUart>(const UartDescription& uart, std::string* error)>;

// Builds the PC that a parsed description describes; host ports are made by `make_host_port`
// (none can be without it). Null, with `error` saying why, when a host port cannot be made.
std::unique_ptr<SimulatedPc> build_pc(const MachineDescription& machine, Scheduler& scheduler,
                                      const HostPortMaker& make_host_port = {},
                                      std::string* error = nullptr);
// The syntax, for --help.
const std::string& machine_description_help();

}  // namespace platform::sim
