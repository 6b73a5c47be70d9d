/*
 * Works out how long a framed character takes on the line and what a receiver makes of it. When
 * both ends agree on speed and frame, receive_character passes the byte, masked to the receiver's
 * data bits. Otherwise it samples the sender's waveform, as line_level gives it, in the middle of
 * each of the receiver's own bit times.
 */
#include "platform/sim/cable.h"

#include <cstdlib>

namespace platform::sim {

int LineSettings::bits_per_character() const {
  // For example, 8N1 is 1 + 8 + 0 + 1 = 10 bits.
  return 1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits;
}

Nanos LineSettings::character_time() const {
  // At 2400 baud a 10-bit character takes 10e9 / 2400 = 4,166,666 ns, with integer division. A
  // baud of 0 is treated as 1.
  return Nanos{1'000'000'000} * static_cast<Nanos>(bits_per_character()) / (baud == 0 ? 1 : baud);
}

namespace {

// For example, data 0x03 has two ones, so odd parity sends 1 and even parity sends 0.
bool parity_bit(std::uint8_t data, int data_bits, char parity) {
  int ones = 0;
  for (int i = 0; i < data_bits; ++i) ones += (data >> i) & 1;
  switch (parity) {
    case 'O':
      return (ones % 2) == 0;
    case 'E':
      return (ones % 2) == 1;
    case 'M':
      return true;
    default:
      return false;  // 'S'
  }
}

// The sender's line level at time t (in nanoseconds from the falling edge of its start bit);
// the line is idle (mark, 1) after the character.
bool line_level(std::uint8_t byte, const LineSettings& sender, double t) {
  if (t < 0) return true;
  const double bit_time = 1e9 / sender.baud;
  // Truncation gives the bit index. Bit 0 is the start bit, and data bits follow least significant
  // first.
  const int bit = static_cast<int>(t / bit_time);
  if (bit == 0) return false;  // start bit
  if (bit <= sender.data_bits) return ((byte >> (bit - 1)) & 1) != 0;
  if (sender.parity != 'N' && bit == sender.data_bits + 1)
    return parity_bit(byte, sender.data_bits, sender.parity);
  return true;  // stop bits, then idle
}

bool same_speed(std::uint32_t a, std::uint32_t b) {
  // Within 3 percent of a, for example 2400 against 2460: 60 * 100 = 6000 is less than 3 * 2400 =
  // 7200, so they count as the same speed.
  return std::abs(static_cast<long>(a) - static_cast<long>(b)) * 100 < 3L * static_cast<long>(a);
}

}  // namespace

ReceivedCharacter receive_character(std::uint8_t byte, const LineSettings& sender,
                                    const LineSettings& receiver) {
  // Seven data bits give 0x7F.
  const std::uint8_t mask = static_cast<std::uint8_t>((1u << receiver.data_bits) - 1);
  if (same_speed(sender.baud, receiver.baud) && sender.data_bits == receiver.data_bits &&
      sender.parity == receiver.parity)
    return ReceivedCharacter{static_cast<std::uint8_t>(byte & mask), false, false, true};
  // The receiver starts at the falling edge of the start bit and samples mid-bit.
  const double bit_time = 1e9 / (receiver.baud == 0 ? 1 : receiver.baud);
  // If the sender's line is still at mark half a receiver bit in, no start bit was seen.
  if (line_level(byte, sender, 0.5 * bit_time)) return ReceivedCharacter{0, false, false, false};
  std::uint8_t data = 0;
  for (int i = 0; i < receiver.data_bits; ++i)
    if (line_level(byte, sender, (1.5 + i) * bit_time)) data |= static_cast<std::uint8_t>(1 << i);
  int next = 1 + receiver.data_bits;
  bool parity_error = false;
  if (receiver.parity != 'N') {
    const bool level = line_level(byte, sender, (0.5 + next) * bit_time);
    parity_error = level != parity_bit(data, receiver.data_bits, receiver.parity);
    ++next;
  }
  // The stop bit must read mark; a space there is a framing error.
  const bool framing_error = !line_level(byte, sender, (0.5 + next) * bit_time);
  return ReceivedCharacter{data, framing_error, parity_error, true};
}

}  // namespace platform::sim
