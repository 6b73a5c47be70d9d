// The one clock behind the doors: it serves the program's delay, its keyboard waits and every
// simulated device. Time is counted in nanoseconds from the start of the run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

using Nanos = std::uint64_t;
inline constexpr Nanos kNanosPerMs = 1'000'000;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanos now() const = 0;
  virtual bool is_virtual() const = 0;
  // Real clock: sleeps until `deadline` or until something wakes it earlier (input on a
  // watched descriptor or on one of `also_watch`, a signal, a device thread calling wake).
  // Virtual clock: time becomes `deadline` at once (never earlier than it is).
  virtual void wait_until(Nanos deadline, std::span<const int> also_watch = {}) = 0;
  // Lets time run up to `lead` ahead of real time in the waits that follow: a wait that would
  // end no later than that takes no time, its deadline becoming the time. 0 keeps time with
  // real time. A virtual clock has no real time to keep.
  virtual void set_lead(Nanos lead) { (void)lead; }
};

// Time that passes only when the program waits: tests and the script mode.
class VirtualClock final : public Clock {
 public:
  Nanos now() const override { return now_; }
  bool is_virtual() const override { return true; }
  void wait_until(Nanos deadline, std::span<const int> = {}) override {
    if (deadline > now_) now_ = deadline;
  }

 private:
  Nanos now_ = 0;
};

// Wall-clock time, optionally running `speed` times faster than real time (a demonstration
// aid for the simulated PC). Sleeping wakes early when a watched descriptor becomes readable
// or when wake() is called (from a signal handler or another thread).
class RealClock final : public Clock {
 public:
  explicit RealClock(unsigned speed = 1);
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  Nanos now() const override;
  bool is_virtual() const override { return false; }
  void wait_until(Nanos deadline, std::span<const int> also_watch = {}) override;
  void set_lead(Nanos lead) override { lead_ = lead; }
  // How long a wait until `deadline` would sleep, in this clock's time: 0 when it would not.
  Nanos sleep_before(Nanos deadline) const;

  void watch_descriptor(int fd);
  // Async-signal-safe.
  void wake();

  // What the sleeps saw of the descriptors given to watch_descriptor: how many sleeps there
  // have been, when the last one ended, and whether `fd` was readable (or hung up) then.
  std::uint64_t sleeps() const { return sleeps_; }
  Nanos last_sleep_end() const { return last_sleep_end_; }
  bool was_ready(int fd) const;

 private:
  Nanos wall() const;

  unsigned speed_;
  std::int64_t start_ns_;
  int wake_pipe_[2] = {-1, -1};
  std::vector<int> watched_;
  std::vector<bool> ready_;  // of watched_, at the end of the last sleep
  Nanos lead_ = 0;
  Nanos ahead_ = 0;  // the time run ahead to
  std::uint64_t sleeps_ = 0;
  Nanos last_sleep_end_ = 0;
};

}  // namespace platform
