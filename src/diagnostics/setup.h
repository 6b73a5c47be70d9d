// The Setup module: the Setup dialog, the register checks with their diagnoses, and the modem
// microprocessor tests.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kCheckReporting = 0;
inline constexpr std::int16_t kCheckQuiet = -1;

// 0 set up, -1 declined or address refused, 18 no COM port.
std::int16_t run_setup();
void show_uart_type();

// 0 when all seven checks passed, -1 when any failed.
std::int16_t check_port_hardware(std::int16_t mode);
void show_diagnosis(const char* text);

bool modem_reply_contains(const char* text);
std::int16_t test_command_mode();
std::int16_t software_reset_modem();
void identify_modem();
std::int16_t test_setup_commands();
void test_modem_microprocessor();

std::int16_t setup_version();
