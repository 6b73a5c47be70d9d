// Turns the bytes that a terminal sends for keys into PC key codes. The decoder is pure: bytes
// and the time they arrived go in, keys and Control-Break come out through a sink.
//
// An Escape byte may be the Escape key, an Alt prefix or the start of a key's sequence; which
// one is known only from the bytes that follow it within a few tens of milliseconds. The
// decoder keeps such a prefix pending and tells when its wait runs out (deadline); expire then
// decodes it as what it is alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/clock_source.h"
#include "platform/pc_keys.h"

namespace platform {

class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void key(PcKey key) = 0;
  // Ctrl-C: Control-Break, never a key.
  virtual void control_break() = 0;
};

class KeyDecoder {
 public:
  // How long a prefix waits for the bytes that would make it a sequence or an Alt key.
  static constexpr Nanos kPrefixWait = 40 * kNanosPerMs;

  // Bytes read from the terminal at `arrival`.
  void feed(const std::uint8_t* bytes, std::size_t count, Nanos arrival, KeySink& sink);
  // Called after a read that found nothing more: a prefix whose wait has run out by `now` is
  // decoded alone (a lone Escape becomes the Escape key).
  void expire(Nanos now, KeySink& sink);
  // When the pending prefix's wait runs out; nullopt when nothing is pending.
  std::optional<Nanos> deadline() const;
  bool has_pending() const { return count_ > 0; }
  // Forgets a pending prefix.
  void reset() { count_ = 0; }

 private:
  static constexpr std::size_t kCapacity = 64;

  void decode(bool final, KeySink& sink);

  std::array<std::uint8_t, kCapacity> pending_{};
  std::size_t count_ = 0;
  Nanos last_arrival_ = 0;
};

}  // namespace platform
