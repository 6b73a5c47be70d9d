// The Menu module: the main screen, the menu bar with its help panels, the status line.
#pragma once

#include <cstdint>

inline constexpr std::int16_t kVersionScreenCode = 255;

// One visit of the menu bar, starting on `item` (1 to 7); returns the chosen item's code (1 to
// 7) or kVersionScreenCode.
std::int16_t main_menu(std::int16_t item);
void draw_main_screen();
void draw_port_status();
void draw_welcome_lines();
void draw_menu_bar(std::int16_t column);
// Acts on one key; returns 0 to stay in the bar, the bar column on Enter, or 255.
std::int16_t menu_bar_key(std::int16_t& help_state);
void show_help_panel(std::int16_t code, std::int16_t& help_state);

std::int16_t menu_version();
