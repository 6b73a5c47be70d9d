/*
 * Lists the devices that can be attached to a UART's cable, each with a name, a one-line
 * description and a factory. Each modem entry instantiates make_modem with a profile and,
 * optionally, a fault. Device_kinds hands out the whole table in its written order, and
 * find_device_kind looks up one entry by name.
 */
#include "platform/sim/device_table.h"

#include "platform/sim/modem.h"
#include "platform/sim/plain_devices.h"

namespace platform::sim {

namespace {

// The order here is the order device_kinds returns.
constexpr DeviceKind kDeviceKinds[] = {
    {"nothing", "nothing attached: status lines off, characters lost", make_nothing_attached},
    {"loopback", "loopback plug: TX to RX, RTS to CTS, DTR to DSR, DCD and RI", make_loopback_plug},
    {"modem", "2400 bit/s Hayes-compatible modem (I0: 240)", make_modem<&kModem2400>},
    {"modem1200", "1200 bit/s modem (I0: 120)", make_modem<&kModem1200>},
    {"modem-hst", "HST 9600 bit/s modem, takes &B and &M (I0: 9600)", make_modem<&kModemHst>},
    {"modem-v32bis", "V.32bis 14400 bit/s modem, takes &B and &M (I0: 14400)",
     make_modem<&kModemV32bis>},
    {"modem-noid", "2400 bit/s modem whose I0 answers ERROR",
     make_modem<&kModem2400, ModemFault::no_identification>},
    {"modem-dead", "2400 bit/s modem, powered (DSR, CTS) but never answering",
     make_modem<&kModem2400, ModemFault::dead>},
    {"modem-off", "2400 bit/s modem switched off: no status line, no answer",
     make_modem<&kModem2400, ModemFault::off>},
    {"modem-late", "2400 bit/s modem silent until the second DTR drop after power-on",
     make_modem<&kModem2400, ModemFault::late>},
    {"modem-reject-s2", "2400 bit/s modem answering ERROR to every line that sets S2",
     make_modem<&kModem2400, ModemFault::reject_setup>},
    {"modem-forced-dcd", "2400 bit/s modem with DCD strapped on",
     make_modem<&kModem2400, ModemFault::forced_carrier>},
    {"modem-noisy", "2400 bit/s modem on a noisy line: about 1 data byte in 50 altered",
     make_modem<&kModem2400, ModemFault::noisy_line>},
    {"modem-slow-echo", "2400 bit/s modem returning each data byte 1.5 s late",
     make_modem<&kModem2400, ModemFault::slow_echo>},
};

}  // namespace

// The span covers the static array, so it stays valid for the whole program.
std::span<const DeviceKind> device_kinds() {
  return kDeviceKinds;
}

const DeviceKind* find_device_kind(std::string_view name) {
  // The comparison is exact and case-sensitive, and the first match wins.
  for (const DeviceKind& kind : kDeviceKinds)
    if (kind.name == name) return &kind;
  // An unknown name gives null, which the caller must check.
  return nullptr;
}

}  // namespace platform::sim
