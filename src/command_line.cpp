/*
 * Turns argv into an Options record by driving getopt_long from the kOptions table. parse_options
 * builds getopt_long's long and short option lists from the table, then maps each code it gets
 * back to a row and calls that row's apply function. Arguments that are not options go through
 * take_argument, and check_combinations then refuses or adjusts the finished record.
 * parse_command_line wraps the parse with argv[0] and a closing null in program_arguments.
 * read_command_line prints the informational options and exits, and print_help walks the same
 * table by group.
 */
#include "command_line.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/headless/script.h"
#include "platform/sim/machine.h"
#include "shell/main.h"

#ifndef BW_VERSION
#error "BW_VERSION is set by the build from the project's version"
#endif

namespace {

// usage_error exits with 2 and exit_after_output with 1, matching the exit status table printed by
// print_help.
constexpr int kUsageError = 2;
constexpr int kOutputError = 1;
constexpr char kProgramName[] = "baudwrangler";

// --help lists the options in these groups, in this order.
enum class Group { kPorts, kSimulatedPc, kScript, kProgram };

// Pairs each group with its heading; print_help walks kGroups in order, so this array sets the
// order of the help's sections.
struct GroupTitle {
  Group group;
  const char* title;
};
constexpr GroupTitle kGroups[] = {
    {Group::kPorts, "Serial ports of this machine:"},
    {Group::kSimulatedPc, "The simulated PC (when no DEVICE is given):"},
    {Group::kScript, "Script mode (headless, on a virtual clock):"},
    {Group::kProgram, "The program:"},
};

// What an option does with its value (null when it takes none): false with `error` saying why
// the value cannot be taken.
using Apply = bool (*)(Options& options, const char* value, std::string* error);

// Rows with a null name are never handed to getopt_long and have no apply; they exist only so that
// --help can list the plain arguments.
struct OptionRow {
  const char* name;        // the long name; null for an argument that is not an option (help only)
  int argument;            // no_argument, required_argument or optional_argument
  char short_name;         // 0 for none
  const char* value_name;  // the value in the help; for an argument, its whole label
  Group group;
  const char* help;
  Apply apply;
};

// The simple rows: an option that sets a flag, and one that keeps its value.
template <bool Options::*flag>
bool set(Options& options, const char*, std::string*) {
  options.*flag = true;
  return true;
}
template <std::string Options::*field>
bool store(Options& options, const char* value, std::string*) {
  // Used only by required_argument rows, so `value` is never null here; the text is copied into
  // the string.
  options.*field = value;
  return true;
}

// Refuses empty text, trailing characters and anything outside 1 to 1000: "12x" stops `end` at
// 'x', "0" is below range, and an overflowing number gives LONG_MAX, which is above it.
bool set_sim_speed(Options& options, const char* text, std::string* error) {
  char* end = nullptr;
  const long speed = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || speed < 1 || speed > 1000) {
    *error = std::string("--sim-speed takes a number from 1 to 1000, not ") + text;
    return false;
  }
  options.sim_speed = static_cast<unsigned>(speed);
  return true;
}

bool set_script_file(Options& options, const char* path, std::string* error) {
  // script_mode is set only once the file has been read; the refusal's wording is left to
  // platform::read_script_file.
  if (!platform::read_script_file(path, &options.script, error)) return false;
  options.script_mode = true;
  return true;
}

