// The Screen module: the hardware cursor.
#pragma once

#include <cstdint>

void save_cursor_shape();
void hide_cursor();
void show_cursor();

std::int16_t screen_version();
