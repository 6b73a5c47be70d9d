/*
 * Builds the PcKey values that bioskey would report for characters, for Alt and Ctrl letters, for
 * function-key numbers and for key names, as scan code * 256 + character code with the shift
 * flags. kCharacterKeys holds, for each printable ASCII character, the scan code of its key on a
 * US layout and whether Shift is needed. The character functions and letter_scan index it by
 * character - 0x20. Named keys come only from the fixed kNamedKeys list of keys:: constants.
 */
#include "platform/pc_keys.h"

#include <cctype>

namespace platform {

namespace {

// shifted marks a character that needs Shift; key_for_character reports it as kShiftLeft.
struct CharacterKey {
  std::uint8_t scan;
  bool shifted;
};

// US layout, indexed by character - 0x20.
constexpr CharacterKey kCharacterKeys[95] = {{0x39, false},
                                             {0x02, true},
                                             {0x28, true},
                                             {0x04, true},
                                             {0x05, true},
                                             {0x06, true},
                                             {0x08, true},
                                             {0x28, false},
                                             {0x0A, true},
                                             {0x0B, true},
                                             {0x09, true},
                                             {0x0D, true},
                                             {0x33, false},
                                             {0x0C, false},
                                             {0x34, false},
                                             {0x35, false},  // space ! " # $ % & ' ( ) * + , - . /
                                             {0x0B, false},
                                             {0x02, false},
                                             {0x03, false},
                                             {0x04, false},
                                             {0x05, false},
                                             {0x06, false},
                                             {0x07, false},
                                             {0x08, false},
                                             {0x09, false},
                                             {0x0A, false},  // 0-9
                                             {0x27, true},
                                             {0x27, false},
                                             {0x33, true},
                                             {0x0D, false},
                                             {0x34, true},
                                             {0x35, true},
                                             {0x03, true},  // : ; < = > ? @
                                             {0x1E, true},
                                             {0x30, true},
                                             {0x2E, true},
                                             {0x20, true},
                                             {0x12, true},
                                             {0x21, true},
                                             {0x22, true},
                                             {0x23, true},
                                             {0x17, true},
                                             {0x24, true},
                                             {0x25, true},
                                             {0x26, true},
                                             {0x32, true},
                                             {0x31, true},
                                             {0x18, true},
                                             {0x19, true},
                                             {0x10, true},
                                             {0x13, true},
                                             {0x1F, true},
                                             {0x14, true},
                                             {0x16, true},
                                             {0x2F, true},
                                             {0x11, true},
                                             {0x2D, true},
                                             {0x15, true},
                                             {0x2C, true},  // A-Z
                                             {0x1A, false},
                                             {0x2B, false},
                                             {0x1B, false},
                                             {0x07, true},
                                             {0x0C, true},
                                             {0x29, false},
                                             // [ \ ] ^ _ `
                                             {0x1E, false},
                                             {0x30, false},
                                             {0x2E, false},
                                             {0x20, false},
                                             {0x12, false},
                                             {0x21, false},
                                             {0x22, false},
                                             {0x23, false},
                                             {0x17, false},
                                             {0x24, false},
                                             {0x25, false},
                                             {0x26, false},
                                             {0x32, false},
                                             {0x31, false},
                                             {0x18, false},
                                             {0x19, false},
                                             {0x10, false},
                                             {0x13, false},
                                             {0x1F, false},
                                             {0x14, false},
                                             {0x16, false},
                                             {0x2F, false},
                                             {0x11, false},
                                             {0x2D, false},
                                             {0x15, false},
                                             {0x2C, false},  // a-z
                                             {0x1A, true},
                                             {0x2B, true},
                                             {0x1B, true},
                                             {0x29, true}};  // { | } ~

std::uint8_t letter_scan(char letter) {
  // The letter is lowercased first, so 'A' and 'a' both read entry 0x41 (65), the unshifted
  // letter, and share one scan code. Both callers pass only letters that have passed isalpha.
  return kCharacterKeys[std::tolower(static_cast<unsigned char>(letter)) - 0x20].scan;
}

struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

// key_for_name matches these names exactly and case-sensitively: "enter" finds nothing.
constexpr NamedKey kNamedKeys[] = {{"Enter", keys::kEnter}, {"Esc", keys::kEscape},
                                   {"Up", keys::kUp},       {"Down", keys::kDown},
                                   {"Left", keys::kLeft},   {"Right", keys::kRight},
                                   {"PgUp", keys::kPgUp},   {"PgDn", keys::kPgDn},
                                   {"Home", keys::kHome},   {"End", keys::kEnd},
                                   {"Ins", keys::kIns},     {"Del", keys::kDel},
                                   {"Tab", keys::kTab},     {"Backspace", keys::kBackspace},
                                   {"Space", keys::kSpace}};

}  // namespace

std::optional<PcKey> key_for_character(char ch) {
  // On a platform where char is signed, bytes above 0x7F are negative and fail the first test;
  // 0x7F fails the second. Indices therefore run from 0 to 94, matching the 95 entries.
  if (ch < 0x20 || ch > 0x7E) return std::nullopt;
  const CharacterKey key = kCharacterKeys[ch - 0x20];
  // The low byte is the character itself. For '!' (0x21), entry 1 is read; it is shifted, so the
  // flags are kShiftLeft and the code is its scan code * 256 + 0x21.
  return PcKey{static_cast<std::uint16_t>(key.scan << 8 | static_cast<std::uint8_t>(ch)),
               key.shifted ? kShiftLeft : std::uint8_t{0}};
}

std::optional<PcKey> key_for_alt_letter(char letter) {
  // The cast to unsigned char keeps isalpha defined for negative char values.
  if (!std::isalpha(static_cast<unsigned char>(letter))) return std::nullopt;
  // The character byte is 0, so 'q' and 'Q' give the same code and only kShiftAlt is set.
  return PcKey{static_cast<std::uint16_t>(letter_scan(letter) << 8), kShiftAlt};
}

std::optional<PcKey> key_for_ctrl_letter(char letter) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return std::nullopt;
  // 'c' and 'C' both give 3, and 'z' gives 26; only kShiftCtrl is set, even for an uppercase
  // letter.
  const int control = std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1;
  return PcKey{static_cast<std::uint16_t>(letter_scan(letter) << 8 | control), kShiftCtrl};
}

std::optional<PcKey> key_for_function(int number) {
  if (number < 1 || number > 10) return std::nullopt;
  // The function keys have consecutive scan codes: F10 gives 0x3B00 + 9 * 0x100 = 0x4400, with
  // character byte 0 and no flags.
  return PcKey{static_cast<std::uint16_t>(keys::kF1 + (number - 1) * 0x100), 0};
}

std::optional<PcKey> key_for_name(std::string_view name) {
  // This is a linear search; a found key has flags 0.
  for (const NamedKey& key : kNamedKeys)
    if (key.name == name) return PcKey{key.code, 0};
  return std::nullopt;
}

}  // namespace platform
