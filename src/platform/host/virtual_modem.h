// A simulated Hayes-compatible modem on a pseudo-terminal, for any terminal program (or this
// one) to talk to without hardware. A pseudo-terminal carries no status lines: the modem is as
// on a cable with only TX and RX.
#pragma once

#include <cstdio>
#include <string>

namespace platform::host {

struct VirtualModemOptions {
  std::string model = "modem";  // a modem of the machine descriptions' devices
  std::string link;             // a symbolic link to make to the terminal; empty for none
};

// Checks the options before anything is made; false with `error` saying why.
bool check_virtual_modem(const VirtualModemOptions& options, std::string* error);
// Makes the pseudo-terminal, prints its path on `out` and serves the modem until SIGINT or
// SIGTERM, then removes the link; returns the exit code (0 for an orderly stop).
int run_virtual_modem(const VirtualModemOptions& options, std::FILE* out);

}  // namespace platform::host
