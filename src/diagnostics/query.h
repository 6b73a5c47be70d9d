// The Query module: the modem's S-registers 0 to 17.
#pragma once

#include <cstdint>

inline constexpr int kSRegisterCount = 18;

extern bool echo_off;
extern std::int16_t s_register_values[kSRegisterCount];

void modem_echo_off();
void modem_echo_on();
std::int16_t query_s_register(const char* command);
void show_s_registers();

std::int16_t query_version();
