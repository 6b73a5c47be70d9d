// The Help module: the AT command summary.
#pragma once

#include <cstdint>

void show_at_command_help();

std::int16_t help_version();
