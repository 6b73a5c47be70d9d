/*
 * Puts the program's module-level records back to their start-of-program values: each record
 * value-initialized, the tables zeroed, the port flag cleared and the receive queue reset. The
 * after-start-up variant then layers on the settings that start-up leaves.
 */
#include "support/program_records.h"

#include "diagnostics/modem_command.h"
#include "diagnostics/query.h"
#include "linetests/carrier_tests.h"
#include "linetests/switch_w.h"
#include "serial/uart_detector.h"
#include "serial/uart_engine.h"
#include "shell/main.h"
#include "shell/program_state.h"
#include "tui/window.h"

namespace testing_support {

void reset_program_records() {
  program_state = {};
  main_loop_state = {};
  screen_state = {};
  modem_profile = {};
  echo_off = false;
  for (std::int16_t& value : s_register_values) value = 0;
  line_test_state = {};
  sent_pane_state = {};
  received_pane_state = {};
  uart_type = 0;
  uart_base = 0;
  for (std::uint16_t& address : ext_port_table) address = 0;
  for (FarPointer& vector : saved_serial_vectors) vector = {};
  port_opened = false;
  // kRxQueueSize is passed so the queue comes back at its full capacity, not a smaller one left by
  // an earlier test.
  rxq_reset(kRxQueueSize);
}

void reset_program_records_after_start_up() {
  reset_program_records();
  // These must follow reset_program_records, which would otherwise wipe them back to zero.
  program_state.hangup_on_close = kTrue;
  screen_state.normal_fg = kColorWhite;
  screen_state.normal_bg = kColorBlue;
}

}  // namespace testing_support
