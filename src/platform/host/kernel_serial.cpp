/*
 * Finds the kernel's ttyS UARTs at I/O ports by reading the type, io_type and port attributes
 * under /sys/class/tty. It finds who holds a port by scanning each process's /proc fd links and
 * the first field of /proc/consoles. kernel_io_ports sorts what it keeps by the number after ttyS,
 * because readdir gives entries in no set order, and kernel_port_at searches that list by base
 * address. kernel_port_users joins processes_holding on the /dev path with is_console, and text()
 * formats the result.
 */
#include "platform/host/kernel_serial.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::host {

namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kSerialPrefix[] = "ttyS";
constexpr int kUpioPort = 0;  // the driver's io_type for a UART at I/O ports

// Parses the first line of a sysfs attribute in `base`. It returns false when the file cannot be
// read, its first line is empty, or no digit was parsed (end still at the start). Text after the
// digits is ignored.
bool read_number(const std::string& path, int base, unsigned long* value) {
  std::ifstream file(path);
  std::string text;
  if (!std::getline(file, text) || text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, base);
  return end != text.c_str();
}

// The number after "ttyS", or -1 for another name.
int serial_number(const char* name) {
  // sizeof counts the terminating nul, hence the -1. For example, "ttyS12" gives 12, while "ttyS"
  // (no digits) and "ttyS1a" (end not at the nul) give -1.
  if (std::strncmp(name, kSerialPrefix, sizeof kSerialPrefix - 1) != 0) return -1;
  const char* digits = name + sizeof kSerialPrefix - 1;
  char* end = nullptr;
  const long number = std::strtol(digits, &end, 10);
  return end != digits && *end == '\0' ? static_cast<int>(number) : -1;
}

bool is_console(const std::string& name) {
  // Each line of /proc/consoles starts with the device name, so only the first field is compared.
  // A file that cannot be opened reads as no console.
  std::ifstream consoles("/proc/consoles");
  std::string line;
  while (std::getline(consoles, line)) {
    std::istringstream fields(line);
    std::string device;
    if (fields >> device && device == name) return true;
  }
  return false;
}

}  // namespace

std::vector<KernelPort> kernel_io_ports() {
  std::vector<std::pair<int, KernelPort>> found;
  DIR* directory = opendir(kTtyClass);
  if (directory == nullptr) return {};
  while (dirent* entry = readdir(directory)) {
    const int number = serial_number(entry->d_name);
    if (number < 0) continue;
    const std::string dir = std::string(kTtyClass) + "/" + entry->d_name + "/";
    unsigned long type = 0, io_type = 0, port = 0;
    // A port is kept only when the driver found a UART (type non-zero), it sits in I/O space, and
    // its hexadecimal address is non-zero and fits the 16-bit port range.
    if (!read_number(dir + "type", 10, &type) || type == 0) continue;  // no UART found there
    if (!read_number(dir + "io_type", 10, &io_type) || io_type != kUpioPort) continue;
    if (!read_number(dir + "port", 16, &port) || port == 0 || port > 0xFFFF) continue;
    found.push_back({number, KernelPort{entry->d_name, static_cast<std::uint16_t>(port)}});
  }
  closedir(directory);
  // Sorting by the numeric suffix puts ttyS2 before ttyS10, which a name comparison would not.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<KernelPort> ports;
  for (auto& [number, port] : found) ports.push_back(std::move(port));
  return ports;
}

const KernelPort* kernel_port_at(const std::vector<KernelPort>& ports, std::uint16_t base) {
  for (const KernelPort& port : ports)
    if (port.base == base) return &port;
  return nullptr;
}

std::string processes_holding(const std::string& path) {
  char target[PATH_MAX];
  // The fd links in /proc name canonical absolute paths, so the path is resolved first to compare
  // them as strings. A path that cannot be resolved has no holders.
  if (realpath(path.c_str(), target) == nullptr) return {};
  std::string found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (dirent* entry = readdir(proc)) {
    const char* pid = entry->d_name;
    // Only numeric entries are processes. This process is skipped so that its own descriptor is
    // not reported.
    if (*pid < '0' || *pid > '9' || std::atoi(pid) == getpid()) continue;
    const std::string fd_dir = std::string("/proc/") + pid + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    // A process whose fd directory cannot be opened, because it has exited or access is refused,
    // is left out.
    if (fds == nullptr) continue;
    bool holds = false;
    while (dirent* fd = readdir(fds)) {
      char link[PATH_MAX];
      const std::string fd_path = fd_dir + "/" + fd->d_name;
      // readlink writes no nul, so one byte is kept for the one added below. Entries that are not
      // links, such as "." and "..", fail and are skipped.
      const ssize_t length = readlink(fd_path.c_str(), link, sizeof link - 1);
      if (length <= 0) continue;
      link[length] = '\0';
      if (std::strcmp(link, target) == 0) holds = true;
    }
    closedir(fds);
    if (!holds) continue;
    // comm stays "?" when the name cannot be read. fgets keeps the newline, and strcspn cuts it.
    char comm[64] = "?";
    if (FILE* file = std::fopen((std::string("/proc/") + pid + "/comm").c_str(), "r")) {
      if (std::fgets(comm, sizeof comm, file) != nullptr) comm[std::strcspn(comm, "\n")] = '\0';
      std::fclose(file);
    }
    found += (found.empty() ? "" : ", ") + std::string("pid ") + pid + " (" + comm + ")";
  }
  closedir(proc);
  return found;
}

std::string PortUsers::text() const {
  // For example, "pid 85 (getty)" plus the console gives "pid 85 (getty), the kernel's console".
  // With no processes the text is just "the kernel's console".
  if (!console) return processes;
  return processes + (processes.empty() ? "" : ", ") + "the kernel's console";
}

PortUsers kernel_port_users(const std::string& name) {
  // The tty name is looked up under /dev, so ttyS0 becomes /dev/ttyS0.
  return PortUsers{processes_holding("/dev/" + name), is_console(name)};
}

}  // namespace platform::host
