#include "platform/sim/device_table.h"

#include "platform/sim/plain_devices.h"

namespace platform::sim {

namespace {

constexpr DeviceKind kDeviceKinds[] = {
    {"nothing", "nothing attached: status lines off, characters lost", make_nothing_attached},
    {"loopback", "loopback plug: TX to RX, RTS to CTS, DTR to DSR, DCD and RI", make_loopback_plug},
};

}  // namespace

std::span<const DeviceKind> device_kinds() {
  return kDeviceKinds;
}

const DeviceKind* find_device_kind(std::string_view name) {
  for (const DeviceKind& kind : kDeviceKinds)
    if (kind.name == name) return &kind;
  return nullptr;
}

}  // namespace platform::sim
