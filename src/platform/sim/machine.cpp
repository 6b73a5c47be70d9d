// Placeholder until the simulated PC lands: a machine without any serial hardware.
#include "platform/sim/machine.h"

namespace platform::sim {

bool check_machine(std::string_view text, std::string* error) {
  if (text == "bare") return true;
  *error = "unknown machine: " + std::string(text);
  return false;
}

std::unique_ptr<HardwareBackend> build_machine(std::string_view, Scheduler&) {
  return nullptr;
}

void print_machine_list(std::FILE* out) {
  std::fputs("bare      no UART at all\n", out);
}

const char* machine_help() {
  return "  bare\n";
}

}  // namespace platform::sim
