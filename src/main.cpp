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
#include <vector>

#include "platform/clock_source.h"
#include "platform/console.h"
#include "platform/headless/headless_console.h"
#include "platform/headless/script.h"
#include "platform/runtime.h"
#include "platform/sim/machine.h"
#include "platform/term/terminal_console.h"
#include "shell/main.h"

namespace {

constexpr int kUsageError = 2;

struct Options {
  std::string machine = "default";
  std::string script;  // the tokens of --keys or the text of --script
  bool script_mode = false;
  bool print_attributes = false;
  unsigned sim_speed = 1;
  std::vector<char*> program_arguments;
};

void print_help(std::FILE* out) {
  std::fprintf(out,
               "Usage: baudwrangler [options] [/B]\n"
               "\n"
               "A diagnostic tool for serial ports and Hayes-compatible modems. It runs on a\n"
               "simulated PC unless told otherwise.\n"
               "\n"
               "Options:\n"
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
    } else if (argument == "--machine") {
      options.machine = value();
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
    } else {
      options.program_arguments.push_back(argv[i]);
    }
  }
  options.program_arguments.push_back(nullptr);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);

  std::string error;
  if (!platform::sim::check_machine(options.machine, &error)) usage_error(error);

  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::ConsoleBackend> console;
  if (options.script_mode) {
    platform::ScriptParse parse = platform::parse_script(options.script);
    if (!parse.error.empty()) usage_error("script: " + parse.error);
    clock = std::make_unique<platform::VirtualClock>();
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
  std::unique_ptr<platform::HardwareBackend> machine =
      platform::sim::build_machine(options.machine, runtime.scheduler());
  runtime.set_hardware(machine.get());

  const int code = program_main(static_cast<int>(options.program_arguments.size()) - 1,
                                options.program_arguments.data());
  program_exit(code);
}
