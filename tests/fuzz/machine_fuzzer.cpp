// Fuzzes the machine descriptions of --machine: any text is checked and built; a machine that
// is built is powered up as the program would find it (the BIOS initialises the listed ports,
// every UART's registers are written and read, DTR rises and falls) so that the UARTs, faults
// and cable devices a description can ask for all run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock_source.h"
#include "platform/scheduler.h"
#include "platform/sim/machine.h"
#include "platform/sim/machine_description.h"

namespace {

using platform::kNanosPerMs;
using platform::Nanos;

void run_until(platform::VirtualClock& clock, platform::Scheduler& scheduler, Nanos time) {
  while (auto next = scheduler.next_event_time()) {
    if (*next > time) break;
    clock.wait_until(*next);
    scheduler.run_one_due(*next);
  }
  clock.wait_until(time);
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const bool accepted = platform::sim::check_machine(text, &error);
  require(accepted || !error.empty());  // a refusal says why
  if (!accepted) return 0;

  platform::VirtualClock clock;
  platform::Scheduler scheduler(clock);
  std::string build_error;
  auto machine = platform::sim::build_machine(text, scheduler, {}, &build_error);
  // Without a way to make host ports, only a machine with one cannot be built.
  const bool has_host_port = !platform::sim::machine_host_ports(text).empty();
  require(has_host_port ? machine == nullptr && !build_error.empty() : machine != nullptr);
  if (machine == nullptr) return 0;

  // The UARTs' addresses: a description's own, or for a preset those the BIOS lists.
  std::vector<std::uint16_t> bases;
  platform::sim::MachineDescription description;
  std::string ignored;
  if (platform::sim::parse_machine_description(text, &description, &ignored)) {
    for (const platform::sim::UartDescription& uart : description.uarts) bases.push_back(uart.base);
  } else {
    for (int com = 0; com < 4; ++com)
      if (machine->read_bios_com(com) != 0) bases.push_back(machine->read_bios_com(com));
  }
  auto port = [](std::uint16_t base, int offset) {
    return static_cast<std::uint16_t>(base + offset);
  };

  for (int com = 0; com < 4; ++com) machine->bios_serial_init(com, 0xE3);  // 9600 8N1
  for (std::uint16_t base : bases) {
    machine->out(port(base, 4), 0x0B);  // DTR, RTS, OUT2
    machine->out(port(base, 1), 0x0F);  // every interrupt
    machine->out(port(base, 2), 0xC7);  // FIFOs on and reset, where there are any
    for (char c : std::string_view("AT\r"))
      machine->out(port(base, 0), static_cast<std::uint8_t>(c));
  }
  machine->out(0x21, 0x00);  // unmask every IRQ line
  run_until(clock, scheduler, clock.now() + 500 * kNanosPerMs);
  for (std::uint16_t base : bases) {
    for (int offset = 0; offset < 8; ++offset) machine->in(port(base, offset));
    machine->out(port(base, 4), 0x00);  // DTR drops
  }
  // The BIOS's way with each interrupt that is due: acknowledge, end of interrupt.
  for (int i = 0; i < 16 && machine->acknowledge_interrupt() >= 0; ++i) machine->out(0x20, 0x20);
  run_until(clock, scheduler, clock.now() + 5000 * kNanosPerMs);
  return 0;
}