// One row per option. Adding an option is adding its row here; --help, the manual page and the
// README's option table list it too (tests/check_documentation.sh holds them to it).
constexpr OptionRow kOptions[] = {
    {nullptr, no_argument, 0, "DEVICE...", Group::kPorts,
     "serial ports of this machine (/dev/ttyS0, /dev/ttyUSB0), or rfc2217://HOST:PORT for a "
     "port on a console server or ser2net, as COM1, COM2, ... in order, up to four, instead of "
     "the simulated PC's",
     nullptr},
    {"list-ports", no_argument, 0, nullptr, Group::kPorts,
     "list this machine's serial ports and exit", set<&Options::list_ports>},
    {"raw-ports", no_argument, 0, nullptr, Group::kPorts,
     "the machine's own UARTs through their I/O ports (x86 Linux, as root): those of the BIOS's "
     "COM table and of the kernel, and the standard addresses. The 8259, the interrupt vectors "
     "and the BIOS table stay the simulated PC's: the machine's own are never touched. Each UART "
     "is put back at the end",
     [](Options& o, const char*, std::string*) {
       o.raw.enabled = true;
       return true;
     }},
    {"raw-allow", required_argument, 0, "ADDR[+irqN]", Group::kPorts,
     "with --raw-ports: the UART at ADDR (hexadecimal) too, on IRQ line N of the simulated 8259 "
     "(default 7)",
     [](Options& o, const char* value, std::string* error) {
       // Parsing ADDR[+irqN] is left to add_raw_allow; its false refuses the whole command line.
       return platform::host::add_raw_allow(value, &o.raw, error);
     }},
    {"virtual-modem", optional_argument, 0, "MODEL", Group::kPorts,
     "serve a simulated modem (MODEL: modem when left out) on a new pseudo-terminal, whose path "
     "is printed, until Ctrl-C",
     [](Options& o, const char* model, std::string*) {
       // getopt_long gives an optional value only as "--virtual-modem=MODEL"; "--virtual-modem
       // MODEL" leaves MODEL as a plain argument in ports, which check_combinations moves here.
       if (model != nullptr) o.modem_model = model;
       o.virtual_modem = true;
       return true;
     }},
    {"link", required_argument, 0, "PATH", Group::kPorts,
     "with --virtual-modem: also make PATH a link to it", store<&Options::link>},
    {"machine", required_argument, 0, "NAME", Group::kSimulatedPc,
     "the simulated PC: a preset or a description (below); default when left out",
     [](Options& o, const char* name, std::string*) {
       o.machine = name;
       // Records that --machine was given even when its value equals the default, which
       // check_combinations needs to refuse --machine beside device paths or --raw-ports.
       o.machine_given = true;
       return true;
     }},
    {"list-machines", no_argument, 0, nullptr, Group::kSimulatedPc, "list the presets and exit",
     set<&Options::list_machines>},
    {"sim-speed", required_argument, 0, "N", Group::kSimulatedPc,
     "run the simulated PC's time, and the program's waits with it, N times faster (1 to 1000)",
     set_sim_speed},
    {"keys", required_argument, 0, "'TOKENS'", Group::kScript, "run with these keys",
     [](Options& o, const char* tokens, std::string*) {
       // --keys and --script both fill options.script, so whichever comes later on the command
       // line wins.
       o.script = tokens;
       o.script_mode = true;
       return true;
     }},
    {"script", required_argument, 0, "FILE", Group::kScript, "run with the keys in FILE",
     set_script_file},
    {"attrs", no_argument, 0, nullptr, Group::kScript, "print the attributes with every screen",
     set<&Options::print_attributes>},
    {"svg", required_argument, 0, "DIR", Group::kScript,
     "also draw every printed screen as a picture: DIR/screen-001.svg, DIR/screen-002.svg, ...",
     store<&Options::svg_directory>},
    {nullptr, no_argument, 0, "/B", Group::kProgram,
     "the program's own switch: console output through the video BIOS", nullptr},
    {"help", no_argument, 'h', nullptr, Group::kProgram, "this text, and exit",
     set<&Options::help>},
    {"version", no_argument, 'V', nullptr, Group::kProgram, "the program's version, and exit",
     set<&Options::version>},
    {"verbose", no_argument, 0, nullptr, Group::kProgram,
     "with --version: each module's version as well", set<&Options::verbose>},
};

// getopt_long reports a long option as 256 + its row, a short one as its letter.
constexpr int kFirstLongCode = 256;

