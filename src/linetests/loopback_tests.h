// The Digital Test module: the Loopback tests menu and its tests.
#pragma once

#include <cstdint>

void run_loopback_tests();
std::int16_t loopback_menu();

std::int16_t digital_test_version();
