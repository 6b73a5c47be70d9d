// The Query module: asks the modem for S-registers 0 to 17, one "ATSn?" at a time, and lists
// them beside the register panels. The replies are read at fixed places, so the modem's command
// echo is switched off around the queries and back on afterwards when it was on before.
#include "diagnostics/query.h"

#include <cstdlib>

#include "interactive/keyboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "serial/uart_engine.h"
#include "tui/window.h"

bool echo_off = false;
std::int16_t s_register_values[kSRegisterCount] = {};

namespace {

constexpr std::int16_t kQueryVersion = 20;

constexpr unsigned kEchoSwitchMs = 1000;
constexpr int kReplyPolls = 1499;  // 1 ms each
// A reply with echo off: CR LF, three digits, CR LF, then CR LF "OK" CR LF.
constexpr std::uint16_t kShortestFullReply = 13;
constexpr std::uint16_t kFirstDigit = 2;
constexpr std::uint16_t kDigitCount = 3;
constexpr int kDigitBufferBytes = 5;

struct SRegisterQuery {
  const char* command;
  const char* line_format;
};

// One line per register; every line but the first starts on a new row.
constexpr SRegisterQuery kQueries[kSRegisterCount] = {
    {"ATS0?", "Answer on Ring      Register  0 = %3d"},
    {"ATS1?", "\r\nRing Count          Register  1 = %3d"},
    {"ATS2?", "\r\nEscape Character    Register  2 = %3d"},
    {"ATS3?", "\r\nCarriage Return     Register  3 = %3d"},
    {"ATS4?", "\r\nLine Feed Char      Register  4 = %3d"},
    {"ATS5?", "\r\nBackspace Char      Register  5 = %3d"},
    {"ATS6?", "\r\nWait For Dial Tone  Register  6 = %3d"},
    {"ATS7?", "\r\nWait For Carrier    Register  7 = %3d"},
    {"ATS8?", "\r\nPause for Comma     Register  8 = %3d"},
    {"ATS9?", "\r\nCarrier Detect Time Register  9 = %3d"},
    {"ATS10?", "\r\nCarrier Loss/Hangup Register 10 = %3d"},
    {"ATS11?", "\r\nTouch Tone Timing   Register 11 = %3d"},
    {"ATS12?", "\r\nEscape Guard Time   Register 12 = %3d"},
    {"ATS13?", "\r\nBit Mapped #1       Register 13 = %3d"},
    {"ATS14?", "\r\nBit Mapped #2       Register 14 = %3d"},
    {"ATS15?", "\r\nBit Mapped #3       Register 15 = %3d"},
    {"ATS16?", "\r\nSelf Test           Register 16 = %3d"},
    {"ATS17?", "\r\nBit Mapped #4       Register 17 = %3d"},
};

void wait_for_reply() {
  for (int poll = 0; poll < kReplyPolls; ++poll) {
    delay(1);
    if (rxq_text_length() >= kShortestFullReply) return;
  }
}

}  // namespace

void modem_echo_off() {
  modem_send_command("ATE0");
  echo_off = true;
  delay(kEchoSwitchMs);
  rxq_reset(kRxQueueSize);
}

void modem_echo_on() {
  modem_send_command("ATE1");
  echo_off = false;
  delay(kEchoSwitchMs);
  rxq_reset(kRxQueueSize);
}

std::int16_t query_s_register(const char* command) {
  char digits[kDigitBufferBytes] = {};
  const bool echo_was_off = echo_off;
  if (!echo_was_off) modem_echo_off();
  rxq_reset(kRxQueueSize);
  modem_send_command(command);
  wait_for_reply();
  rxq_flush();

  // Only what was received counts: a reply shorter than five characters gives fewer digits.
  const std::uint16_t length = rxq_text_length();
  for (std::uint16_t i = 0; i < kDigitCount && kFirstDigit + i < length; ++i)
    digits[i] = static_cast<char>(rx_queue.buffer[kFirstDigit + i]);

  if (!echo_was_off) modem_echo_on();
  return static_cast<std::int16_t>(std::atoi(digits));
}

void show_s_registers() {
  const bool echo_was_off = echo_off;
  modem_echo_off();
  open_frame_window(40, 2, 79, 22, kColorWhite, kColorRed, 0, "S - Register Values", kColorWhite,
                    kColorRed, 0);
  gotoxy(1, 1);
  for (int n = 0; n < kSRegisterCount; ++n) {
    const std::int16_t value = query_s_register(kQueries[n].command);
    s_register_values[n] = value;
    cprintf(kQueries[n].line_format, value);
  }
  if (!echo_was_off) modem_echo_on();
  flush_keyboard();
  cputs("\r\n      PRESS ANY KEY TO CONTINUE");
  getch();
  set_normal_colors();
}

std::int16_t query_version() {
  return kQueryVersion;
}