// Long codes index kOptions directly (code 257 is row 1, "list-ports"); below 256 the code is a
// letter, and only 'h' and 'V' have rows.
const OptionRow* row_of_code(int code) {
  if (code >= kFirstLongCode) return &kOptions[code - kFirstLongCode];
  for (const OptionRow& row : kOptions)
    if (row.short_name != 0 && row.short_name == code) return &row;
  return nullptr;
}

std::string dashed(const OptionRow& row) {
  return std::string("--") + row.name;
}

// A long option that getopt_long did not take: unknown, or the start of more than one.
std::string unknown_long_option(std::string_view argument) {
  // The name runs from after "--" up to any '='; with no '=' find gives npos and substr stops at
  // the end. "--ver" starts both "version" and "verbose", so it reports "ambiguous option --ver
  // (see --help)".
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  int starts = 0;
  for (const OptionRow& row : kOptions)
    if (row.name != nullptr && std::string_view(row.name).starts_with(name)) ++starts;
  const char* what = starts > 1 ? "ambiguous option " : "unknown option ";
  return what + std::string(argument.substr(0, argument.find('='))) + " (see --help)";
}

// An argument that is not an option: "/B", "/b" or a device path.
bool take_argument(Options& options, char* argument, std::string* error) {
  // An empty word reaches here as a non-option argument and would otherwise become an empty device
  // path.
  if (argument[0] == '\0') {
    *error = "an empty argument is neither an option nor a device (see --help)";
    return false;
  }
  // Only a lone "-" or a word after "--" can start with '-' here, since getopt_long takes every
  // other dash word as an option.
  if (argument[0] == '-') {
    *error = std::string("unknown option ") + argument + " (see --help)";
    return false;
  }
  // Both keep command-line order: "/B" words go to the program, and every other word is a device,
  // in COM1, COM2, ... order.
  if (std::strcmp(argument, "/B") == 0 || std::strcmp(argument, "/b") == 0)
    options.program_arguments.push_back(argument);
  else
    options.ports.push_back(argument);
  return true;
}

// What one option needs of the others.
bool check_combinations(Options& options, std::string* error) {
  // These two checks hold even with --list-ports, which returns before the rest; --virtual-modem
  // also returns early, so --link, --raw-allow and --raw-ports are checked only without it.
  if (options.verbose && !options.version) {
    *error = "--verbose goes with --version";
    return false;
  }
  if (!options.svg_directory.empty() && !options.script_mode) {
    *error = "--svg goes with --keys or --script";
    return false;
  }
  if (options.list_ports) return true;
  if (options.virtual_modem) {
    // The model may also come as the first argument: --virtual-modem modem1200.
    if (options.ports.size() + (options.modem_model.empty() ? 0 : 1) > 1) {
      *error = "--virtual-modem takes one modem name";
      return false;
    }
    if (!options.ports.empty()) options.modem_model = options.ports[0];
    options.ports.clear();
    return true;
  }
  if (!options.link.empty()) {
    *error = "--link goes with --virtual-modem";
    return false;
  }
  if (!options.raw.enabled && !options.raw.allowed.empty()) {
    *error = "--raw-allow goes with --raw-ports";
    return false;
  }
  if (options.raw.enabled && (options.machine_given || !options.ports.empty())) {
    *error = "--raw-ports uses the machine's own UARTs: no --machine, no device paths";
    return false;
  }
  // sim_speed is compared with its default, so an explicit "--sim-speed 1" cannot be told apart
  // and passes with --raw-ports.
  if (options.raw.enabled && options.sim_speed != 1) {
    *error = "--sim-speed is for the simulated PC, not --raw-ports";
    return false;
  }
  if (!options.ports.empty() && options.machine_given) {
    *error = "give the ports either as arguments or in --machine, not both";
    return false;
  }
  return true;
}

