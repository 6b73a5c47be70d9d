/*
 * At start, standard descriptors that are closed are filled with /dev/null. At exit, stdout is
 * closed, and a failed write or close is turned into a message on stderr and exit code 1.
 */
#include "platform/output_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int kLostOutputCode = 1;

void occupy_closed_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    // A descriptor counts as closed only when F_GETFD fails with EBADF.
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

void check_at_exit() {
  const bool write_failed = std::ferror(stdout) != 0;
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  if (!write_failed && !close_failed) return;
  // errno is cleared first, so any reason comes only from fclose; an earlier write error gives no
  // reason.
  const int reason = close_failed ? errno : 0;
  std::fprintf(stderr, "baudwrangler: cannot write to standard output%s%s\n",
               reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
  _exit(kLostOutputCode);
}

}  // namespace

void check_standard_output_at_exit() {
  occupy_closed_standard_descriptors();
  std::atexit(check_at_exit);
}

}  // namespace platform
