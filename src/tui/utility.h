// The Utility module: line input.
#pragma once

#include <cstdint>

// Reads a line until Enter into `buffer`, which holds `capacity` bytes with the terminating
// zero; characters typed once it is full are ignored. Returns the number of characters stored.
std::int16_t read_line(char* buffer, std::int16_t capacity);

std::int16_t utility_version();