bool parse_options(int argc, char** argv, Options& options, std::string* error) {
  std::vector<option> long_options;
  // '-': arguments come back in their place as code 1; ':': a missing value is reported as ':'.
  std::string short_options = "-:";
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (row.name == nullptr) continue;
    // i also counts rows skipped for a null name, so code minus 256 is always the row's own index
    // in kOptions.
    long_options.push_back({row.name, row.argument, nullptr, kFirstLongCode + static_cast<int>(i)});
    if (row.short_name != 0) short_options += row.short_name;
  }
  // getopt_long needs an all-zero entry to find the end of the list.
  long_options.push_back({});

  // getopt_long may reorder what it is given: it works on a copy of the pointers.
  std::vector<char*> arguments(argv, argv + argc);
  // getopt_long expects argv[argc] to be null, as in the process's own argv.
  arguments.push_back(nullptr);
  // glibc takes optind 0 as a full reset of getopt's internal state, which optind 1 alone would
  // not give.
  optind = 0;  // a fresh start, also for a second command line in the same process
  // Keeps getopt_long silent, so every refusal is worded here and returned through `error`.
  opterr = 0;
  for (;;) {
    const int code =
        getopt_long(argc, arguments.data(), short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) break;
    // With '-' first in the short options, each non-option word comes back as code 1 with the word
    // in optarg.
    if (code == 1) {
      if (!take_argument(options, optarg, error)) return false;
      continue;
    }
    // No short option here takes a value, so only a long option can be missing one, and optopt
    // holds its code.
    if (code == ':') {
      *error = dashed(*row_of_code(optopt)) + " needs a value";
      return false;
    }
    // Three cases: optopt of 256 or more means "--help=x" on an option that takes no value; a
    // letter means an unknown "-x"; 0 means an unknown or ambiguous long option, whose word is the
    // last one consumed.
    if (code == '?') {
      if (optopt >= kFirstLongCode)
        *error = dashed(*row_of_code(optopt)) + " takes no value";
      else if (optopt != 0)
        *error = std::string("unknown option -") + static_cast<char>(optopt) + " (see --help)";
      else
        *error = unknown_long_option(arguments[optind - 1]);
      return false;
    }
    // Every code that reaches here is a named row, and each named row has an apply function.
    if (!row_of_code(code)->apply(options, optarg, error)) return false;
  }
  // Everything after "--" is an argument.
  for (int i = optind; i < argc; ++i)
    if (!take_argument(options, arguments[i], error)) return false;
  // The combination checks run only after every word has been taken, so the order on the command
  // line does not matter.
  return check_combinations(options, error);
}

// The text from column `indent`, its words wrapped before column 80.
void print_wrapped(std::FILE* out, int column, int indent, std::string_view text) {
  // A word that would end past column 79 moves to a new line at `indent`. At column 75, "port"
  // gives 75 + 1 + 4 = 80 and wraps. The first word of each line is always written whole, however
  // long.
  constexpr int kWidth = 79;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    if (column > indent && column + 1 + static_cast<int>(word.size()) > kWidth) {
      std::fprintf(out, "\n%*s", indent, "");
      column = indent;
    } else if (column > indent) {
      std::fputc(' ', out);
      ++column;
    }
    std::fwrite(word.data(), 1, word.size(), out);
    column += static_cast<int>(word.size());
    // Words are split at single spaces, so two spaces in a row make an empty word, which prints as
    // one extra space.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  std::fputc('\n', out);
}

// The labels come out as "-h, --help", "--raw-allow ADDR[+irqN]" and "--virtual-modem [MODEL]";
// rows without a name print value_name as it stands, such as "DEVICE...".
std::string help_label(const OptionRow& row) {
  if (row.name == nullptr) return row.value_name;
  std::string label;
  if (row.short_name != 0) label = std::string("-") + row.short_name + ", ";
  label += dashed(row);
  if (row.argument == required_argument) label += std::string(" ") + row.value_name;
  if (row.argument == optional_argument) label += std::string(" [") + row.value_name + "]";
  return label;
}

