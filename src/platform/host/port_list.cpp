/*
 * Prints one line per serial port that libserialport lists, for --list-ports. Each line is built
 * from the path, the transport, and for USB the vendor and product ids and the manufacturer,
 * product and serial strings. It ends with the UART type from the port's sysfs entry, read without
 * opening the port. Fields the library or sysfs leave out are skipped.
 */
#include "platform/host/port_list.h"

#include <libserialport.h>

#include <array>
#include <fstream>
#include <string>
#include <string_view>

namespace platform::host {

namespace {

// The kernel's serial_core port types that the program knows by name.
constexpr std::array<std::string_view, 5> kKernelUartNames = {"", "8250", "16450", "16550",
                                                              "16550A"};

// Only USB and Bluetooth get their own name; every other transport prints as "native".
std::string_view transport_name(sp_transport transport) {
  switch (transport) {
    case SP_TRANSPORT_USB:
      return "USB";
    case SP_TRANSPORT_BLUETOOTH:
      return "Bluetooth";
    default:
      return "native";
  }
}

// The UART type in the kernel's sysfs entry for the port, read without opening the port (an
// open can raise DTR on the cable).
std::string kernel_uart(const char* path) {
  // Takes the last path component, so "/dev/ttyS1" looks at /sys/class/tty/ttyS1/type. A path
  // without '/' gives npos + 1 = 0, which is the whole path.
  const std::string_view name =
      std::string_view(path).substr(std::string_view(path).rfind('/') + 1);
  std::ifstream file("/sys/class/tty/" + std::string(name) + "/type");
  unsigned type = 0;
  // An unreadable file or type 0 adds nothing; type 4 gives "UART 16550A", and type 9 gives "UART
  // type 9".
  if (!(file >> type) || type == 0) return {};
  if (type < kKernelUartNames.size()) return "UART " + std::string(kKernelUartNames[type]);
  return "UART type " + std::to_string(type);
}

void add_field(std::string* line, const char* label, const char* value) {
  // Null or empty values add nothing, so a missing USB string leaves no gap. An empty label puts
  // the bare value after the two spaces.
  if (value == nullptr || *value == '\0') return;
  *line += "  ";
  *line += label;
  *line += value;
}

}  // namespace

bool print_port_list(std::FILE* out) {
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK) {
    std::fprintf(stderr, "baudwrangler: cannot list the serial ports: %s\n",
                 sp_last_error_message());
    return false;
  }
  int count = 0;
  for (; ports[count] != nullptr; ++count) {
    sp_port* port = ports[count];
    const char* path = sp_get_port_name(port);
    const sp_transport transport = sp_get_port_transport(port);
    std::string line = path;
    line += "  ";
    line += transport_name(transport);
    if (transport == SP_TRANSPORT_USB) {
      int vid = 0, pid = 0;
      if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
        char ids[16];
        // Masking keeps each id to four hex digits, so the nine characters and their terminator
        // fit in `ids`.
        std::snprintf(ids, sizeof ids, "%04x:%04x", vid & 0xFFFF, pid & 0xFFFF);
        line += std::string("  ") + ids;
      }
      add_field(&line, "", sp_get_port_usb_manufacturer(port));
      add_field(&line, "", sp_get_port_usb_product(port));
      add_field(&line, "serial ", sp_get_port_usb_serial(port));
    }
    const std::string uart = kernel_uart(path);
    add_field(&line, "", uart.c_str());
    std::fprintf(out, "%s\n", line.c_str());
  }
  sp_free_port_list(ports);
  // The list is freed before this line, so `count` is the only thing kept from it.
  if (count == 0) std::fprintf(out, "no serial ports found\n");
  return true;
}

}  // namespace platform::host
