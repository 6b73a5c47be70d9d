// Events of the simulated devices on the one clock. A device schedules what happens at a
// later time (a character finishing on the line, a guard time running out); the runtime runs
// the events in time order at interrupt points and while the program waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/clock_source.h"

namespace platform {

class Scheduler {
 public:
  using Callback = std::function<void()>;
  using EventId = std::uint64_t;

  explicit Scheduler(const Clock& clock) : clock_(clock) {}

  // The time of the event being run, or the clock's time outside events.
  Nanos now() const { return running_ ? event_time_ : clock_.now(); }

  EventId schedule_at(Nanos time, Callback callback);
  EventId schedule_after(Nanos delay, Callback callback) {
    return schedule_at(now() + delay, std::move(callback));
  }
  // Cancelling an event that has run or was cancelled already does nothing.
  void cancel(EventId id);

  std::optional<Nanos> next_event_time() const;
  // Runs the earliest event due at or before `time` (ties in the order they were scheduled);
  // returns false when none is due.
  bool run_one_due(Nanos time);

 private:
  const Clock& clock_;
  std::map<std::pair<Nanos, EventId>, Callback> events_;
  std::map<EventId, Nanos> times_;
  EventId next_id_ = 1;
  bool running_ = false;
  Nanos event_time_ = 0;
};

}  // namespace platform