// Ends the process after printing to standard output: 0, or 1 when the text did not get out.
[[noreturn]] void exit_after_output() {
  // ferror also catches a write that failed earlier even when this flush succeeds, so a full disk
  // or closed pipe gives exit 1, not 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", kProgramName);
    std::exit(kOutputError);
  }
  std::exit(0);
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  // argv[0] goes first, parse_options appends each "/B" or "/b", and the null pushed afterwards
  // ends the argv-style list, even on a refused command line.
  parsed.options.program_arguments.push_back(argv[0]);
  parse_options(argc, argv, parsed.options, &parsed.error);
  parsed.options.program_arguments.push_back(nullptr);
  return parsed;
}

Options read_command_line(int argc, char** argv) {
  ParsedCommandLine parsed = parse_command_line(argc, argv);
  // usage_error does not return. When several are given, --help comes before --version and
  // --version before --list-machines; --list-ports is left to the caller.
  if (!parsed.error.empty()) usage_error(parsed.error);
  const Options& options = parsed.options;
  if (options.help) {
    print_help(stdout);
    exit_after_output();
  }
  if (options.version) {
    print_version(stdout, options.verbose);
    exit_after_output();
  }
  if (options.list_machines) {
    platform::sim::print_machine_list(stdout);
    exit_after_output();
  }
  return parsed.options;
}

void usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
  std::exit(kUsageError);
}

void print_help(std::FILE* out) {
  // A label starts at column 2. Help text starts at column 27 when the label plus two spaces fits,
  // otherwise on the next line. "--list-machines" ends at column 17 and gets 10 spaces of padding.
  constexpr int kHelpColumn = 27;
  std::fputs(
      "Usage: baudwrangler [OPTION...] [DEVICE...] [/B]\n"
      "       baudwrangler [OPTION...] --keys 'TOKENS' | --script FILE\n"
      "       baudwrangler --virtual-modem [MODEL] [--link PATH]\n"
      "       baudwrangler --list-ports | --list-machines | --help | --version [--verbose]\n"
      "\n"
      "A diagnostic tool for serial ports and Hayes-compatible modems. It runs on a\n"
      "simulated PC unless serial ports of this machine are given. Options take their\n"
      "value as --opt VALUE or --opt=VALUE.\n",
      out);
  for (const GroupTitle& group : kGroups) {
    std::fprintf(out, "\n%s\n", group.title);
    for (const OptionRow& row : kOptions) {
      if (row.group != group.group) continue;
      const std::string label = help_label(row);
      std::fprintf(out, "  %s", label.c_str());
      int column = 2 + static_cast<int>(label.size());
      if (column + 2 > kHelpColumn) {
        std::fputc('\n', out);
        column = 0;
      }
      std::fprintf(out, "%*s", kHelpColumn - column, "");
      // The column passed equals the indent, so the first word is written without a leading space
      // or a wrap.
      print_wrapped(out, kHelpColumn, kHelpColumn, row.help);
    }
  }
  std::fprintf(out,
               "\n"
               "Exit status:\n"
               "  0    End Program, an abort with Control-Break, or an option that prints\n"
               "  1    the serial ports could not be listed, or output could not be written\n"
               "  2    bad command-line input, a device that cannot be opened, or no terminal\n"
               "  4    a script run that stalled\n"
               "  18   the Setup item found no COM port at all\n"
               "  128+N  ended by signal N\n"
               "\n"
               "Machine descriptions:\n%s",
               platform::sim::machine_help());
}

void print_version(std::FILE* out, bool verbose) {
  // BW_VERSION is a string macro from the build; the #error at the top stops compiling without it.
  std::fprintf(out, "%s %s\n", kProgramName, BW_VERSION);
  if (!verbose) return;
  for (const ModuleVersion& module : module_versions())
    std::fprintf(out, "%-28s: %d\n", module.name, module.version());
}
