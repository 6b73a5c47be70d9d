// Baudwrangler's process entry: reads the command line, builds the backends behind the two
// doors (a terminal or the headless script mode; the simulated PC) and hands the rest to the
// program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock_source.h"
#include "platform/console.h"
#include "platform/headless/headless_console.h"
#include "platform/headless/script.h"
#include "platform/host/host_uart.h"
#include "platform/host/os_serial_device.h"
#include "platform/host/port_list.h"
#include "platform/host/rfc2217_device.h"
#include "platform/host/virtual_modem.h"
#include "platform/runtime.h"
#include "platform/sim/machine.h"
#include "platform/term/terminal_console.h"
#include "shell/main.h"

namespace {

constexpr int kUsageError = 2;

struct Options {
  std::string machine = "default";
  bool machine_given = false;
  std::vector<std::string> ports;  // device paths: COM1, COM2, ... in order
  bool list_ports = false;
  bool virtual_modem = false;
  std::string link;
  std::string script;  // the tokens of --keys or the text of --script
  bool script_mode = false;
  bool print_attributes = false;
  unsigned sim_speed = 1;
  std::vector<char*> program_arguments;
};

void print_help(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: baudwrangler [options] [DEVICE...] [/B]\n"
      "       baudwrangler --virtual-modem [MODEL] [--link PATH]\n"
      "\n"
      "A diagnostic tool for serial ports and Hayes-compatible modems. It runs on a\n"
      "simulated PC unless told otherwise.\n"
      "\n"
      "Options:\n"
      "  DEVICE...           the host's serial ports to test, as COM1, COM2, ... in order\n"
      "                      (device paths such as /dev/ttyUSB0, or rfc2217://HOST:PORT\n"
      "                      for a port on a console server or ser2net)\n"
      "  --list-ports        list the host's serial ports and exit\n"
      "  --virtual-modem [MODEL]  serve a simulated modem (default: modem) on a new\n"
      "                      pseudo-terminal, whose path is printed, until Ctrl-C\n"
      "  --link PATH         with --virtual-modem: also make PATH a link to it\n"
      "  --machine NAME      the simulated PC: a preset or a compact description\n"
      "  --list-machines     list the presets and exit\n"
      "  --sim-speed N       run the simulated PC's time N times faster (1 to 1000)\n"
      "  --keys 'TOKENS'     script mode: run headless with these keys\n"
      "  --script FILE       script mode: run headless with the keys in FILE\n"
      "  --attrs             script mode: print the attributes with every screen\n"
      "  --help              this text\n"
      "  /B                  console output through the video BIOS\n"
      "\n"
      "Machine descriptions:\n%s",
      platform::sim::machine_help());
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "baudwrangler: %s\n", message.c_str());
  std::exit(kUsageError);
}

bool read_file(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *text = contents.str();
  return !in.bad();
}

Options parse_options(int argc, char** argv) {
  Options options;
  options.program_arguments.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      print_help(stdout);
      std::exit(0);
    } else if (argument == "--list-machines") {
      platform::sim::print_machine_list(stdout);
      std::exit(0);
    } else if (argument == "--list-ports") {
      options.list_ports = true;
    } else if (argument == "--virtual-modem") {
      options.virtual_modem = true;
    } else if (argument == "--link") {
      options.link = value();
    } else if (argument == "--machine") {
      options.machine = value();
      options.machine_given = true;
    } else if (argument == "--keys") {
      options.script = value();
      options.script_mode = true;
    } else if (argument == "--script") {
      const char* path = value();
      if (!read_file(path, &options.script))
        usage_error(std::string("cannot read the script file ") + path);
      options.script_mode = true;
    } else if (argument == "--attrs") {
      options.print_attributes = true;
    } else if (argument == "--sim-speed") {
      const char* text = value();
      char* end = nullptr;
      const long speed = std::strtol(text, &end, 10);
      if (*text == '\0' || *end != '\0' || speed < 1 || speed > 1000)
        usage_error(std::string("--sim-speed takes a number from 1 to 1000, not ") + text);
      options.sim_speed = static_cast<unsigned>(speed);
    } else if (argument.starts_with("--")) {
      usage_error("unknown option " + argument + " (see --help)");
    } else if (argument == "/B" || argument == "/b") {
      options.program_arguments.push_back(argv[i]);
    } else {
      options.ports.push_back(argument);
    }
  }
  options.program_arguments.push_back(nullptr);
  return options;
}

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

[[noreturn]] void serve_virtual_modem(const Options& options) {
  if (options.ports.size() > 1) usage_error("--virtual-modem takes one modem name");
  platform::host::VirtualModemOptions modem;
  if (!options.ports.empty()) modem.model = options.ports[0];
  modem.link = options.link;
  std::string error;
  if (!platform::host::check_virtual_modem(modem, &error)) usage_error(error);
  std::exit(platform::host::run_virtual_modem(modem, stdout));
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.list_ports) std::exit(platform::host::print_port_list(stdout) ? 0 : 1);
  if (options.virtual_modem) serve_virtual_modem(options);
  if (!options.link.empty()) usage_error("--link goes with --virtual-modem");
  if (!options.ports.empty()) {
    if (options.machine_given)
      usage_error("give the ports either as arguments or in --machine, not both");
    options.machine = machine_of_ports(options.ports);
  }

  std::string error;
  if (!platform::sim::check_machine(options.machine, &error)) usage_error(error);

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
    if (devices.empty())
      clock = std::make_unique<platform::VirtualClock>();
    else
      clock = std::make_unique<platform::RealClock>();
    console = std::make_unique<platform::HeadlessConsole>(
        std::move(parse.steps),
        platform::HeadlessConsole::Options{options.print_attributes,
                                           platform::HeadlessConsole::OnEnd::kExitProcess, stdout});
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
  std::unique_ptr<platform::HardwareBackend> machine =
      platform::sim::build_machine(options.machine, runtime.scheduler(), make_host_port, &error);
  if (machine == nullptr) usage_error(error);
  runtime.set_hardware(machine.get());

  const int code = program_main(static_cast<int>(options.program_arguments.size()) - 1,
                                options.program_arguments.data());
  program_exit(code);
}
