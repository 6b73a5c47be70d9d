// PC keyboard codes as bioskey(0) returns them: scan code * 256 + character code, and the
// shift flags of bioskey(2). Shared by the terminal's key decoder and the script mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

inline constexpr std::uint8_t kShiftRight = 0x01;
inline constexpr std::uint8_t kShiftLeft = 0x02;
inline constexpr std::uint8_t kShiftCtrl = 0x04;
inline constexpr std::uint8_t kShiftAlt = 0x08;

struct PcKey {
  std::uint16_t code = 0;  // scan code * 256 + character code
  std::uint8_t flags = 0;  // shift flags while the key was pressed
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

namespace keys {
inline constexpr std::uint16_t kEnter = 0x1C0D;
inline constexpr std::uint16_t kEscape = 0x011B;
inline constexpr std::uint16_t kBackspace = 0x0E08;
inline constexpr std::uint16_t kTab = 0x0F09;
inline constexpr std::uint16_t kSpace = 0x3920;
inline constexpr std::uint16_t kUp = 0x4800;
inline constexpr std::uint16_t kDown = 0x5000;
inline constexpr std::uint16_t kLeft = 0x4B00;
inline constexpr std::uint16_t kRight = 0x4D00;
inline constexpr std::uint16_t kPgUp = 0x4900;
inline constexpr std::uint16_t kPgDn = 0x5100;
inline constexpr std::uint16_t kHome = 0x4700;
inline constexpr std::uint16_t kEnd = 0x4F00;
inline constexpr std::uint16_t kIns = 0x5200;
inline constexpr std::uint16_t kDel = 0x5300;
inline constexpr std::uint16_t kF1 = 0x3B00;  // F1 to F10 are 0x3B00 to 0x4400
}  // namespace keys

// A printable ASCII character (0x20 to 0x7E) on a US keyboard; nullopt for anything else.
std::optional<PcKey> key_for_character(char ch);
// Alt with a letter: the letter's scan code * 256, Alt flag set.
std::optional<PcKey> key_for_alt_letter(char letter);
// Ctrl with a letter: the letter's scan code * 256 + 1 to 26, Ctrl flag set.
std::optional<PcKey> key_for_ctrl_letter(char letter);
// F1 to F10.
std::optional<PcKey> key_for_function(int number);
// The names of the script mode and the README: Enter, Esc, Up, ..., Backspace, Space.
std::optional<PcKey> key_for_name(std::string_view name);

}  // namespace platform
