#include "platform/term/key_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
// A sequence longer than this without its final byte is noise and is dropped.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits as xterm counts them in a sequence's parameter (parameter - 1).
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kModMeta = 8;

// The PC scan codes of a key alone and with Shift, Ctrl or Alt.
struct ModifiedKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ModifiedKey kHomeKey{0x47, 0x47, 0x77, 0x97};
constexpr ModifiedKey kUpKey{0x48, 0x48, 0x8D, 0x98};
constexpr ModifiedKey kPgUpKey{0x49, 0x49, 0x84, 0x99};
constexpr ModifiedKey kLeftKey{0x4B, 0x4B, 0x73, 0x9B};
constexpr ModifiedKey kRightKey{0x4D, 0x4D, 0x74, 0x9D};
constexpr ModifiedKey kEndKey{0x4F, 0x4F, 0x75, 0x9F};
constexpr ModifiedKey kDownKey{0x50, 0x50, 0x91, 0xA0};
constexpr ModifiedKey kPgDnKey{0x51, 0x51, 0x76, 0xA1};
constexpr ModifiedKey kInsKey{0x52, 0x52, 0x92, 0xA2};
constexpr ModifiedKey kDelKey{0x53, 0x53, 0x93, 0xA3};

constexpr ModifiedKey function_key(int number) {
  if (number == 11) return {0x85, 0x87, 0x89, 0x8B};
  if (number == 12) return {0x86, 0x88, 0x8A, 0x8C};
  const auto offset = static_cast<std::uint8_t>(number - 1);
  return {static_cast<std::uint8_t>(0x3B + offset), static_cast<std::uint8_t>(0x54 + offset),
          static_cast<std::uint8_t>(0x5E + offset), static_cast<std::uint8_t>(0x68 + offset)};
}

// The keys of "ESC [ n ~" (VT220, xterm, rxvt, the Linux console).
struct NumberedKey {
  int number;
  ModifiedKey key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHomeKey},         {2, kInsKey},           {3, kDelKey},           {4, kEndKey},
    {5, kPgUpKey},         {6, kPgDnKey},          {7, kHomeKey},          {8, kEndKey},
    {11, function_key(1)}, {12, function_key(2)},  {13, function_key(3)},  {14, function_key(4)},
    {15, function_key(5)}, {17, function_key(6)},  {18, function_key(7)},  {19, function_key(8)},
    {20, function_key(9)}, {21, function_key(10)}, {23, function_key(11)}, {24, function_key(12)},
};

// The keys of "ESC [ X" and "ESC O X", with or without modifiers.
struct LetterKey {
  std::uint8_t final;
  ModifiedKey key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUpKey},          {'B', kDownKey},        {'C', kRightKey},       {'D', kLeftKey},
    {'H', kHomeKey},        {'F', kEndKey},         {'P', function_key(1)}, {'Q', function_key(2)},
    {'R', function_key(3)}, {'S', function_key(4)},
};

PcKey modified(const ModifiedKey& key, int modifiers) {
  if (modifiers & kModMeta) modifiers |= kModAlt;
  std::uint8_t flags = 0;
  if (modifiers & kModShift) flags |= kShiftLeft;
  if (modifiers & kModCtrl) flags |= kShiftCtrl;
  if (modifiers & kModAlt) flags |= kShiftAlt;
  const std::uint8_t scan = (modifiers & kModAlt)     ? key.alt
                            : (modifiers & kModCtrl)  ? key.ctrl
                            : (modifiers & kModShift) ? key.shift
                                                      : key.plain;
  return PcKey{static_cast<std::uint16_t>(scan << 8), flags};
}

PcKey ctrl_key(std::uint16_t code) {
  return PcKey{code, kShiftCtrl};
}

// One byte below 0x80 that starts nothing longer (neither Escape nor Ctrl-C).
std::optional<PcKey> plain_key(std::uint8_t byte) {
  switch (byte) {
    case 0x0D:
      return PcKey{keys::kEnter, 0};
    case 0x08:
    case 0x7F:
      return PcKey{keys::kBackspace, 0};
    case 0x09:
      return PcKey{keys::kTab, 0};
    case 0x00:
      return ctrl_key(0x0300);  // Ctrl-2 (Ctrl-@, Ctrl-Space)
    case 0x1C:
      return ctrl_key(0x2B1C);  // Ctrl-backslash
    case 0x1D:
      return ctrl_key(0x1B1D);  // Ctrl-]
    case 0x1E:
      return ctrl_key(0x071E);  // Ctrl-6
    case 0x1F:
      return ctrl_key(0x0C1F);  // Ctrl-minus
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1A) return key_for_ctrl_letter(static_cast<char>('a' + byte - 1));
  return key_for_character(static_cast<char>(byte));
}

