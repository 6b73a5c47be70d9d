/*
 * Simulates an AT-command modem on the far end of a UART's cable. Bytes from the UART arrive in
 * receive_from_uart. In command mode they build a command line that execute_line runs. Once
 * connected in data mode they are looped back, and the code watches them for the escape sequence.
 * Calls, escape guard times, slow echo and DTR drop detection are scheduler events whose ids are
 * kept so they can be cancelled. The ModemFault in the options decides when the modem listens, its
 * description and what happens to looped data; update_status drives DSR, CTS and DCD.
 */
#include "platform/sim/modem.h"

#include <algorithm>
#include <cstdio>

namespace platform::sim {

namespace {

constexpr Nanos kMs = kNanosPerMs;
constexpr Nanos kSlowEchoDelay = 1500 * kMs;
constexpr Nanos kFlashTime = 500 * kMs;
constexpr Nanos kPulseTime = 100 * kMs;        // one pulse of a rotary digit
constexpr Nanos kInterdigitPause = 750 * kMs;  // between rotary digits
constexpr Nanos kShortestDialToneWait = 2000 * kMs;
constexpr int kNoiseOneIn = 50;

struct FaultName {
  ModemFault fault;
  const char* suffix;
};

// The matching suffix is appended to the class description in the constructor, so the fault shows
// in the modem's description.
constexpr FaultName kFaultNames[] = {
    {ModemFault::none, ""},
    {ModemFault::no_identification, ", no identification"},
    {ModemFault::dead, ", dead"},
    {ModemFault::off, ", switched off"},
    {ModemFault::late, ", wakes at the second DTR drop"},
    {ModemFault::reject_setup, ", refuses S2"},
    {ModemFault::forced_carrier, ", carrier forced on"},
    {ModemFault::noisy_line, ", noisy line"},
    {ModemFault::slow_echo, ", slow echo"},
};

std::string three_digits(int value) {
  char text[8];
  // Masked to a byte so every value prints as exactly three digits; for example, 7 prints as 007.
  std::snprintf(text, sizeof text, "%03d", value & 0xFF);
  return text;
}

// The eight-bit sum of what the modem's firmware holds: its product code and stored profile.
int firmware_checksum(const ModemClass& modem_class) {
  int sum = 0;
  for (const char* c = modem_class.product_code; *c != 0; ++c)
    sum += static_cast<unsigned char>(*c);
  // For example, product-code bytes summing to 300 plus profile bytes summing to 200 give 500 & FF
  // = 244.
  for (std::uint8_t value : factory_settings(modem_class).s) sum += value;
  return sum & 0xFF;
}

std::uint8_t mask_of(const LineSettings& settings) {
  return static_cast<std::uint8_t>((1u << settings.data_bits) - 1);
}

bool is_a(char c) {
  return c == 'A' || c == 'a';
}

}  // namespace

Modem::Modem(ModemOptions options)
    : options_(options), settings_(factory_settings(*options.modem_class)) {
  description_ = options.modem_class->description;
  for (const FaultName& name : kFaultNames)
    if (name.fault == options.fault) description_ += name.suffix;
  checksum_ = three_digits(firmware_checksum(*options.modem_class));
  // The DTE speed starts no higher than the class's top speed.
  dte_.baud = std::min<std::uint32_t>(dte_.baud, options.modem_class->top_speed);
  line_.reserve(kCommandLineLength);
  last_line_.reserve(kCommandLineLength);
}

Modem::~Modem() {
  if (scheduler_ == nullptr) return;
  // dtr_event_ is cancelled here too, because hang_up leaves it pending.
  for (Scheduler::EventId id : {call_event_, escape_event_, delayed_event_, dtr_event_})
    scheduler().cancel(id);
}

void Modem::connect(UartEnd& uart) {
  uart_ = &uart;
  scheduler_ = &uart.scheduler();
  update_status();
}

bool Modem::listening() const {
  // A late modem listens only after dtr_lost has set awake_; off and dead never listen.
  switch (options_.fault) {
    case ModemFault::off:
    case ModemFault::dead:
      return false;
    case ModemFault::late:
      return awake_;
    default:
      return true;
  }
}

// --- command mode ---

void Modem::receive_from_uart(std::uint8_t byte, const LineSettings& sender) {
  if (uart_ == nullptr || !listening()) return;
  // Checked before data mode, because a call that is still being set up has no data mode yet.
  if (call_ == Call::calling) {
    // Any character from the terminal abandons a call in progress.
    hang_up();
    send_result(ModemResult::no_carrier);
    return;
  }
  if (call_ == Call::connected && data_mode_) {
    receive_data(byte, sender);
    return;
  }
  receive_command_character(byte, sender);
}

void Modem::receive_command_character(std::uint8_t byte, const LineSettings& sender) {
  const bool echo = modem_option(settings_, ModemOption::echo) == 1;
  // Between lines the modem measures every start bit: an "A" at any speed it can follow, in
  // any frame, sets the speed and frame of the line that follows and of its replies.
  if (input_ == Input::awaiting_a && sender.baud <= options_.modem_class->top_speed) {
    const char c = static_cast<char>(byte & mask_of(sender));
    if (is_a(c)) {
      dte_ = sender;
      a_case_ = c;
      input_ = Input::awaiting_t;
      if (echo) send(std::string_view(&c, 1));
      return;
    }
  }
  const ReceivedCharacter received = receive_character(byte, sender, dte_);
  if (!received.received) return;
  const char c = static_cast<char>(received.byte);
  if (echo) send(std::string_view(&c, 1));
  switch (input_) {
    case Input::awaiting_a:
      return;
    case Input::awaiting_t:
      // T must match the case of the A, so "AT" and "at" start a line but "At" does not.
      if (c == a_case_ + ('T' - 'A')) {
        input_ = Input::in_line;
        line_.clear();
        line_overflow_ = false;
      } else if (c == '/') {
        input_ = Input::awaiting_a;
        execute_line(last_line_);
      } else if (is_a(c)) {
        a_case_ = c;
      } else {
        input_ = Input::awaiting_a;
      }
      return;
    case Input::in_line:
      // Line end and backspace are S-register values, so they are compared before the
      // control-character filter that would otherwise drop them.
      if (received.byte == settings_.s[kLineEnd]) {
        end_of_line();
      } else if (received.byte == settings_.s[kBackspace]) {
        if (!line_.empty()) line_.pop_back();
      } else if (received.byte <= ' ' || received.byte == 127) {
        // Blanks and other control characters are not stored.
      } else if (line_.size() < static_cast<std::size_t>(kCommandLineLength)) {
        line_.push_back(c);
      } else {
        // Characters past kCommandLineLength are not stored, and the flag makes the whole line
        // answer ERROR at its end.
        line_overflow_ = true;
      }
      return;
  }
}

void Modem::end_of_line() {
  input_ = Input::awaiting_a;
  // Saved even after an overflow, so A/ then reruns the truncated line without an error.
  last_line_ = line_;
  if (line_overflow_) {
    send_result(ModemResult::error);
    return;
  }
  execute_line(line_);
}

void Modem::execute_line(std::string_view line) {
  ModemCommandLine parsed;
  // The whole line is parsed before any command runs, so a line with a bad command changes no
  // setting.
  if (!parse_command_line(line, options_, register_pointer_, parsed)) {
    send_result(ModemResult::error);
    return;
  }
  for (int i = 0; i < parsed.count; ++i) {
    const ModemCommand& command = parsed.commands[i];
    const int reg = command.reg;
    switch (command.kind) {
      case ModemCommandKind::setting:
        set_modem_option(settings_, command.option, command.value);
        update_status();
        break;
      case ModemCommandKind::select_register:
        register_pointer_ = reg;
        break;
      case ModemCommandKind::read_register:
        register_pointer_ = reg;
        send(information_text(settings_, three_digits(settings_.s[reg])));
        break;
      case ModemCommandKind::write_register:
        register_pointer_ = reg;
        settings_.s[reg] = static_cast<std::uint8_t>(command.value);
        update_status();
        break;
      case ModemCommandKind::identify:
        send(information_text(settings_,
                              command.value == 0 ? options_.modem_class->product_code : checksum_));
        break;
      case ModemCommandKind::hook:
        if (command.value == 0) hang_up();
        break;
      // reset answers OK at once and ignores the rest of the line, while factory_reset carries on
      // with the line.
      case ModemCommandKind::reset:
        load_stored_profile();
        send_result(ModemResult::ok);
        return;
      case ModemCommandKind::factory_reset:
        load_stored_profile();
        break;
      case ModemCommandKind::test:
        if (command.value == 0) {
          if (connection_ == Connection::analog_loopback) hang_up();
          break;
        }
        // The analog loop test needs the modem on hook; value 0 only ends a loop that is running.
        if (call_ != Call::on_hook) {
          send_result(ModemResult::error);
          return;
        }
        connect_to(Connection::analog_loopback);
        return;
      case ModemCommandKind::online:
        if (call_ != Call::connected) {
          send_result(ModemResult::no_carrier);
          return;
        }
        enter_data_mode();
        send_result(ModemResult::connect);
        return;
      case ModemCommandKind::answer:
      case ModemCommandKind::dial:
        if (call_ != Call::on_hook) {
          send_result(ModemResult::error);
          return;
        }
        // The result comes later from the scheduled event, so no OK is sent now.
        start_call(command.kind, command.dial);
        return;
    }
  }
  send_result(ModemResult::ok);
}

void Modem::send(std::string_view text) {
  for (char c : text) uart_->send_to_uart(static_cast<std::uint8_t>(c), dte_);
}

void Modem::send_result(ModemResult result) {
  send(result_text(settings_, result, dte_.baud));
}

void Modem::load_stored_profile() {
  hang_up();
  settings_ = factory_settings(*options_.modem_class);
  update_status();
}

// --- calls ---

void Modem::start_call(ModemCommandKind kind, std::string_view dial) {
  call_ = Call::calling;
  // Bit 0 of the self-test register makes a dial skip both the dial-tone check and the dialing
  // time.
  const bool self_test = (settings_.s[kSelfTest] & 1) != 0;
  Nanos dialing = 0;
  if (kind == ModemCommandKind::dial && !self_test) {
    const Nanos dial_tone_wait =
        std::max(seconds_register(settings_, kDialToneWait), kShortestDialToneWait);
    // When set to wait for a dial tone, the call ends in NO DIALTONE after the wait, which is at
    // least kShortestDialToneWait.
    if (detects_dial_tone(settings_)) {
      call_event_ = scheduler().schedule_after(dial_tone_wait,
                                               [this] { finish_call(ModemResult::no_dialtone); });
      return;
    }
    // For example, a 2 s wait plus tone digits "12" with a tone duration of 70 gives 2 s + 2·2·70
    // ms = 2.28 s.
    dialing = dial_tone_wait + dialing_time(dial);
  }
  if (kind == ModemCommandKind::dial && dial.find(';') != std::string_view::npos) {
    // Dial and come back to command mode without waiting for a carrier.
    call_event_ = scheduler().schedule_after(dialing, [this] { finish_call(ModemResult::ok); });
    return;
  }
  const Nanos carrier_wait = seconds_register(settings_, kCarrierWait);
  // Training is the class's handshake time plus the carrier-detect register in tenths of a second;
  // a self-test connects only if training fits within the carrier wait.
  const Nanos training =
      options_.modem_class->handshake + Nanos{settings_.s[kCarrierDetect]} * 100 * kMs;
  if (self_test && modem_option(settings_, ModemOption::carrier) == 1 && training <= carrier_wait) {
    call_event_ = scheduler().schedule_after(dialing + training,
                                             [this] { connect_to(Connection::self_test); });
    return;
  }
  // Otherwise nothing answers, and the call ends in NO CARRIER after the dialing time plus the
  // carrier wait.
  call_event_ = scheduler().schedule_after(dialing + carrier_wait,
                                           [this] { finish_call(ModemResult::no_carrier); });
}

Nanos Modem::dialing_time(std::string_view dial) const {
  bool pulse = false;
  Nanos time = 0;
  for (char c : dial) {
    if (c == 'T' || c == 't') pulse = false;
    if (c == 'P' || c == 'p') pulse = true;
    if (c == ',') time += seconds_register(settings_, kCommaPause);
    if (c == '!') time += kFlashTime;
    const bool digit = c >= '0' && c <= '9';
    if (pulse && digit) {
      // Pulse digit 0 is ten pulses, so "P05" takes 10·100+750 plus 5·100+750 = 3000 ms.
      time += Nanos(c == '0' ? 10 : c - '0') * kPulseTime + kInterdigitPause;
    } else if (!pulse && (digit || c == '*' || c == '#' || (c >= 'A' && c <= 'D') ||
                          (c >= 'a' && c <= 'd'))) {
      time += 2 * Nanos{settings_.s[kToneDuration]} * kMs;  // the tone and the gap after it
    }
  }
  return time;
}

void Modem::finish_call(ModemResult result) {
  // Cleared because the event stored in call_event_ is the one now running.
  call_event_ = 0;
  call_ = Call::on_hook;
  update_status();
  send_result(result);
}

void Modem::connect_to(Connection connection) {
  call_event_ = 0;
  call_ = Call::connected;
  connection_ = connection;
  enter_data_mode();
  update_status();
  send_result(ModemResult::connect);
}

void Modem::enter_data_mode() {
  data_mode_ = true;
  plus_count_ = 0;
  last_data_end_ = scheduler().now();
}

void Modem::hang_up() {
  for (Scheduler::EventId id : {call_event_, escape_event_, delayed_event_}) scheduler().cancel(id);
  // dtr_event_ is left pending, so a DTR drop in progress still counts after a hang-up.
  call_event_ = escape_event_ = delayed_event_ = 0;
  delayed_.clear();
  call_ = Call::on_hook;
  connection_ = Connection::none;
  data_mode_ = false;
  plus_count_ = 0;
  input_ = Input::awaiting_a;
  update_status();
}

// --- data mode ---

void Modem::receive_data(std::uint8_t byte, const LineSettings& sender) {
  const Nanos now = scheduler().now();
  // The character started one character time before it arrived; min keeps that start from going
  // below 0 near the beginning of time.
  const Nanos started = now - std::min(now, sender.character_time());
  // Silence is the gap from the end of the last data character to the start of this one, or 0 when
  // they overlap.
  const Nanos silence = started > last_data_end_ ? started - last_data_end_ : 0;
  last_data_end_ = now;
  scheduler().cancel(escape_event_);  // the silence after the escape characters is broken
  escape_event_ = 0;
  const ReceivedCharacter received = receive_character(byte, sender, dte_);
  if (!received.received) return;
  track_escape(received.byte, silence);
  // With full duplex off the modem also echoes locally, so together with the loop the DTE receives
  // each byte twice.
  if (modem_option(settings_, ModemOption::full_duplex) == 0)
    uart_->send_to_uart(received.byte, dte_);
  // Every connection there can be is a loop through the modem's own carrier: what goes out
  // comes back.
  loop_back(received.byte);
}

// Three escape characters, each within the guard time of the one before, with a guard time of
// silence before the first and after the last, bring back command mode; they are data too.
void Modem::track_escape(std::uint8_t character, Nanos silence) {
  const int escape = escape_character(settings_);
  if (escape < 0 || character != escape) {
    plus_count_ = 0;
    return;
  }
  const Nanos guard = guard_time(settings_);
  // A long enough silence starts a new count at 1; otherwise the count grows only if it had
  // already started, so "a++" with no pause before the first + never escapes.
  if (silence >= guard)
    plus_count_ = 1;
  else if (plus_count_ > 0)
    ++plus_count_;
  // A fourth escape character makes the count 4; receive_data has already cancelled the pending
  // event, so data mode stays on.
  if (plus_count_ != 3) return;
  escape_event_ = scheduler().schedule_after(guard, [this] {
    escape_event_ = 0;
    plus_count_ = 0;
    data_mode_ = false;
    input_ = Input::awaiting_a;
    send_result(ModemResult::ok);
  });
}

void Modem::loop_back(std::uint8_t byte) {
  if (options_.fault == ModemFault::noisy_line) {
    // A fixed pseudo-random sequence (xorshift), so that every run meets the same errors.
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    // xorshift steps on noise_. A byte is altered when the state is divisible by kNoiseOneIn; one
    // of its data bits is flipped, and the result is masked to the frame.
    if (noise_ % kNoiseOneIn == 0)
      byte = static_cast<std::uint8_t>((byte ^ (1u << ((noise_ >> 8) % dte_.data_bits))) &
                                       mask_of(dte_));
  }
  if (options_.fault != ModemFault::slow_echo) {
    uart_->send_to_uart(byte, dte_);
    return;
  }
  // Each byte falls due 1.5 s after it arrived; one event at a time walks the queue in order, and
  // send_next_delayed_byte chains to the next byte.
  delayed_.push_back({scheduler().now() + kSlowEchoDelay, byte});
  if (delayed_event_ == 0)
    delayed_event_ =
        scheduler().schedule_at(delayed_.front().due, [this] { send_next_delayed_byte(); });
}

void Modem::send_next_delayed_byte() {
  delayed_event_ = 0;
  uart_->send_to_uart(delayed_.front().byte, dte_);
  delayed_.pop_front();
  if (!delayed_.empty())
    delayed_event_ =
        scheduler().schedule_at(delayed_.front().due, [this] { send_next_delayed_byte(); });
}

// --- control and status lines ---

void Modem::control_lines_changed(ControlLines lines) {
  if (uart_ == nullptr || !powered()) return;
  // Edges are found by comparing with the previous lines, which are replaced next; update_status
  // then copies RTS to CTS.
  const bool dropped = control_.dtr && !lines.dtr;
  const bool raised = !control_.dtr && lines.dtr;
  control_ = lines;
  update_status();
  if (raised) {
    // A rise before the detect time cancels the pending drop; for example, with the register at 5
    // a drop must last 50 ms to count.
    scheduler().cancel(dtr_event_);  // too short a drop to count
    dtr_event_ = 0;
  }
  if (dropped) {
    const Nanos detect_time = Nanos{settings_.s[kDtrDetectTime]} * 10 * kMs;
    dtr_event_ = scheduler().schedule_after(detect_time, [this] {
      dtr_event_ = 0;
      dtr_lost();
    });
  }
}

void Modem::dtr_lost() {
  if (options_.fault == ModemFault::late && !awake_) {
    // While asleep, the late modem counts drops and ignores them; the second drop wakes it but is
    // not acted on.
    awake_ = ++dtr_drops_ >= 2;
    return;
  }
  if (!listening()) return;
  // Mode 0 ignores DTR, 1 returns to command mode and keeps the call, and any other mode hangs up;
  // mode 3 also reloads the profile.
  const int mode = modem_option(settings_, ModemOption::dtr_mode);
  if (mode == 0) return;
  if (mode == 1) {
    if (call_ == Call::connected && data_mode_) {
      scheduler().cancel(escape_event_);
      escape_event_ = 0;
      data_mode_ = false;
      input_ = Input::awaiting_a;
      send_result(ModemResult::ok);
    }
    return;
  }
  if (call_ != Call::on_hook) {
    hang_up();
    send_result(ModemResult::no_carrier);
  }
  if (mode == 3) load_stored_profile();
}

void Modem::update_status() {
  if (uart_ == nullptr) return;
  StatusLines lines;
  if (powered()) {
    lines.dsr = true;
    lines.cts = control_.rts;
    // DCD is on with the forced-carrier fault, when its mode option is 0, or while connected.
    lines.dcd = options_.fault == ModemFault::forced_carrier ||
                modem_option(settings_, ModemOption::dcd_mode) == 0 || call_ == Call::connected;
  }
  // Only changes are passed to the UART, but the first call always sends, even when every line is
  // off.
  if (status_sent_ && lines == status_) return;
  status_ = lines;
  status_sent_ = true;
  uart_->set_status_lines(lines);
}

}  // namespace platform::sim
