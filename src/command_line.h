// The process's command line: getopt_long over one table of options, read into an Options
// record that main.cpp acts on. The table holds each option's name, its value, its help text
// and what it sets, so that --help, the parser and the option list never disagree.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/raw_ports.h"

struct Options {
  std::string machine = "default";
  bool machine_given = false;
  std::vector<std::string> ports;  // device paths: COM1, COM2, ... in order
  bool list_ports = false;
  platform::host::RawPortOptions raw;  // --raw-ports and each --raw-allow
  bool list_machines = false;
  bool virtual_modem = false;
  std::string modem_model;  // --virtual-modem's model; empty for the default one
  std::string link;
  std::string script;  // the tokens of --keys or the text of --script
  bool script_mode = false;
  bool print_attributes = false;
  std::string svg_directory;  // script mode: where each printed screen goes as a picture
  unsigned sim_speed = 1;
  bool help = false;
  bool version = false;
  bool verbose = false;
  // What the program itself is given: argv[0], every "/B" or "/b" in order, then a null.
  std::vector<char*> program_arguments;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // not empty: the command line is refused, and this says why
};

// Reads the command line without acting on it. "--opt=value" and "--opt value" are alike, and
// options and arguments may come in any order.
ParsedCommandLine parse_command_line(int argc, char** argv);

// Reads the command line; --help, --version and --list-machines are printed and end the process
// with 0, a refused command line ends it with a message and exit code 2.
Options read_command_line(int argc, char** argv);

// A message on standard error that names the program, then exit code 2.
[[noreturn]] void usage_error(const std::string& message);

void print_help(std::FILE* out);
// The program's version; with `verbose` also each module's, as the version screen lists them.
void print_version(std::FILE* out, bool verbose);