// The key that Alt with this byte's key gives.
std::optional<PcKey> alt_key(std::uint8_t byte) {
  switch (byte) {
    case 0x0D:
      return PcKey{0x1C00, kShiftAlt};
    case 0x08:
    case 0x7F:
      return PcKey{0x0E00, kShiftAlt};
    case 0x09:
      return PcKey{0xA500, kShiftAlt};
    default:
      break;
  }
  const std::optional<PcKey> key = key_for_character(static_cast<char>(byte));
  if (!key) return std::nullopt;
  const auto flags = static_cast<std::uint8_t>(key->flags | kShiftAlt);
  const int scan = key->code >> 8;
  if (byte == ' ') return PcKey{keys::kSpace, flags};
  // The digit row, minus and equals have Alt codes of their own: Alt-1 0x7800 to Alt-= 0x8300.
  if (scan >= 0x02 && scan <= 0x0D)
    return PcKey{static_cast<std::uint16_t>((scan + 0x76) << 8), flags};
  return PcKey{static_cast<std::uint16_t>(scan << 8), flags};
}

// A character typed as UTF-8: its code page 437 code when it has one.
std::optional<PcKey> key_for_code_point(char32_t code_point) {
  if (code_point < 0x80) return plain_key(static_cast<std::uint8_t>(code_point));
  for (int code = 0x80; code <= 0xFF; ++code)
    if (cp437_to_unicode(static_cast<std::uint8_t>(code)) == code_point)
      return PcKey{static_cast<std::uint16_t>(code), 0};
  return std::nullopt;
}

struct SequenceMatch {
  std::size_t length = 0;  // 0: the sequence is not complete yet
  std::optional<PcKey> key;
};

