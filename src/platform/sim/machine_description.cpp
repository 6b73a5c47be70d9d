/*
 * Parses compact machine descriptions into a MachineDescription and builds a SimulatedPc from one.
 * The text is split at commas. Each part is trimmed, lower-cased unless it names a host or rfc2217
 * port, and passed to parse_host_port or parse_part. Both add a UartDescription and refuse a
 * repeated COM number or base address. A Parse carries the current part, so any helper can fail
 * with a message that names it. build_pc fills the BIOS table, adds simulated UARTs with their
 * cable devices, and asks a HostPortMaker for host ports.
 */
#include "platform/sim/machine_description.h"

#include <array>
#include <cctype>
#include <charconv>

#include "platform/sim/device_table.h"

namespace platform::sim {

namespace {

struct ModelName {
  std::string_view name;
  UartModel model;
  std::string_view summary;
};

// Matched exactly against the lower-cased model name; this order is also the order in the help
// text and in error lists.
constexpr std::array<ModelName, 4> kModels = {{
    {"8250b", UartModel::k8250B, "no scratch register, no FIFO"},
    {"16450", UartModel::k16450, "scratch register, no FIFO"},
    {"16550", UartModel::k16550, "FIFO that does not work"},
    {"16550a", UartModel::k16550A, "16-byte FIFOs"},
}};


// parse_uart enforces this floor, so 0f8 is refused even though it is a multiple of 8.
constexpr std::uint16_t kLowestUartBase = 0x100;  // below: the system board's own ports

// Holds the part being read and the caller's error string. fail writes the message and returns
// false, so callers can write return parse.fail(...).
struct Parse {
  std::string part;  // the part being read, for the message
  std::string* error;

