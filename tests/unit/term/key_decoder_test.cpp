#include "platform/term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr Nanos kMs = kNanosPerMs;

// What came out of the decoder: keys, and "break" for Control-Break, in order.
struct Recorder final : KeySink {
  std::vector<PcKey> keys;
  std::vector<int> breaks_after;  // how many keys had come before each break
  void key(PcKey k) override { keys.push_back(k); }
  void control_break() override { breaks_after.push_back(static_cast<int>(keys.size())); }
};

void feed(KeyDecoder& decoder, std::string_view bytes, Nanos at, Recorder& out) {
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at, out);
}

// Everything a terminal sends in one read, then silence long enough for any prefix to expire.
std::vector<PcKey> decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  Recorder out;
  feed(decoder, bytes, 0, out);
  decoder.expire(KeyDecoder::kPrefixWait, out);
  EXPECT_FALSE(decoder.deadline().has_value()) << "nothing may stay pending";
  return out.keys;
}

constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kShift = kShiftLeft;
constexpr std::uint8_t kCtrl = kShiftCtrl;
constexpr std::uint8_t kAlt = kShiftAlt;

struct Case {
  std::string_view bytes;
  std::uint16_t code;
  std::uint8_t flags;
};

TEST(KeyDecoder, SequencesOfTheCommonTerminalsGiveTheirPcKeys) {
  const Case cases[] = {
      // Single bytes.
      {"\r", 0x1C0D, kNone},
      {"\x7f", 0x0E08, kNone},
      {"\x08", 0x0E08, kNone},
      {"\t", 0x0F09, kNone},
      {"#", 0x0423, kShift},
      {"a", 0x1E61, kNone},
      {"A", 0x1E41, kShift},
      {" ", 0x3920, kNone},
      {"~", 0x297E, kShift},
      {"\x01", 0x1E01, kCtrl},  // Ctrl-A
      {"\x1a", 0x2C1A, kCtrl},  // Ctrl-Z
      {"\n", 0x240A, kCtrl},    // Ctrl-J
      // Arrows and the editing keys: normal and application cursor mode, VT220, rxvt, Linux.
      {"\x1b[A", 0x4800, kNone},
      {"\x1bOB", 0x5000, kNone},
      {"\x1b[C", 0x4D00, kNone},
      {"\x1b[D", 0x4B00, kNone},
      {"\x1b[H", 0x4700, kNone},
      {"\x1bOF", 0x4F00, kNone},
      {"\x1b[1~", 0x4700, kNone},
      {"\x1b[2~", 0x5200, kNone},
      {"\x1b[3~", 0x5300, kNone},
      {"\x1b[4~", 0x4F00, kNone},
      {"\x1b[5~", 0x4900, kNone},
      {"\x1b[6~", 0x5100, kNone},
      {"\x1b[7~", 0x4700, kNone},
      {"\x1b[8~", 0x4F00, kNone},
      // Function keys: xterm, VT220, Linux console.
      {"\x1bOP", 0x3B00, kNone},
      {"\x1bOS", 0x3E00, kNone},
      {"\x1b[11~", 0x3B00, kNone},
      {"\x1b[15~", 0x3F00, kNone},
      {"\x1b[17~", 0x4000, kNone},
      {"\x1b[21~", 0x4400, kNone},
      {"\x1b[[A", 0x3B00, kNone},
      {"\x1b[[E", 0x3F00, kNone},
      // With modifiers: xterm's parameter, rxvt's final bytes, an Escape before a sequence.
      {"\x1b[1;2P", 0x5400, kShift},
      {"\x1b[1;5Q", 0x5F00, kCtrl},
      {"\x1b[15;3~", 0x6C00, kAlt},
      {"\x1b[21;5~", 0x6700, kCtrl},
      {"\x1bO5P", 0x5E00, kCtrl},
      {"\x1b[1;5D", 0x7300, kCtrl},
      {"\x1b[1;3A", 0x9800, kAlt},
      {"\x1b[1;2B", 0x5000, kShift},
      {"\x1b[3;5~", 0x9300, kCtrl},
      {"\x1b[11^", 0x5E00, kCtrl},
      {"\x1b[2$", 0x5200, kShift},
      {"\x1b[a", 0x4800, kShift},
      {"\x1bOd", 0x7300, kCtrl},
      {"\x1b\x1b[11~", 0x6800, kAlt},
      {"\x1b\x1bOA", 0x9800, kAlt},
      {"\x1b[Z", 0x0F00, kShift},
      // Alt through the Escape prefix and through the eighth bit.
      {"\x1b"
       "b",
       0x3000, kAlt},
      {"\x1b"
       "F",
       0x2100, kAlt | kShift},
      {"\x1b"
       "1",
       0x7800, kAlt},
      {"\x1b=", 0x8300, kAlt},
      {"\xe6", 0x2100, kAlt},  // 'f' | 0x80
      {"\xe2", 0x3000, kAlt},  // 'b' | 0x80
      // Characters typed as UTF-8 that code page 437 has.
      {"\xc3\xa9", 0x0082, kNone},  // é
  };
  for (const Case& c : cases) {
    const std::vector<PcKey> keys = decode_all(c.bytes);
    ASSERT_EQ(keys.size(), 1u) << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(keys[0], (PcKey{c.code, c.flags}))
        << "bytes: " << ::testing::PrintToString(std::string(c.bytes)) << " gave 0x" << std::hex
        << keys[0].code << " flags " << int{keys[0].flags};
  }
}

