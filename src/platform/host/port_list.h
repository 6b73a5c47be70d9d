// The operating system's serial ports, a line each, for --list-ports.
#pragma once

#include <cstdio>

namespace platform::host {

// Prints the ports, or "no serial ports found"; false when the listing itself failed.
bool print_port_list(std::FILE* out);

}  // namespace platform::host
