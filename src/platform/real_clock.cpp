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

RealClock::RealClock(unsigned speed) : speed_(std::max(1u, speed)), start_ns_(monotonic_ns()) {
  if (pipe(wake_pipe_) == 0) {
    for (int fd : wake_pipe_) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
}

RealClock::~RealClock() {
  for (int fd : wake_pipe_)
    if (fd >= 0) close(fd);
}

Nanos RealClock::now() const {
  return static_cast<Nanos>(monotonic_ns() - start_ns_) * speed_;
}

void RealClock::watch_descriptor(int fd) {
  watched_.push_back(fd);
}

void RealClock::wake() {
  const char byte = 1;
  if (wake_pipe_[1] >= 0) {
    ssize_t ignored = write(wake_pipe_[1], &byte, 1);
    (void)ignored;
  }
}

void RealClock::wait_until(Nanos deadline, std::span<const int> also_watch) {
  const Nanos current = now();
  if (deadline <= current) return;
  // Sleep in real nanoseconds; the clock may run faster than real time.
  const Nanos real_wait = (deadline - current + speed_ - 1) / speed_;
  pollfd fds[16];
  nfds_t count = 0;
  if (wake_pipe_[0] >= 0) fds[count++] = {wake_pipe_[0], POLLIN, 0};
  for (int fd : watched_)
    if (count < 16) fds[count++] = {fd, POLLIN, 0};
  for (int fd : also_watch)
    if (count < 16) fds[count++] = {fd, POLLIN, 0};
  timespec timeout{static_cast<time_t>(real_wait / 1'000'000'000),
                   static_cast<long>(real_wait % 1'000'000'000)};
  const int ready = ppoll(fds, count, &timeout, nullptr);
  if (ready > 0 && (fds[0].revents & POLLIN) && wake_pipe_[0] >= 0) {
    char drain[64];
    while (read(wake_pipe_[0], drain, sizeof drain) > 0) {
    }
  }
}

}  // namespace platform
