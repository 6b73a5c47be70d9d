// Baudwrangler's process entry: reads the command line, builds the backends behind the two
// doors (a terminal or the headless script mode; the simulated PC) and hands the rest to the
// program.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/clock_source.h"
#include "platform/console.h"
#include "platform/headless/headless_console.h"
#include "platform/headless/script.h"
#include "platform/host/host_uart.h"
#include "platform/host/os_serial_device.h"
#include "platform/host/port_list.h"
#include "platform/host/raw_ports.h"
#include "platform/host/rfc2217_device.h"
#include "platform/host/virtual_modem.h"
#include "platform/output_check.h"
#include "platform/runtime.h"
#include "platform/sim/machine.h"
#include "platform/term/terminal_console.h"
#include "shell/main.h"

namespace {

// The machine of the device paths and rfc2217://HOST:PORT addresses given as arguments: each a
// host port, COM1 onwards.
std::string machine_of_ports(const std::vector<std::string>& ports) {
  if (ports.size() > 4) usage_error("at most four ports can be given (COM1 to COM4)");
  constexpr std::string_view kRemoteScheme = "rfc2217://";
  std::string machine;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].find(',') != std::string::npos)
      usage_error("a device path with a comma cannot be used: " + ports[i]);
    const bool remote = ports[i].starts_with(kRemoteScheme);
    machine += (i > 0 ? "," : "") + ("com" + std::to_string(i + 1)) +
               (remote ? "=rfc2217:" + ports[i].substr(kRemoteScheme.size()) : "=host:" + ports[i]);
  }
  return machine;
}

// A line from the hardware on row 25, in the colours the row has; the program's window and
// cursor stay as they are.
void show_on_bottom_row(platform::Runtime& runtime, const std::string& text) {
  platform::TextScreen& screen = runtime.screen();
  const std::uint8_t attribute = screen.cell(1, platform::kScreenHeight).attr;
  std::uint8_t cells[platform::kScreenWidth * 2];
  for (int x = 0; x < platform::kScreenWidth; ++x) {
    cells[2 * x] = x < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[x]) : ' ';
    cells[2 * x + 1] = attribute;
  }
  screen.puttext(1, platform::kScreenHeight, platform::kScreenWidth, platform::kScreenHeight,
                 cells);
}

// The machine's own UARTs (--raw-ports), reached before the screen starts so that a refusal is
// a message on the terminal; null without --raw-ports.
std::unique_ptr<platform::host::RawPorts> open_raw_ports(const Options& options) {
  if (!options.raw.enabled) return nullptr;
  std::string error;
  auto ports = platform::host::RawPorts::open(options.raw, stderr, &error);
  if (ports == nullptr) usage_error(error);
  return ports;
}

[[noreturn]] void serve_virtual_modem(const Options& options) {
  platform::host::VirtualModemOptions modem;
  if (!options.modem_model.empty()) modem.model = options.modem_model;
  modem.link = options.link;
  std::string error;
  if (!platform::host::check_virtual_modem(modem, &error)) usage_error(error);
  std::exit(platform::host::run_virtual_modem(modem, stdout));
}

}  // namespace

int main(int argc, char** argv) {
  platform::check_standard_output_at_exit();
  Options options = read_command_line(argc, argv);
  if (options.list_ports) std::exit(platform::host::print_port_list(stdout) ? 0 : 1);
  if (options.virtual_modem) serve_virtual_modem(options);
  if (!options.ports.empty()) options.machine = machine_of_ports(options.ports);

  std::string error;
  if (!platform::sim::check_machine(options.machine, &error)) usage_error(error);
  std::unique_ptr<platform::host::RawPorts> raw_ports = open_raw_ports(options);

  // The host's devices are opened before the screen starts, so that a device that cannot be
  // had is a message on the terminal, not on the program's screen.
  std::vector<std::unique_ptr<platform::host::SerialDevice>> devices;
  for (const platform::sim::UartDescription& port :
       platform::sim::machine_host_ports(options.machine)) {
    std::unique_ptr<platform::host::SerialDevice> device;
    if (port.remote)
      device = platform::host::Rfc2217Device::open(port.host, &error);
    else
      device = platform::host::OsSerialDevice::open(port.host, &error);
    if (device == nullptr) usage_error(error);
    devices.push_back(std::move(device));
  }

  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::ConsoleBackend> console;
  if (options.script_mode) {
    platform::ScriptParse parse = platform::parse_script(options.script);
    if (!parse.error.empty()) usage_error("script: " + parse.error);
    // A real device does not wait for a virtual clock.
    if (devices.empty() && raw_ports == nullptr)
      clock = std::make_unique<platform::VirtualClock>();
    else
      clock = std::make_unique<platform::RealClock>();
    console = std::make_unique<platform::HeadlessConsole>(
        std::move(parse.steps),
        platform::HeadlessConsole::Options{options.print_attributes,
                                           platform::HeadlessConsole::OnEnd::kExitProcess, stdout,
                                           options.svg_directory});
  } else {
    auto real_clock = std::make_unique<platform::RealClock>(options.sim_speed);
    console = platform::open_terminal_console(*real_clock, &error);
    if (!console) usage_error(error);
    clock = std::move(real_clock);
  }

  platform::Runtime runtime(*clock, *console, nullptr);
  auto make_host_port = [&](const platform::sim::UartDescription& port,
                            std::string*) -> std::unique_ptr<platform::sim::BusUart> {
    const std::string name = port.remote ? "rfc2217://" + port.host : port.host;
    for (auto& device : devices) {
      if (device == nullptr || device->name() != name) continue;
      const platform::sim::UartModel model =
          device->uart_model().value_or(platform::sim::UartModel::k16550A);
      return std::make_unique<platform::host::HostUart>(
          std::move(device), runtime.scheduler(), model,
          [&runtime](const std::string& text) { show_on_bottom_row(runtime, text); });
    }
    return nullptr;
  };
  std::unique_ptr<platform::HardwareBackend> machine;
  if (raw_ports != nullptr) {
    runtime.set_hardware(&raw_ports->build_pc(
        runtime.scheduler(),
        [&runtime](const std::string& text) { show_on_bottom_row(runtime, text); }));
  } else {
    machine =
        platform::sim::build_machine(options.machine, runtime.scheduler(), make_host_port, &error);
    if (machine == nullptr) usage_error(error);
    runtime.set_hardware(machine.get());
  }

  const int code = program_main(static_cast<int>(options.program_arguments.size()) - 1,
                                options.program_arguments.data());
  program_exit(code);
}
