// The Analog Test module: the carrier tests, their shared state, the row-25 messages, the
// carrier test dialogs and the two traffic panes.
#pragma once

#include <cstdint>

struct LineTestState {
  const char* mode_name;
  bool aborted;
  std::int16_t pass;
  std::int16_t loop_count;
  std::int16_t originate_errors;
  std::int16_t answer_errors;
  bool t1_loopback;
  std::int16_t test_value;
  std::int16_t last_received;
  std::int16_t loopback_counter;
  std::int16_t loopback_choice;
};

extern LineTestState line_test_state;

void run_carrier_tests();
void reset_modem_lines();
void restore_modem_lines();

void begin_originate_test();
void run_originate_test();
void begin_answer_test();
void run_answer_test();
void exchange_test_bytes(std::int16_t& errors);
void start_t1_loopback();
void stop_t1_loopback();

void open_sent_pane();
void open_received_pane();

void show_status_message(const char* text);
void show_test_status(std::int16_t errors, const char* mode_name, std::int16_t pass);
bool show_carrier_info();
std::int16_t ask_manual_carrier();
bool check_carrier_present();
std::int16_t ask_loop_count();

std::int16_t analog_test_version();
