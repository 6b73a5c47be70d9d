// Fuzzes the decoder of the bytes a terminal sends for keys. The input is a run of reads, each
// some bytes at some time after the one before, decoded as the terminal console does it (feed
// what a read brought, then let a prefix whose wait has run out go). The same bytes split
// otherwise (a byte per read, at the same times) must give the same keys: how the terminal's
// output is cut into reads is chance. Once a wait has passed after the last read, nothing is
// left pending.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/term/key_decoder.h"

namespace {

using platform::Nanos;

struct Recorder final : platform::KeySink {
  // Every key's code and flags; Control-Break as a value no key has.
  std::vector<std::uint32_t> events;
  void key(platform::PcKey key) override {
    events.push_back(std::uint32_t{key.code} | std::uint32_t{key.flags} << 16);
  }
  void control_break() override { events.push_back(0xFFFFFFFF); }
};

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  platform::KeyDecoder whole, bytewise;
  Recorder whole_keys, bytewise_keys;
  Nanos now = 0;
  while (input.remaining_bytes() > 0) {
    // Reads come from a few milliseconds to a tenth of a second apart: either side of the
    // prefix's wait.
    now += input.ConsumeIntegralInRange<Nanos>(0, 100) * platform::kNanosPerMs;
    const std::vector<std::uint8_t> bytes =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 256));
    if (bytes.empty()) break;  // a read brings at least a byte
    whole.feed(bytes.data(), bytes.size(), now, whole_keys);
    whole.expire(now, whole_keys);
    for (std::uint8_t byte : bytes) bytewise.feed(&byte, 1, now, bytewise_keys);
    bytewise.expire(now, bytewise_keys);
  }
  now += platform::KeyDecoder::kPrefixWait;
  whole.expire(now, whole_keys);
  bytewise.expire(now, bytewise_keys);
  require(!whole.deadline() && !bytewise.deadline());
  require(whole_keys.events == bytewise_keys.events);
  return 0;
}
