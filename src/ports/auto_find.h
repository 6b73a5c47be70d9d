// The Auto Find module: COM port log-in and auto-detection, and the Comm Port Login menu.
#pragma once

#include <cstdint>

std::int16_t port_address_valid();
std::int16_t port_login(std::int16_t port, std::uint16_t address);
// After a port's line: the host's device behind the address, so that the user can tell which
// device is COM1; cut to the window's row. A port of the simulated PC shows nothing.
void show_device_behind(std::uint16_t address);
std::int16_t discover_ports();
std::int16_t startup_port_detection();
std::int16_t auto_port_detection();
// 0 after auto-detection, -1 when the user leaves without it.
std::int16_t comm_port_login_menu();
// The dialogue in which the user types a port number (1 to 8) and a base address to log in,
// entry after entry, until Escape.
void manual_port_login();

std::int16_t auto_find_version();
