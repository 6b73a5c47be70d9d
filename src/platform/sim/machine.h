// The simulated PC's machines, as main.cpp asks for them: presets by name and compact
// descriptions (the syntax is machine_help()).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hardware_backend.h"
#include "platform/scheduler.h"
#include "platform/sim/machine_description.h"

namespace platform::sim {

// Checks a preset name or a compact description; on failure `error` names the bad part.
bool check_machine(std::string_view text, std::string* error);
// Builds the machine that check_machine accepted, on the given scheduler, its host ports made by
// `make_host_port`. Null for a text that check_machine refuses, or with `error` saying why a
// host port could not be made.
std::unique_ptr<HardwareBackend> build_machine(std::string_view text, Scheduler& scheduler,
                                               const HostPortMaker& make_host_port = {},
                                               std::string* error = nullptr);
// The host ports of a machine that check_machine accepted, in the order of the text.
std::vector<UartDescription> machine_host_ports(std::string_view text);
// The presets, a line each (--list-machines).
void print_machine_list(std::FILE* out);
// How to write a compact description (for --help).
const char* machine_help();

}  // namespace platform::sim
