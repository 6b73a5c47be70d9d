// The Keyboard module: the interactive terminal and the keyboard flush the whole program uses.
#pragma once

#include <cstdint>

// Key codes as bioskey (0) returns them: scan code * 256 + character code.
inline constexpr std::uint16_t kKeyUp = 0x4800;
inline constexpr std::uint16_t kKeyDown = 0x5000;
inline constexpr std::uint16_t kKeyLeft = 0x4B00;
inline constexpr std::uint16_t kKeyRight = 0x4D00;
inline constexpr std::uint16_t kKeyPgDn = 0x5100;
inline constexpr std::uint16_t kKeyEscape = 0x011B;
inline constexpr std::uint16_t kKeyEnter = 0x1C0D;
inline constexpr std::uint16_t kKeyAltB = 0x3000;
inline constexpr std::uint16_t kKeyAltF = 0x2100;
inline constexpr std::uint16_t kKeyShift3 = 0x0423;  // "#" on a US keyboard

// Reads and drops every waiting key.
void flush_keyboard();
// Polls until a key is waiting, then reads it: how every menu waits for its next key.
std::uint16_t wait_for_key();

void interactive_mode();
// Reads one waiting key and acts on it; true when the user asked to leave (Alt-X).
bool interactive_key();
void show_interactive_keys();
void show_continue_prompt();

std::int16_t keyboard_version();
