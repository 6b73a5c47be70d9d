// Stand-ins for operations of modules that are not in this tree yet.
#include <cstdint>
#include <string_view>

#include "diagnostics/display_regs.h"
#include "diagnostics/query.h"
#include "diagnostics/setup.h"
#include "interactive/help.h"
#include "interactive/keyboard.h"
#include "linetests/analog_test.h"
#include "linetests/digital_test.h"
#include "linetests/switch_w.h"
#include "ports/auto_find.h"
#include "ports/change_baud.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"

std::int16_t run_setup() {
  return -1;
}
std::int16_t startup_port_detection() {
  return 0;
}
std::int16_t comm_port_login_menu() {
  return -1;
}
std::int16_t check_port_hardware(std::int16_t) {
  return 0;
}
bool modem_reply_contains(const char* text) {
  const std::string_view received(reinterpret_cast<const char*>(rx_queue.buffer),
                                  rxq_text_length());
  return received.find(text) != std::string_view::npos;
}
void change_baud() {}
void run_loopback_tests() {}
void interactive_mode() {}

std::int16_t auto_find_version() {
  return 26;
}
std::int16_t change_baud_version() {
  return 22;
}
std::int16_t digital_test_version() {
  return 51;
}
std::int16_t help_version() {
  return 10;
}
std::int16_t setup_version() {
  return 63;
}
