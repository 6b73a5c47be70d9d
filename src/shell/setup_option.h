// The Setup Option module: the Carrier submenu.
#pragma once

#include <cstdint>

// 'A' run the carrier tests, 'F' select the modem commands, 3 return, 'E' Escape.
std::int16_t carrier_submenu();

std::int16_t setup_option_version();
