// The simulated PC's machines, as main.cpp asks for them: presets by name and compact
// descriptions (the syntax is machine_help()).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/hardware_backend.h"
#include "platform/scheduler.h"

namespace platform::sim {

// Checks a preset name or a compact description; on failure `error` names the bad part.
bool check_machine(std::string_view text, std::string* error);
// Builds the machine that check_machine accepted, on the given scheduler (null for a text that
// it refuses).
std::unique_ptr<HardwareBackend> build_machine(std::string_view text, Scheduler& scheduler);
// The presets, a line each (--list-machines).
void print_machine_list(std::FILE* out);
// How to write a compact description (for --help).
const char* machine_help();

}  // namespace platform::sim
