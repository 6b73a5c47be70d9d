/*
 * Turns a machine text into a checked description, a built PC or the list of its host ports; the
 * text is either a preset name or a compact description. Each entry point first replaces a preset
 * name by that preset's description, then hands the text to parse_machine_description.
 * build_machine and machine_host_ports expect text that check_machine accepted, and they drop the
 * parser's message. The preset table also feeds --list-machines.
 */
#include "platform/sim/machine.h"

#include <algorithm>
#include <array>

#include "platform/sim/machine_description.h"

namespace platform::sim {

namespace {

struct Preset {
  std::string_view name;
  std::string_view summary;
  std::string_view description;
};

// Each description is in parse_machine_description's syntax. The summary is only printed by
// print_machine_list, so nothing checks that it matches the description.
constexpr std::array<Preset, 18> kPresets = {{
    {"default",
     "COM1 16550A with a 2400 bit/s modem, COM2 16450 with a loopback plug; an unlisted 8250-B "
     "at 3E8",
     "com1=16550a@3f8:modem,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"modem1200", "as default, but COM1's modem is a 1200 bit/s one",
     "com1=16550a@3f8:modem1200,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"courier", "as default, but COM1's modem is an HST 9600 bit/s one",
     "com1=16550a@3f8:modem-hst,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"v32bis", "as default, but COM1's modem is a V.32bis 14400 bit/s one",
     "com1=16550a@3f8:modem-v32bis,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"noid-modem", "as default, but COM1's modem answers I0 with ERROR",
     "com1=16550a@3f8:modem-noid,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"dead-modem", "as default, but COM1's modem is powered but never answers",
     "com1=16550a@3f8:modem-dead,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"modem-off", "as default, but COM1's modem is switched off",
     "com1=16550a@3f8:modem-off,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"late-modem", "as default, but COM1's modem answers only after the second DTR drop",
     "com1=16550a@3f8:modem-late,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"reject-setup", "as default, but COM1's modem refuses every command line that sets S2",
     "com1=16550a@3f8:modem-reject-s2,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"forced-carrier", "as default, but COM1's modem holds DCD on (the &C0 jumper)",
     "com1=16550a@3f8:modem-forced-dcd,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"noisy-line", "as default, but COM1's modem alters about one data byte in fifty",
     "com1=16550a@3f8:modem-noisy,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"slow-echo", "as default, but COM1's modem returns each data byte 1.5 s late",
     "com1=16550a@3f8:modem-slow-echo,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"bare", "no UART at all, the BIOS table empty", ""},
    {"all-ports", "COM1 16550A, COM2 16450, COM3 16550, COM4 8250-B, all with loopback plugs",
     "com1=16550a@3f8:loopback,com2=16450@2f8:loopback,com3=16550@3e8:loopback,"
     "com4=8250b@2e8:loopback"},
    {"masked-irq", "as default, but the 8259 never unmasks IRQ 4",
     "com1=16550a@3f8:modem,com2=16450@2f8:loopback,uart=8250b@3e8:nothing,"
     "irq4-stuck-masked"},
    {"broken-uart", "as default, but COM1's LSR data-ready bit is stuck on and its LCR reads 07",
     "com1=16550a@3f8:modem+lsr-stuck-on=01+lcr-reads=07,com2=16450@2f8:loopback,"
     "uart=8250b@3e8:nothing"},
    {"dead-interrupt", "as default, but COM1's interrupt never reaches IRQ 4",
     "com1=16550a@3f8:modem+irq-dead,com2=16450@2f8:loopback,uart=8250b@3e8:nothing"},
    {"unplugged", "COM1 16550A and COM2 16450 with nothing on their cables",
     "com1=16550a@3f8:nothing,com2=16450@2f8:nothing"},
}};

const Preset* find_preset(std::string_view name) {
  for (const Preset& preset : kPresets)
    if (preset.name == name) return &preset;
  return nullptr;
}

// A preset's description, or the text itself.
std::string_view expand(std::string_view text) {
  const Preset* preset = find_preset(text);
  return preset != nullptr ? preset->description : text;
}

}  // namespace

bool check_machine(std::string_view text, std::string* error) {
  // Presets are accepted by name alone, which is how "bare", whose description is empty, gets past
  // the emptiness test below.
  if (find_preset(text) != nullptr) return true;
  // Whitespace-only text would parse as a PC with no UARTs; it is refused here so that such a
  // machine is asked for by its preset name.
  if (text.find_first_not_of(" \t") == std::string_view::npos) {
    *error = "the machine description is empty (the machine without UARTs is \"bare\")";
    return false;
  }
  MachineDescription machine;
  if (parse_machine_description(text, &machine, error)) return true;
  // Text with no '=' or ',' is treated as a misspelt preset: for "modem2" the message starts with
  // unknown machine "modem2" and then gives the parser's reason.
  if (text.find_first_of("=,") == std::string_view::npos)
    *error = "unknown machine \"" + std::string(text) + "\": not a preset (see --list-machines); " +
             *error;
  return false;
}

std::unique_ptr<HardwareBackend> build_machine(std::string_view text, Scheduler& scheduler,
                                               const HostPortMaker& make_host_port,
                                               std::string* error) {
  MachineDescription machine;
  std::string ignored;
  // The parser's message is dropped because this text should already have passed check_machine; a
  // failure here gives null and leaves `error` untouched.
  if (!parse_machine_description(expand(text), &machine, &ignored)) return nullptr;
  return build_pc(machine, scheduler, make_host_port, error);
}

std::vector<UartDescription> machine_host_ports(std::string_view text) {
  MachineDescription machine;
  std::string ignored;
  std::vector<UartDescription> ports;
  if (!parse_machine_description(expand(text), &machine, &ignored)) return ports;
  // Only host and rfc2217 ports have a non-empty host, so simulated UARTs are skipped; the order
  // of the text is kept.
  for (const UartDescription& uart : machine.uarts)
    if (!uart.host.empty()) ports.push_back(uart);
  return ports;
}

void print_machine_list(std::FILE* out) {
  std::size_t width = 0;
  // The widest name sets the column so that every summary starts at the same place; %-*.* both
  // pads and bounds the string_views, which have no terminator.
  for (const Preset& preset : kPresets) width = std::max(width, preset.name.size());
  for (const Preset& preset : kPresets)
    std::fprintf(out, "%-*.*s  %.*s\n", static_cast<int>(width),
                 static_cast<int>(preset.name.size()), preset.name.data(),
                 static_cast<int>(preset.summary.size()), preset.summary.data());
}

const char* machine_help() {
  // The pointer stays valid for the whole run, because machine_description_help returns a
  // function-local static string.
  return machine_description_help().c_str();
}

}  // namespace platform::sim
