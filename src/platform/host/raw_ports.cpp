/*
 * Decides which of the machine's UART addresses get a raw UART on the PC model's bus, and makes
 * sure each chip is put back however the program ends. `open` checks port privilege first. It
 * takes the COM table from the BIOS data area, or builds it from the kernel's ports, then plans
 * the addresses and reports each one the kernel knows. `build_pc` must come after `open`: it makes
 * the model, copies the table into it and attaches one RawUart per planned address. It then points
 * `live_uarts` at the attached chips, which the exit hook and the signal handler walk to restore
 * them.
 */
#include "platform/host/raw_ports.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "platform/sim/machine_description.h"

namespace platform::host {

namespace {

using sim::kStandardPorts;
using sim::StandardPort;
// The IRQ lines of COM1 to COM4, as the program unmasks them.
constexpr std::array<int, 4> kComIrqs = {4, 3, 4, 3};
// Off the standard addresses: the line of the program's port 5, the first one past COM4.
constexpr int kOtherIrq = 7;
// A base needs eight consecutive registers, so the top base is 0xFFF8 (base + 7 still fits in 16
// bits). For example, 0x2E8 passes and 0x2EC fails on the multiple of 8.
constexpr std::uint16_t kLowestBase = 0x100;  // below: the system board's own devices
constexpr std::uint16_t kHighestBase = 0xFFF8;
constexpr off_t kBiosComTable = 0x400;

bool valid_base(unsigned base) {
  return base % 8 == 0 && base >= kLowestBase && base <= kHighestBase;
}

bool parse_hex(std::string_view text, unsigned* value) {
  // "0x2e8" and "2e8" both give 0x2E8. An empty string, "0x" alone, trailing text such as "2e8z",
  // or a value too large for unsigned all give false.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, *value, 16);
  return problem == std::errc{} && stop == end;
}

// The chips the program may have touched, for the ways out that do not pass the destructor.
const std::vector<RawUart*>* live_uarts = nullptr;

void restore_live_uarts() {
  // Called from atexit and from the signal handler. It only walks an existing vector, with no
  // allocation.
  if (live_uarts == nullptr) return;
  for (RawUart* uart : *live_uarts) uart->restore();
}

// A signal that ends the program: the chips go back first, then the signal takes its course.
// In a terminal the console answers the requests to end itself (by exit, which restores too);
// its handler for a fatal error passes the signal on to this one.
void on_ending_signal(int signal_number) {
  restore_live_uarts();
  // Resets the handler to the default and raises again, so the process still ends with the
  // signal's own effect, such as its exit status or a core dump, after the chips are restored.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

void install_restore_on_every_way_out() {
  static bool installed = false;
  // A second RawPorts::open must not register the atexit hook and the handlers again.
  if (installed) return;
  installed = true;
  std::atexit(restore_live_uarts);
  for (int signal_number :
       {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

std::string hex(std::uint16_t value) {
  char text[8];
  // "%X" of a 16-bit value is at most four digits, so eight bytes are enough; 0x3F8 prints as
  // "3F8".
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Row 25's line for a port that the kernel's driver has open, or empty when it is closed.
std::string refusal_of(const std::string& kernel_name, std::uint16_t base) {
  // Asked through the RawUart's refusal callback when the chip is first touched. The driver's
  // users are therefore checked then, not when the plan was made.
  if (!kernel_port_users(kernel_name).any()) return {};
  return "/dev/" + kernel_name + " (" + hex(base) +
         ") is open in the kernel's serial driver: " + "left alone";
}

// The first way to free a port the driver has open: end what holds it.
std::string how_to_close(const PortUsers& users, const std::string& kernel_name) {
  std::string how;
  if (!users.processes.empty()) how = "close the program that uses it";
  // With both a process and a console holding the port, the two ways are joined by a comma.
  if (users.console)
    how +=
        (how.empty() ? "" : ", ") + std::string("start the kernel without console=") + kernel_name;
  return how;
}

}  // namespace

bool add_raw_allow(std::string_view text, RawPortOptions* options, std::string* error) {
  // Without '+', npos makes substr take the whole text as the address.
  const std::size_t plus = text.find('+');
  unsigned base = 0;
  if (!parse_hex(text.substr(0, plus), &base) || !valid_base(base)) {
    *error =
        "--raw-allow takes a hexadecimal address, a multiple of 8 from 100 to fff8 (as in "
        "2e8 or e800+irq5), not \"" +
        std::string(text) + "\"";
    return false;
  }
  // IRQ 0 stands for "not chosen", so irq_of falls back to the address's own line.
  RawAllowed allowed{static_cast<std::uint16_t>(base), 0};
  if (plus != std::string_view::npos) {
    const std::string_view irq = text.substr(plus + 1);
    const char* end = irq.data() + irq.size();
    // "e800+irq5" gives 5. "irq" with no digits leaves irq at 0 and fails the range check. Text
    // shorter than "irq" fails starts_with before the digits are read.
    if (!irq.starts_with("irq") || std::from_chars(irq.data() + 3, end, allowed.irq).ptr != end ||
        allowed.irq < 2 || allowed.irq > 7) {
      *error =
          "--raw-allow ADDR+irqN takes an IRQ line from 2 to 7, not \"" + std::string(irq) + "\"";
      return false;
    }
  }
  options->allowed.push_back(allowed);
  return true;
}

std::optional<ComTable> read_bios_com_table() {
  const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::uint8_t bytes[8];
  // Eight bytes from 0x400: four 16-bit little-endian bases, so the bytes F8 03 give 0x3F8.
  const ssize_t count = pread(fd, bytes, sizeof bytes, kBiosComTable);
  close(fd);
  if (count != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  ComTable table{};
  bool any = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    any = any || table[i] != 0;
  }
  // An all-zero table is treated as unreadable, so the caller falls back to the kernel's list.
  if (!any) return std::nullopt;
  return table;
}

ComTable com_table_of(const std::vector<KernelPort>& kernel) {
  ComTable table{};
  // With fewer than four kernel ports, the remaining entries stay 0.
  for (std::size_t i = 0; i < table.size() && i < kernel.size(); ++i) table[i] = kernel[i].base;
  return table;
}

std::vector<RawPortPlan> plan_raw_ports(const ComTable& table,
                                        const std::vector<KernelPort>& kernel,
                                        const std::vector<RawAllowed>& allowed) {
  // The line is chosen in this order: an IRQ the user gave, then the COM slot the table puts the
  // base in, then a standard port's own line, then IRQ 7. For example, a base in the table's third
  // slot drives IRQ 4.
  auto irq_of = [&](std::uint16_t base) {
    for (const RawAllowed& entry : allowed)
      if (entry.base == base && entry.irq != 0) return entry.irq;
    for (std::size_t i = 0; i < table.size(); ++i)
      if (table[i] == base) return kComIrqs[i];
    for (const StandardPort& standard : kStandardPorts)
      if (standard.base == base) return standard.irq;
    return kOtherIrq;
  };
  std::vector<RawPortPlan> plan;
  auto add = [&](std::uint16_t base) {
    // Zero entries of the table and invalid bases are dropped here. An address seen earlier keeps
    // its first entry, so the sources below are ranked by their order.
    if (!valid_base(base)) return;
    for (const RawPortPlan& planned : plan)
      if (planned.base == base) return;
    const KernelPort* known = kernel_port_at(kernel, base);
    plan.push_back(RawPortPlan{base, irq_of(base), known != nullptr ? known->name : ""});
  };
  for (std::uint16_t base : table) add(base);
  for (const KernelPort& port : kernel) add(port.base);
  for (const StandardPort& standard : kStandardPorts) add(standard.base);
  for (const RawAllowed& entry : allowed) add(entry.base);
  return plan;
}

std::unique_ptr<RawPorts> RawPorts::open(const RawPortOptions& options, std::FILE* notes,
                                         std::string* error) {
  // Access to COM1's standard base serves as the test for privilege, before any port is read.
  if (std::string problem = port_access_problem(kStandardPorts[0].base); !problem.empty()) {
    *error = problem;
    return nullptr;
  }
  std::unique_ptr<RawPorts> ports(new RawPorts);
  const std::vector<KernelPort> kernel = kernel_io_ports();
  if (std::optional<ComTable> bios = read_bios_com_table()) {
    ports->table_ = *bios;
  } else {
    // Without a BIOS table, COM1 to COM4 become the kernel's first four ports, and the note says
    // so.
    ports->table_ = com_table_of(kernel);
    std::fprintf(notes,
                 "baudwrangler: note: the BIOS's COM port table cannot be read from /dev/mem, or "
                 "lists no port; COM1 to COM4 are the kernel's first serial ports\n");
  }
  ports->plan_ = plan_raw_ports(ports->table_, kernel, options.allowed);
  for (const RawPortPlan& port : ports->plan_) {
    // Ports the kernel does not know get no note.
    if (port.kernel_name.empty()) continue;
    const std::string device = "/dev/" + port.kernel_name;
    if (const PortUsers users = kernel_port_users(port.kernel_name); users.any())
      std::fprintf(notes,
                   "baudwrangler: %X is %s, which the kernel's serial driver has open (%s): it "
                   "is left alone. To free it, %s, or take it from the driver with: setserial "
                   "%s uart none\n",
                   port.base, device.c_str(), users.text().c_str(),
                   how_to_close(users, port.kernel_name).c_str(), device.c_str());
    else
      std::fprintf(notes,
                   "baudwrangler: note: %X is %s of the kernel's serial driver, closed now: it is "
                   "used directly and put back as found at the end; leave %s closed meanwhile\n",
                   port.base, device.c_str(), device.c_str());
  }
  // Installed only once everything that can fail has passed; it is a no-op on a later open.
  install_restore_on_every_way_out();
  return ports;
}

RawPorts::~RawPorts() {
  for (RawUart* uart : uarts_) uart->restore();
  // Clears the pointer only if it still points at this object's vector, so a RawPorts destroyed
  // later does not clear another one's.
  if (live_uarts == &uarts_) live_uarts = nullptr;
}

sim::SimulatedPc& RawPorts::build_pc(Scheduler& scheduler, RawUart::Notice notice) {
  // The table is written into the model so that the program reads the same COM bases as the
  // host's.
  pc_ = std::make_unique<sim::SimulatedPc>(scheduler);
  for (std::size_t i = 0; i < table_.size(); ++i)
    pc_->write_bios_com(static_cast<int>(i), table_[i]);
  uarts_.reserve(plan_.size());  // never grows again: a signal handler walks it
  for (const RawPortPlan& port : plan_) {
    RawUart::Refusal refusal;
    std::string name = "I/O " + hex(port.base);
    if (!port.kernel_name.empty()) {
      name = "/dev/" + port.kernel_name;
      // The name and base are captured by value, so the callback does not depend on `plan_`.
      refusal = [kernel_name = port.kernel_name, base = port.base] {
        return refusal_of(kernel_name, base);
      };
    }
    auto uart = std::make_unique<RawUart>(io_, port.base, scheduler, std::move(name),
                                          std::move(refusal), notice);
    RawUart* raw = uart.get();
    // Only chips the bus accepted are listed, and only those are restored at the end.
    if (pc_->add_bus_uart(port.base, port.irq, std::move(uart))) uarts_.push_back(raw);
  }
  // Published only after the vector is complete, so the handler walks no partly filled list.
  live_uarts = &uarts_;
  return *pc_;
}

}  // namespace platform::host
