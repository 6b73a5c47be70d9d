/*
 * Keeps a time in nanoseconds since construction, running at speed_ times the monotonic clock.
 * wait_until sleeps until a deadline with ppoll, watching a wake pipe and other descriptors. A
 * deadline within lead_ of real time is not slept for: ahead_ moves to it, and now() reports the
 * later of real time and ahead_. wake() writes to the pipe so that a sleeping wait returns early,
 * and was_ready reports what the last wait saw.
 */
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock_source.h"

namespace platform {

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

// A speed of 0 becomes 1, which keeps the division in wait_until defined.
RealClock::RealClock(unsigned speed) : speed_(std::max(1u, speed)), start_ns_(monotonic_ns()) {
  if (pipe(wake_pipe_) == 0) {
    for (int fd : wake_pipe_) {
      // Non-blocking ends make wake never block when the pipe is full, and let the drain loop stop
      // once the pipe is empty.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

RealClock::~RealClock() {
  for (int fd : wake_pipe_)
    if (fd >= 0) close(fd);
}

Nanos RealClock::wall() const {
  return static_cast<Nanos>(monotonic_ns() - start_ns_) * speed_;
}

Nanos RealClock::now() const {
  return std::max(wall(), ahead_);
}

void RealClock::watch_descriptor(int fd) {
  watched_.push_back(fd);
  ready_.push_back(false);
}

void RealClock::wake() {
  const char byte = 1;
  if (wake_pipe_[1] >= 0) {
    ssize_t ignored = write(wake_pipe_[1], &byte, 1);
    (void)ignored;
  }
}

bool RealClock::was_ready(int fd) const {
  for (std::size_t i = 0; i < watched_.size(); ++i)
    if (watched_[i] == fd) return ready_[i];
  return false;
}

Nanos RealClock::sleep_before(Nanos deadline) const {
  const Nanos real = wall();
  const Nanos current = std::max(real, ahead_);
  if (deadline <= current) return 0;
  if (lead_ > 0 && deadline - real <= lead_) return 0;
  return deadline - real;
}

void RealClock::wait_until(Nanos deadline, std::span<const int> also_watch) {
  const Nanos real = wall();
  const Nanos current = std::max(real, ahead_);
  if (deadline <= current) return;
  if (lead_ > 0 && deadline - real <= lead_) {
    ahead_ = deadline;
    return;
  }
  pollfd fds[16];
  nfds_t count = 0;
  if (wake_pipe_[0] >= 0) fds[count++] = {wake_pipe_[0], POLLIN, 0};
  const nfds_t first_watched = count;
  for (int fd : watched_)
    if (count < 16) fds[count++] = {fd, POLLIN, 0};
  for (int fd : also_watch)
    if (count < 16) fds[count++] = {fd, POLLIN, 0};
  // Sleep in real nanoseconds; the clock may run faster than real time. Without a deadline
  // only an event ends the sleep.
  timespec timeout{};
  const bool forever = deadline == ~Nanos{0};
  if (!forever) {
    // The wait is rounded up so that it never ends before the deadline: 10 clock nanoseconds at
    // speed 4 give (10 + 3) / 4 = 3 real nanoseconds.
    const Nanos real_wait = (deadline - real + speed_ - 1) / speed_;
    timeout = {static_cast<time_t>(real_wait / 1'000'000'000),
               static_cast<long>(real_wait % 1'000'000'000)};
  }
  const int ready = ppoll(fds, count, forever ? nullptr : &timeout, nullptr);
  ++sleeps_;
  last_sleep_end_ = now();
  for (std::size_t i = 0; i < watched_.size(); ++i)
    ready_[i] = ready > 0 && first_watched + i < count && fds[first_watched + i].revents != 0;
  // The pipe is drained so that old wake bytes do not cut short the next wait.
  if (ready > 0 && (fds[0].revents & POLLIN) && wake_pipe_[0] >= 0) {
    char drain[64];
    while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
    }
  }
}

}  // namespace platform