  bool fail(std::string_view reason) {
    *error = "bad part \"" + part + "\" in the machine description: " + std::string(reason);
    return false;
  }
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Always returns at least one piece: "" gives {""} and "a," gives {"a", ""}, so empty parts reach
// the caller to be reported.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The whole text must be digits of `base`, with nothing after them. from_chars takes no sign for
// an unsigned value, so "-1" fails, and an overflow fails through `problem`. A leading 0x is
// skipped only for base 16.
bool parse_number(std::string_view text, int base, unsigned max, unsigned* value) {
  if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, *value, base);
  return problem == std::errc{} && stop == end && *value <= max;
}

// "irqN" with N from `lowest` to 7.
bool parse_irq(std::string_view text, int lowest, int* irq) {
  unsigned value = 0;
  // parse_number caps N at 7, the top bit of an eight-bit mask. `lowest` is 2 for a UART's +irqN
  // and 0 for irqN-stuck-masked.
  if (!text.starts_with("irq") || !parse_number(text.substr(3), 10, 7, &value)) return false;
  if (static_cast<int>(value) < lowest) return false;
  *irq = static_cast<int>(value);
  return true;
}

std::string model_names() {
  std::string names;
  for (const ModelName& model : kModels)
    names += (names.empty() ? "" : ", ") + std::string(model.name);
  return names;
}

std::string device_names() {
  std::string names;
  for (const DeviceKind& kind : device_kinds())
    names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}

// An option after '+': the IRQ line or a fault.
bool parse_option(std::string_view option, UartDescription* uart, bool* irq_given, Parse& parse) {
  int irq = 0;
  // Tried first, so "irq5" sets the line; "irq1" fails here and ends up as an unknown option.
  if (parse_irq(option, 2, &irq)) {
    uart->irq = irq;
    *irq_given = true;
    return true;
  }
  if (option == "irq-dead") {
    uart->faults.interrupt_dead = true;
    return true;
  }
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  unsigned value = 0;
  // has_byte needs an '=' followed by a hex value up to FF, so "lsr-stuck-on=1ff" and a missing
  // value both count as no byte.
  const bool has_byte =
      equals != std::string_view::npos && parse_number(option.substr(equals + 1), 16, 0xFF, &value);
  const auto byte = static_cast<std::uint8_t>(value);
  if (name == "lsr-stuck-on" || name == "lsr-stuck-off" || name == "lcr-reads") {
    if (!has_byte)
      return parse.fail(std::string(name) + " takes a hexadecimal byte, as in " +
                        std::string(name) + "=01");
    // Repeats accumulate: lsr-stuck-on=01+lsr-stuck-on=20 gives 21, while a second lcr-reads
    // replaces the first.
    if (name == "lsr-stuck-on") uart->faults.lsr_stuck_on |= byte;
    if (name == "lsr-stuck-off") uart->faults.lsr_stuck_off |= byte;
    if (name == "lcr-reads") {
      uart->faults.lcr_reads_fixed = true;
      uart->faults.lcr_reads = byte;
    }
    return true;
  }
  return parse.fail("unknown option \"+" + std::string(option) +
                    "\" (irqN, irq-dead, lsr-stuck-on=HH, lsr-stuck-off=HH, lcr-reads=HH)");
}

// MODEL@ADDR[:DEVICE][+OPTION...]
bool parse_uart(std::string_view value, UartDescription* uart, Parse& parse) {
  // pieces[0] always exists because split never returns an empty vector; it holds
  // MODEL@ADDR[:DEVICE], and any further pieces are options.
  const std::vector<std::string_view> pieces = split(value, '+');
  const std::string_view head = pieces[0];
  const std::size_t colon = head.find(':');
  const std::string_view placed = head.substr(0, colon);
  const std::size_t at = placed.find('@');
  if (at == std::string_view::npos) return parse.fail("a UART is written MODEL@ADDRESS");
  const std::string_view model = placed.substr(0, at);

  unsigned base = 0;
  // FFF8 is the last multiple of 8 in port space; with the % 8 test and the 100 floor, 3f8 passes
  // while 3f9 and 0f8 fail.
  if (!parse_number(placed.substr(at + 1), 16, 0xFFF8, &base) || base % 8 != 0 ||
      base < kLowestUartBase)
    return parse.fail("the address must be hexadecimal, a multiple of 8, from 100 to fff8");
  uart->base = static_cast<std::uint16_t>(base);

  // none@ADDR only fills a BIOS entry, and build_pc adds no UART for it, so it needs a COM slot
  // and takes no device or options.
  if (model == "none") {
    if (uart->com == 0 || colon != std::string_view::npos || pieces.size() > 1)
      return parse.fail("none@ADDRESS stands alone, after comN= (the BIOS lists an empty address)");
    uart->present = false;
    return true;
  }
  const ModelName* found = nullptr;
  for (const ModelName& candidate : kModels)
    if (candidate.name == model) found = &candidate;
  if (found == nullptr)
    return parse.fail("unknown UART model \"" + std::string(model) + "\" (" + model_names() +
                      ", or none)");
  uart->model = found->model;

  if (colon != std::string_view::npos) {
    const std::string_view device = head.substr(colon + 1);
    // Only the name is checked here; build_pc looks the kind up again to make the device.
    if (find_device_kind(device) == nullptr)
      return parse.fail("unknown device \"" + std::string(device) + "\" (" + device_names() + ")");
    uart->device = std::string(device);
  }

  bool irq_given = false;
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (!parse_option(pieces[i], uart, &irq_given, parse)) return false;
  // Without +irqN the line comes from kStandardPorts by address: 3f8 and 3e8 give 4, 2f8 and 2e8
  // give 3, and any other address must name one.
  if (!irq_given) {
    const StandardPort* standard = nullptr;
    for (const StandardPort& port : kStandardPorts)
      if (port.base == uart->base) standard = &port;
    if (standard == nullptr) return parse.fail("a UART at another address needs +irqN (2 to 7)");
    uart->irq = standard->irq;
  }
  return true;
}

constexpr std::string_view kHostPrefix = "host:";
constexpr std::string_view kRemotePrefix = "rfc2217:";

// comN=host:PATH or comN=rfc2217:HOST:PORT: the host port at COMN's standard address; the path
// and the host keep their case.
bool parse_host_port(std::string_view part, MachineDescription* machine, Parse& parse) {
  const std::size_t equals = part.find('=');
  // The prefix is tested on a lower-cased copy, so "RFC2217:" is recognised; the path below is cut
  // from the original text and keeps its case.
  const bool remote = lower(part.substr(equals + 1)).starts_with(kRemotePrefix);
  unsigned com = 0;
  const std::string slot = lower(part.substr(0, equals));
  if (!slot.starts_with("com") || !parse_number(std::string_view(slot).substr(3), 10, 4, &com) ||
      com < 1)
    return parse.fail(remote ? "a remote port is written comN=rfc2217:HOST:PORT with N from 1 to 4"
                             : "a host port is written comN=host:PATH with N from 1 to 4");
  // The prefix is cut by its length alone; parse_machine_description chose this parser because one
  // of the two prefixes is there.
  const std::string_view path =
      part.substr(equals + 1 + (remote ? kRemotePrefix : kHostPrefix).size());
  if (path.empty())
    return parse.fail(remote ? "rfc2217: needs the HOST:PORT of a serial port server"
                             : "host: needs the path of a serial device");
  UartDescription uart;
  uart.com = static_cast<int>(com);
  // A host port takes COMN's standard address and IRQ: com2=host:... gets 2f8 and IRQ 3 from
  // kStandardPorts[1].
  uart.base = kStandardPorts[com - 1].base;
  uart.irq = kStandardPorts[com - 1].irq;
  uart.host = std::string(path);
  uart.remote = remote;
  // Checked against every earlier part, so com1=host:X after uart=16450@3f8 fails on the address.
  for (const UartDescription& other : machine->uarts) {
    if (other.com == uart.com) return parse.fail("COM" + std::to_string(com) + " is given twice");
    if (other.base == uart.base) return parse.fail("another part uses the same address");
  }
  machine->uarts.push_back(std::move(uart));
  return true;
}

bool parse_part(std::string_view part, MachineDescription* machine, Parse& parse) {
  // This part has no '=', so it is tested before the slot split; irq3-stuck-masked sets bit 3,
  // which gives a mask of 08.
  if (part.ends_with("-stuck-masked")) {
    int irq = 0;
    if (!parse_irq(part.substr(0, part.size() - std::string_view("-stuck-masked").size()), 0, &irq))
      return parse.fail("write irqN-stuck-masked with N from 0 to 7");
    machine->stuck_masked |= static_cast<std::uint8_t>(1u << irq);
    return true;
  }
  const std::size_t equals = part.find('=');
  if (equals == std::string_view::npos)
    return parse.fail("expected comN=..., uart=... or irqN-stuck-masked");
  const std::string_view slot = part.substr(0, equals);
  UartDescription uart;
  unsigned com = 0;
  // A slot such as com5 or com0 fails the range test and falls through to the uart comparison,
  // which reports it.
  if (slot.starts_with("com") && parse_number(slot.substr(3), 10, 4, &com) && com >= 1) {
    for (const UartDescription& other : machine->uarts)
      if (other.com == static_cast<int>(com))
        return parse.fail("COM" + std::to_string(com) + " is given twice");
    uart.com = static_cast<int>(com);
  } else if (slot != "uart") {
    return parse.fail("\"" + std::string(slot) + "\" is neither com1 to com4 nor uart");
  }
  if (!parse_uart(part.substr(equals + 1), &uart, parse)) return false;
  // Address clashes can only be found after parse_uart has set the base; none@ADDR entries count
  // too.
  for (const UartDescription& other : machine->uarts)
    if (other.base == uart.base) return parse.fail("another part uses the same address");
  machine->uarts.push_back(std::move(uart));
  return true;
}

}  // namespace

bool parse_machine_description(std::string_view text, MachineDescription* machine,
                               std::string* error) {
  *machine = MachineDescription{};
  // Whitespace alone means no UARTs and no masked IRQs; check_machine refuses this text, so it
  // arrives here only through the "bare" preset.
  if (trim(text).empty()) return true;  // a PC without serial ports
  for (std::string_view part : split(text, ',')) {
    // Everything is read in lower case but a host port's path or server.
    const std::string_view trimmed = trim(part);
    const std::size_t equals = trimmed.find('=');
    // Lower-cased here only to test for host: or rfc2217:; the part itself is lower-cased below
    // unless it is a host port.
    const std::string value =
        equals != std::string_view::npos ? lower(trimmed.substr(equals + 1)) : std::string();
    const bool host = value.starts_with(kHostPrefix) || value.starts_with(kRemotePrefix);
    Parse parse{host ? std::string(trimmed) : lower(trimmed), error};
    // An empty part, from ",," or a trailing comma, is reported as bad part "".
    if (parse.part.empty()) return parse.fail("an empty part between commas");
    if (host ? !parse_host_port(parse.part, machine, parse)
             : !parse_part(parse.part, machine, parse))
      return false;
  }
  return true;
}

std::unique_ptr<SimulatedPc> build_pc(const MachineDescription& machine, Scheduler& scheduler,
                                      const HostPortMaker& make_host_port, std::string* error) {
  auto pc = std::make_unique<SimulatedPc>(scheduler, machine.stuck_masked);
  for (const UartDescription& uart : machine.uarts) {
    // The BIOS entry is written for every listed part, present or not; for comN=none@ADDR this is
    // all that reaches the PC.
    if (uart.com != 0) pc->write_bios_com(uart.com - 1, uart.base);
    if (!uart.present) continue;
    if (!uart.host.empty()) {
      std::string reason = "host ports are not available here";
      // With no maker, every host port fails with the default reason; a maker that returns null
      // can put its own reason in `reason`.
      std::unique_ptr<BusUart> port = make_host_port ? make_host_port(uart, &reason) : nullptr;
      if (port == nullptr) {
        // The build stops at the first host port that cannot be made, and the partly built pc is
        // released.
        if (error != nullptr) *error = reason;
        return nullptr;
      }
      pc->add_bus_uart(uart.base, uart.irq, std::move(port));
      continue;
    }
    const DeviceKind* kind = find_device_kind(uart.device);
    // An unknown device name is passed on as a null device rather than failing the build.
    pc->add_uart(uart.base, uart.irq, uart.model, uart.faults,
                 kind != nullptr ? kind->make() : nullptr);
  }
  return pc;
}

const std::string& machine_description_help() {
  static const std::string help = [] {
    std::string text =
        "  A preset (--list-machines) or parts separated by commas:\n"
        "    comN=MODEL@ADDR[:DEVICE][+OPTION...]  a UART that the BIOS lists as COMN (1 to 4)\n"
        "    uart=MODEL@ADDR[:DEVICE][+OPTION...]  a UART present but not in the BIOS table\n"
        "    comN=none@ADDR                        the BIOS lists ADDR; no UART answers there\n"
        "    comN=host:PATH                        the host's serial device PATH at COMN's\n"
        "                                          standard address (3f8, 2f8, 3e8, 2e8)\n"
        "    comN=rfc2217:HOST:PORT                the serial port of a console server or\n"
        "                                          ser2net (RFC 2217) at COMN's standard address\n"
        "    irqN-stuck-masked                     the 8259 never unmasks IRQ N (0 to 7)\n"
        "  MODEL:\n";
    auto line = [&text](std::string_view name, std::string_view summary) {
      std::string padded = "    " + std::string(name);
      // Pads the name to 24 columns, or adds a single space when it is longer; "
      // lsr-stuck-off=HH" is 20 characters, so it still lines up.
      padded.resize(std::max<std::size_t>(padded.size() + 1, 24), ' ');
      text += padded + std::string(summary) + "\n";
    };
    for (const ModelName& model : kModels) line(model.name, model.summary);
    text += "  ADDR: hexadecimal, a multiple of 8 from 100 to fff8\n";
    text += "  DEVICE (nothing when left out):\n";
    for (const DeviceKind& kind : device_kinds()) line(kind.name, kind.summary);
    text += "  OPTION:\n";
    line("irqN", "the IRQ line, 2 to 7 (3f8, 3e8: 4; 2f8, 2e8: 3; else needed)");
    line("irq-dead", "the UART's interrupt never reaches its IRQ line");
    line("lsr-stuck-on=HH", "these LSR bits always read 1");
    line("lsr-stuck-off=HH", "these LSR bits always read 0");
    line("lcr-reads=HH", "LCR reads HH after any write");
    text += "  Example: com1=16550a@3f8:loopback,uart=8250b@3e8,irq4-stuck-masked\n";
    return text;
  }();
  return help;
}

}  // namespace platform::sim
