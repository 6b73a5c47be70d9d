// The Change Baud module: the port and speed menus and the speed change of an open port.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kNoComPort = 18;

std::int16_t ports_menu();
std::int16_t baud_menu();
std::int16_t select_port_and_speed();
void change_baud();

std::int16_t change_baud_version();
