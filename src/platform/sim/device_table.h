// The kinds of device that a machine description can put at the end of a UART's cable. Adding
// a kind is one entry in the table of device_table.cpp and its factory function.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/sim/cable.h"

namespace platform::sim {

struct DeviceKind {
  std::string_view name;     // as written in a description: lower case, no ',' ':' '+' '='
  std::string_view summary;  // one line for the help
  std::unique_ptr<CableDevice> (*make)();
};

std::span<const DeviceKind> device_kinds();
// Null when no kind has that name.
const DeviceKind* find_device_kind(std::string_view name);

}  // namespace platform::sim
