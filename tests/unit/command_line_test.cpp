/*
 * Tests parse_command_line by building an argv from string lists and checking the parsed options
 * or the exact error text. Also tests print_version by capturing its output in a memory stream.
 * The cases cover values given after '=' or as the next argument, abbreviated long options,
 * devices gathered in order, /B switches passed on to the program, options that only print, and
 * each refusal message.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Parses the arguments after the program's name.
ParsedCommandLine parse(std::vector<std::string> arguments) {
  static std::vector<std::string> kept;  // argv points into it after the call
  kept = std::move(arguments);
  // The program name goes first so the parser sees a conventional argv[0], and kept.size() becomes
  // argc.
  kept.insert(kept.begin(), "baudwrangler");
  std::vector<char*> argv;
  for (std::string& argument : kept) argv.push_back(argument.data());
  // argv ends with a null pointer, as a C main's argv does, although argc leaves it out.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(kept.size()), argv.data());
}

std::vector<std::string> program_arguments(const Options& options) {
  std::vector<std::string> texts;
  // A null entry is shown as "(null)" so that a null terminator in program_arguments can be
  // compared as text.
  for (char* argument : options.program_arguments)
    texts.push_back(argument == nullptr ? "(null)" : argument);
  return texts;
}

TEST(CommandLine, ValuesAfterAnEqualsSignOrAsTheNextArgument) {
  // Three spellings: values after '=', values as the next argument, and the prefixes --mach and
  // --sim, which resolve to --machine and --sim-speed.
  for (const auto& arguments : {std::vector<std::string>{"--machine=bare", "--sim-speed=20"},
                                std::vector<std::string>{"--machine", "bare", "--sim-speed", "20"},
                                std::vector<std::string>{"--mach", "bare", "--sim=20"}}) {
    const ParsedCommandLine parsed = parse(arguments);
    ASSERT_EQ(parsed.error, "") << arguments[0];
    EXPECT_EQ(parsed.options.machine, "bare");
    EXPECT_TRUE(parsed.options.machine_given);
    EXPECT_EQ(parsed.options.sim_speed, 20u);
  }
}

TEST(CommandLine, ArgumentsAreDevicesInOrderExceptTheBiosSwitch) {
  // /B and /b are not taken as devices: they go to program_arguments after the program name. After
  // '--', /dev/ttyS1 is still gathered as a device.
  const ParsedCommandLine parsed =
      parse({"/dev/ttyS0", "/B", "--attrs", "/dev/ttyUSB0", "/b", "--", "/dev/ttyS1"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.ports,
            (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS1"}));
  EXPECT_EQ(program_arguments(parsed.options),
            (std::vector<std::string>{"baudwrangler", "/B", "/b", "(null)"}));
  EXPECT_TRUE(parsed.options.print_attributes);
  EXPECT_FALSE(parsed.options.machine_given);
  EXPECT_EQ(parsed.options.machine, "default");
}

TEST(CommandLine, TheVirtualModemTakesItsModelEitherWay) {
  struct Case {
    std::vector<std::string> arguments;
    const char* model;
  };
  // A model may follow as the next argument or after '='; without one the model is empty. --link
  // takes /tmp/m as its own value, so no port is gathered.
  const Case cases[] = {
      {{"--virtual-modem"}, ""},
      {{"--virtual-modem", "modem1200", "--link", "/tmp/m"}, "modem1200"},
      {{"--virtual-modem=modem-hst"}, "modem-hst"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    ASSERT_EQ(parsed.error, "") << c.arguments.size();
    EXPECT_TRUE(parsed.options.virtual_modem);
    EXPECT_EQ(parsed.options.modem_model, c.model);
    EXPECT_TRUE(parsed.options.ports.empty());
  }
}

TEST(CommandLine, ScriptModeAndTheOptionsThatOnlyPrint) {
  // --svg takes the following argument as its directory.
  ParsedCommandLine parsed = parse({"--keys=Enter screen", "--svg", "/tmp/pictures"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.script_mode);
  EXPECT_EQ(parsed.options.script, "Enter screen");
  EXPECT_EQ(parsed.options.svg_directory, "/tmp/pictures");

  // Here --verbose is accepted because --version is given as -V; alone it is refused further down.
  parsed = parse({"-V", "--verbose", "-h", "--list-machines", "--list-ports"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.version && parsed.options.verbose && parsed.options.help &&
              parsed.options.list_machines && parsed.options.list_ports);
}

TEST(CommandLine, RefusedWithTheReason) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // --li matches several long options (--link, --list-machines, --list-ports), so it is ambiguous.
  // A '-' argument after '--' is still refused as an unknown option. --sim-speed needs the whole
  // value to be a number in 1 to 1000, so 5x fails. A second modem name is refused both after a
  // spaced value and after '='.
  const Case cases[] = {
      {{"-x"}, "unknown option -x (see --help)"},
      {{"--bogus=1"}, "unknown option --bogus (see --help)"},
      {{""}, "an empty argument is neither an option nor a device (see --help)"},
      {{"-"}, "unknown option - (see --help)"},
      {{"--", "-x"}, "unknown option -x (see --help)"},
      {{"--li"}, "ambiguous option --li (see --help)"},
      {{"--machine"}, "--machine needs a value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--sim-speed", "0"}, "--sim-speed takes a number from 1 to 1000, not 0"},
      {{"--sim-speed=1001"}, "--sim-speed takes a number from 1 to 1000, not 1001"},
      {{"--sim-speed=5x"}, "--sim-speed takes a number from 1 to 1000, not 5x"},
      {{"--script", "/nonexistent/keys"}, "cannot read the script file /nonexistent/keys: No such file or directory"},
      {{"--verbose"}, "--verbose goes with --version"},
      {{"--svg", "/tmp/pictures"}, "--svg goes with --keys or --script"},
      {{"--link", "/tmp/m"}, "--link goes with --virtual-modem"},
      {{"--virtual-modem", "modem", "modem1200"}, "--virtual-modem takes one modem name"},
      {{"--virtual-modem=modem", "modem1200"}, "--virtual-modem takes one modem name"},
      {{"/dev/ttyS0", "--machine=bare"},
       "give the ports either as arguments or in --machine, not both"},
  };
  // Each case's first argument labels a failure.
  for (const Case& c : cases) EXPECT_EQ(parse(c.arguments).error, c.error) << c.arguments[0];
}

TEST(CommandLine, VersionFromTheBuildAndVerboseWithTheVersionScreensLines) {
  for (const bool verbose : {false, true}) {
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream collects the output in an allocated buffer. fclose sets text and size to the
    // final contents, and free then releases the buffer.
    std::FILE* out = open_memstream(&text, &size);
    print_version(out, verbose);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    // BW_TEST_VERSION is a string macro pasted into the literal. Without verbose, the output is
    // exactly this one line.
    const std::string first = "baudwrangler " BW_TEST_VERSION "\n";
    if (!verbose) {
      EXPECT_EQ(printed, first);
      continue;
    }
    // Verbose output is the version line followed by module lines. The first two and the last are
    // checked exactly, and there are 20 newlines in all, so 19 lines follow the first.
    EXPECT_TRUE(printed.starts_with(first + "Baudwrangler Version        : 3007\n"
                                            "Auto Find Module            : 26\n"))
        << printed;
    EXPECT_TRUE(printed.ends_with("\nWindow Module               : 31\n")) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 20);
  }
}

}  // namespace