TEST(KeyDecoder, NoiseGivesNoKeyAndDoesNotSwallowWhatFollows) {
  // Sequences of no key (focus reports, unknown numbers, private parameters), a character
  // outside code page 437, a sequence broken off by a control byte.
  EXPECT_EQ(decode_all("\x1b[I\x1b[99~\x1b[?1;2c\xe2\x82\xacx"), (std::vector<PcKey>{{0x2D78, 0}}));
  EXPECT_EQ(decode_all("\x1b[1\rx"), (std::vector<PcKey>{{keys::kEnter, 0}, {0x2D78, 0}}));
  // A sequence that never ends is dropped once it is too long to be a key.
  std::string runaway = "\x1b[";
  runaway.append(31, '1');
  runaway += "x";
  EXPECT_EQ(decode_all(runaway), (std::vector<PcKey>{{0x2D78, 0}}));
}

TEST(KeyDecoder, ALoneEscapeWaitsOnlyItsShortTimeThenIsTheEscapeKey) {
  KeyDecoder decoder;
  Recorder out;
  feed(decoder, "\x1b", 100 * kMs, out);
  EXPECT_TRUE(out.keys.empty());
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_EQ(*decoder.deadline(), 100 * kMs + KeyDecoder::kPrefixWait);
  EXPECT_LE(KeyDecoder::kPrefixWait, 100 * kMs);

  decoder.expire(*decoder.deadline() - 1, out);
  EXPECT_TRUE(out.keys.empty());
  decoder.expire(*decoder.deadline(), out);
  EXPECT_EQ(out.keys, (std::vector<PcKey>{{keys::kEscape, 0}}));
  EXPECT_FALSE(decoder.deadline().has_value());

  // Escape pressed twice, and Escape then Enter, are each the keys they look like.
  EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<PcKey>{{keys::kEscape, 0}, {keys::kEscape, 0}}));
  // An Escape whose wait ran out before "[" came is Alt-[ ... only when nothing follows it.
  EXPECT_EQ(decode_all("\x1b["), (std::vector<PcKey>{{0x1A00, kAlt}}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAreJoinedWhileTheirWaitLasts) {
  KeyDecoder decoder;
  Recorder out;
  feed(decoder, "\x1b", 0, out);
  decoder.expire(10 * kMs, out);
  feed(decoder, "[1;", 10 * kMs, out);
  decoder.expire(30 * kMs, out);
  feed(decoder, "5", 30 * kMs, out);
  decoder.expire(60 * kMs, out);  // the wait counts from the last byte, not the first
  feed(decoder, "C", 60 * kMs, out);
  EXPECT_EQ(out.keys, (std::vector<PcKey>{{0x7400, kCtrl}}));

  // A UTF-8 character split across reads.
  feed(decoder, "\xc3", 100 * kMs, out);
  feed(decoder, "\xa9", 101 * kMs, out);
  EXPECT_EQ(out.keys.back(), (PcKey{0x0082, 0}));

  // A byte with the eighth bit that looks like the start of UTF-8 but is not followed by the
  // rest is Alt: at once when another byte shows it, after the wait when nothing comes.
  out.keys.clear();
  feed(decoder, "\xe1", 200 * kMs, out);
  EXPECT_TRUE(out.keys.empty());
  decoder.expire(200 * kMs + KeyDecoder::kPrefixWait, out);
  feed(decoder, "\xe1q\xf8", 300 * kMs, out);
  EXPECT_EQ(out.keys,
            (std::vector<PcKey>{{0x1E00, kAlt}, {0x1E00, kAlt}, {0x1071, 0}, {0x2D00, kAlt}}));
}

TEST(KeyDecoder, CtrlCIsControlBreakAtOnceAndNeverAKey) {
  KeyDecoder decoder;
  Recorder out;
  feed(decoder,
       "a\x03"
       "b",
       0, out);
  EXPECT_EQ(out.keys, (std::vector<PcKey>{{0x1E61, 0}, {0x3062, 0}}));
  EXPECT_EQ(out.breaks_after, (std::vector<int>{1}));

  // Inside a pending prefix it ends the prefix: the Escape goes first, then the break.
  Recorder after_escape;
  feed(decoder, "\x1b\x03", 0, after_escape);
  EXPECT_EQ(after_escape.keys, (std::vector<PcKey>{{keys::kEscape, 0}}));
  EXPECT_EQ(after_escape.breaks_after, (std::vector<int>{1}));
}

TEST(KeyDecoder, APasteLongerThanItsBufferLosesNothing) {
  std::string paste;
  for (int i = 0; i < 500; ++i) paste += static_cast<char>('a' + i % 26);
  const std::vector<PcKey> keys = decode_all(paste);
  ASSERT_EQ(keys.size(), paste.size());
  for (std::size_t i = 0; i < paste.size(); ++i)
    EXPECT_EQ(keys[i].code & 0xFF, static_cast<std::uint8_t>(paste[i]));
}

}  // namespace
}  // namespace platform