// `s` starts with the '[' or 'O' after an Escape. `extra` holds modifiers that an Escape before
// the whole sequence adds (Alt).
SequenceMatch match_sequence(const std::uint8_t* s, std::size_t n, int extra) {
  const std::uint8_t introducer = s[0];
  if (n < 2) return {};
  if (introducer == '[' && s[1] == '[') {  // the Linux console's F1 to F5
    if (n < 3) return {};
    if (s[2] >= 'A' && s[2] <= 'E') return {3, modified(function_key(s[2] - 'A' + 1), extra)};
    return {3, std::nullopt};
  }
  int params[4] = {0, 0, 0, 0};
  int param_count = 0;
  bool unknown = false;
  std::size_t i = 1;
  std::uint8_t final = 0;
  for (; i < n && i < kMaxSequence; ++i) {
    const std::uint8_t c = s[i];
    if (c >= '0' && c <= '9') {
      if (param_count == 0) param_count = 1;
      int& param = params[param_count - 1];
      param = std::min(param * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      if (param_count == 0) param_count = 1;
      if (param_count < 4)
        ++param_count;
      else
        unknown = true;
    } else if (c >= 0x3A && c <= 0x3F) {
      unknown = true;  // private parameters: nothing a key sends here
    } else if (c == '$' && introducer == '[' && param_count > 0) {
      final = c;  // rxvt: Shift with a numbered key
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      unknown = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      final = c;
      break;
    } else {
      // A control byte inside a sequence: the sequence was broken off; the byte is read anew.
      return {i, std::nullopt};
    }
  }
  if (final == 0) return i == kMaxSequence ? SequenceMatch{i, std::nullopt} : SequenceMatch{};
  const std::size_t length = i + 1;
  if (unknown) return {length, std::nullopt};

  auto modifiers_from = [&](int parameter) { return (parameter >= 2 ? parameter - 1 : 0) | extra; };
  for (const LetterKey& letter : kLetterKeys) {
    if (letter.final != final) continue;
    int parameter = 1;
    if (param_count >= 2)
      parameter = params[1];
    else if (param_count == 1 && introducer == 'O')
      parameter = params[0];  // older xterms: ESC O 5 P
    return {length, modified(letter.key, modifiers_from(parameter))};
  }
  if (introducer == '[') {
    switch (final) {
      case 'Z':
        return {length, PcKey{0x0F00, static_cast<std::uint8_t>(
                                          kShiftLeft | ((extra & kModAlt) ? kShiftAlt : 0))}};
      case '~':
      case '^':
      case '$':
      case '@': {
        int modifiers = final == '~'   ? modifiers_from(param_count >= 2 ? params[1] : 1)
                        : final == '^' ? kModCtrl | extra
                        : final == '$' ? kModShift | extra
                                       : kModCtrl | kModShift | extra;
        for (const NumberedKey& numbered : kNumberedKeys)
          if (numbered.number == params[0]) return {length, modified(numbered.key, modifiers)};
        return {length, std::nullopt};
      }
      case 'a':
      case 'b':
      case 'c':
      case 'd':  // rxvt: Shift with an arrow
        return {length, modified(kLetterKeys[final - 'a'].key, kModShift | extra)};
      default:
        return {length, std::nullopt};
    }
  }
  // "ESC O": rxvt's Ctrl with an arrow, and the keypad in application mode.
  if (final >= 'a' && final <= 'd')
    return {length, modified(kLetterKeys[final - 'a'].key, kModCtrl | extra)};
  if (final == 'M') return {length, PcKey{keys::kEnter, 0}};
  if (final >= 'j' && final <= 'y') {
    constexpr char kKeypad[] = "*+,-./0123456789";
    return {length, key_for_character(kKeypad[final - 'j'])};
  }
  return {length, std::nullopt};
}

struct Step {
  std::size_t consumed = 0;  // 0: wait for more bytes
  std::optional<PcKey> key;
  bool control_break = false;
};

Step decode_escape(const std::uint8_t* b, std::size_t n, bool final) {
  const Step escape{1, PcKey{keys::kEscape, 0}};
  if (n == 1) return final ? escape : Step{};
  const std::uint8_t next = b[1];
  if (next == '[' || next == 'O') {
    const SequenceMatch match = match_sequence(b + 1, n - 1, 0);
    if (match.length > 0) return {1 + match.length, match.key};
    if (!final) return {};
    if (n == 2) return {2, alt_key(next)};  // Alt-[ or Alt-O
    return {n, std::nullopt};               // a sequence that never finished
  }
  if (next == kEsc) {  // an Alt prefix before a sequence (rxvt), or Escape twice
    if (n == 2) return final ? escape : Step{};
    if (b[2] == '[' || b[2] == 'O') {
      const SequenceMatch match = match_sequence(b + 2, n - 2, kModAlt);
      if (match.length > 0) return {2 + match.length, match.key};
      if (!final) return {};
    }
    return escape;
  }
  if (const std::optional<PcKey> key = alt_key(next)) return {2, key};
  return escape;
}

Step decode_high_byte(const std::uint8_t* b, std::size_t n, bool final) {
  const std::uint8_t lead = b[0];
  const std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
  if (size > 0) {
    std::size_t have = 1;
    while (have < n && have < size && (b[have] & 0xC0) == 0x80) ++have;
    if (have == size) {
      char32_t code_point = lead & (0x7F >> size);
      for (std::size_t i = 1; i < size; ++i) code_point = code_point << 6 | (b[i] & 0x3F);
      return {size, key_for_code_point(code_point)};
    }
    if (have == n && !final) return {};
  }
  // Not UTF-8: the terminal sets the eighth bit for Alt.
  return {1, alt_key(lead & 0x7F)};
}

Step decode_one(const std::uint8_t* b, std::size_t n, bool final) {
  if (b[0] == kEsc) return decode_escape(b, n, final);
  if (b[0] >= 0x80) return decode_high_byte(b, n, final);
  if (b[0] == kCtrlC) return {1, std::nullopt, true};
  return {1, plain_key(b[0])};
}

}  // namespace

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, Nanos arrival, KeySink& sink) {
  last_arrival_ = arrival;
  for (std::size_t i = 0; i < count; ++i) {
    if (count_ == kCapacity) decode(false, sink);
    if (count_ == kCapacity) decode(true, sink);
    pending_[count_++] = bytes[i];
  }
  decode(false, sink);
}

void KeyDecoder::expire(Nanos now, KeySink& sink) {
  if (count_ > 0 && now >= last_arrival_ + kPrefixWait) decode(true, sink);
}

std::optional<Nanos> KeyDecoder::deadline() const {
  if (count_ == 0) return std::nullopt;
  return last_arrival_ + kPrefixWait;
}

void KeyDecoder::decode(bool final, KeySink& sink) {
  std::size_t start = 0;
  while (start < count_) {
    const Step step = decode_one(&pending_[start], count_ - start, final);
    if (step.consumed == 0) break;
    start += step.consumed;
    if (step.control_break)
      sink.control_break();
    else if (step.key)
      sink.key(*step.key);
  }
  std::memmove(pending_.data(), pending_.data() + start, count_ - start);
  count_ -= start;
}

}  // namespace platform
