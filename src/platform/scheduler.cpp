/*
 * Keeps pending events in one map keyed by (time, id), so the earliest comes first and ties go to
 * the lower id, which is the one scheduled first. A second map from id to time lets cancel rebuild
 * that key. Run_one_due takes each callback out before running it, and now() reports the event's
 * own time while it runs.
 */
#include "platform/scheduler.h"

namespace platform {

Scheduler::EventId Scheduler::schedule_at(Nanos time, Callback callback) {
  const Nanos earliest = now();
  // A time already past is moved up to now(), so no event lands behind the time it was scheduled
  // at; inside a running event that is the event's own time.
  if (time < earliest) time = earliest;
  const EventId id = next_id_++;
  events_.emplace(std::make_pair(time, id), std::move(callback));
  times_.emplace(id, time);
  return id;
}

void Scheduler::cancel(EventId id) {
  auto found = times_.find(id);
  if (found == times_.end()) return;
  events_.erase({found->second, id});
  times_.erase(found);
}

std::optional<Nanos> Scheduler::next_event_time() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.first;
}

bool Scheduler::run_one_due(Nanos time) {
  if (events_.empty()) return false;
  auto first = events_.begin();
  if (first->first.first > time) return false;
  const Nanos event_time = first->first.first;
  // The callback is moved out and both entries erased before it runs, so a callback that cancels
  // its own id finds nothing, and events it schedules are in the map for the next call.
  Callback callback = std::move(first->second);
  times_.erase(first->first.second);
  events_.erase(first);
  // The outer running state is saved and restored, so a call made from inside a callback leaves
  // now() as it found it.
  const bool was_running = running_;
  const Nanos previous_time = event_time_;
  running_ = true;
  event_time_ = event_time;
  callback();
  running_ = was_running;
  event_time_ = previous_time;
  return true;
}

}  // namespace platform
