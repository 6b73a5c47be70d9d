// Placeholder until the terminal backend lands.
#include "platform/term/terminal_console.h"

namespace platform {

std::unique_ptr<ConsoleBackend> open_terminal_console(RealClock&, std::string* error) {
  *error = "the terminal console is not built yet; use --keys or --script";
  return nullptr;
}

}  // namespace platform
