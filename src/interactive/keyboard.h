// The Keyboard module: the interactive terminal and the keyboard flush the whole program uses.
#pragma once

#include <cstdint>

// Reads and drops every waiting key.
void flush_keyboard();

void interactive_mode();
// Reads one waiting key and acts on it; true when the user asked to leave (Alt-X).
bool interactive_key();
void show_interactive_keys();
void show_continue_prompt();

std::int16_t keyboard_version();
