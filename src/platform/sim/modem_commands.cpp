/*
 * Turns the text after "AT" into a bounded list of commands, and turns result codes into the bytes
 * the modem sends. S, A and D have their own syntax; every other letter is looked up in kCommands,
 * and its number is checked against the entry's maximum and against the class and fault in
 * ModemOptions. Reply framing reads S3, S4 and the V, Q and X fields through modem_option, so a
 * register write changes the very next reply.
 */
#include "platform/sim/modem_commands.h"

#include <cctype>

namespace platform::sim {

namespace {

// One letter command: max bounds its number, and only setting entries use option; the other
// entries carry echo as a filler.
struct CommandEntry {
  char prefix;  // 0 or '&'
  char letter;
  ModemCommandKind kind;
  ModemOption option;
  int max;
};

constexpr CommandEntry kCommands[] = {
    {0, 'C', ModemCommandKind::setting, ModemOption::carrier, 1},
    {0, 'E', ModemCommandKind::setting, ModemOption::echo, 1},
    {0, 'F', ModemCommandKind::setting, ModemOption::full_duplex, 1},
    {0, 'L', ModemCommandKind::setting, ModemOption::speaker_volume, 3},
    {0, 'M', ModemCommandKind::setting, ModemOption::speaker_mode, 3},
    {0, 'Q', ModemCommandKind::setting, ModemOption::quiet, 1},
    {0, 'V', ModemCommandKind::setting, ModemOption::verbose, 1},
    {0, 'X', ModemCommandKind::setting, ModemOption::result_set, 4},
    {'&', 'C', ModemCommandKind::setting, ModemOption::dcd_mode, 1},
    {'&', 'D', ModemCommandKind::setting, ModemOption::dtr_mode, 3},
    {'&', 'B', ModemCommandKind::setting, ModemOption::dte_rate, 2},
    {'&', 'M', ModemCommandKind::setting, ModemOption::error_control, 5},
    {0, 'H', ModemCommandKind::hook, ModemOption::echo, 1},
    {0, 'I', ModemCommandKind::identify, ModemOption::echo, 1},
    {0, 'O', ModemCommandKind::online, ModemOption::echo, 1},
    {0, 'Z', ModemCommandKind::reset, ModemOption::echo, 0},
    {'&', 'F', ModemCommandKind::factory_reset, ModemOption::echo, 0},
    {'&', 'T', ModemCommandKind::test, ModemOption::echo, 1},
};

// Checked after upper(), so a lowercase "t" or "w" passes; an empty dial string also passes, since
// nothing in it is rejected.
constexpr std::string_view kDialCharacters = "0123456789ABCD*#TPRW@,!;-()";
constexpr int kTooLarge = 1000;

const CommandEntry* find_command(char prefix, char letter) {
  for (const CommandEntry& entry : kCommands)
    if (entry.prefix == prefix && entry.letter == letter) return &entry;
  return nullptr;
}

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number at `pos`; -1 when none is there, kTooLarge for any beyond 999.
int read_number(std::string_view line, std::size_t& pos) {
  if (pos >= line.size() || !is_digit(line[pos])) return -1;
  int value = 0;
  while (pos < line.size() && is_digit(line[pos])) {
    value = value * 10 + (line[pos] - '0');
    // Clamping at each step keeps value from overflowing on a long run of digits: "12345" goes 1,
    // 12, 123, then 1234 becomes 1000 and stays there, and every caller rejects 1000 as out of
    // range.
    if (value > kTooLarge) value = kTooLarge;
    ++pos;
  }
  return value;
}

bool is_dial_string(std::string_view dial) {
  for (char c : dial)
    if (kDialCharacters.find(upper(c)) == std::string_view::npos) return false;
  return true;
}

// Sn?, Sn=v or Sn, from just after the S.
bool parse_register_command(std::string_view line, std::size_t& pos, int& register_in_line,
                            ModemCommand& command) {
  const int reg = read_number(line, pos);
  // Any register number from 28 up, including the clamped 1000, refuses the whole line.
  if (reg >= kModemRegisterCount) return false;
  // A number updates the register remembered for the rest of the line, so "S7?S?" reads S7 twice,
  // and "S=40" writes the register named last.
  if (reg >= 0) register_in_line = reg;
  command.reg = register_in_line;
  if (pos < line.size() && line[pos] == '?') {
    ++pos;
    command.kind = ModemCommandKind::read_register;
    return true;
  }
  if (pos < line.size() && line[pos] == '=') {
    ++pos;
    const int value = read_number(line, pos);
    if (value > 255) return false;
    command.kind = ModemCommandKind::write_register;
    // An empty value after '=' writes 0, so "S7=" clears S7.
    command.value = value < 0 ? 0 : value;
    return true;
  }
  command.kind = ModemCommandKind::select_register;
  // A bare S with neither a number nor '?' or '=' is refused; "S7" alone only selects S7 for later
  // S commands.
  return reg >= 0;
}

bool class_accepts(const CommandEntry& entry, int value, const ModemOptions& options) {
  // &B and &M exist only on classes with hst_settings, so the 1200 and 2400 classes answer them
  // with ERROR.
  if (entry.option == ModemOption::dte_rate || entry.option == ModemOption::error_control)
    if (entry.kind == ModemCommandKind::setting && !options.modem_class->hst_settings) return false;
  // The no_identification fault refuses only I0; I1 still answers.
  if (entry.kind == ModemCommandKind::identify && value == 0)
    return options.fault != ModemFault::no_identification;
  return true;
}

}  // namespace

bool parse_command_line(std::string_view line, const ModemOptions& options, int current_register,
                        ModemCommandLine& out) {
  // Each command consumes at least one character, so count never exceeds the line's length.
  out.count = 0;
  int register_in_line = current_register;
  std::size_t pos = 0;
  while (pos < line.size()) {
    ModemCommand command;
    char prefix = 0;
    char letter = upper(line[pos++]);
    if (letter == '&') {
      if (pos >= line.size()) return false;
      prefix = '&';
      letter = upper(line[pos++]);
    }
    bool ends_line = false;
    if (prefix == 0 && letter == 'S') {
      if (!parse_register_command(line, pos, register_in_line, command)) return false;
      // The reject_setup fault refuses the whole line when any command in it writes S2, even after
      // valid commands.
      if (command.kind == ModemCommandKind::write_register && command.reg == kEscapeCharacter &&
          options.fault == ModemFault::reject_setup)
        return false;
    } else if (prefix == 0 && letter == 'A') {
      command.kind = ModemCommandKind::answer;
      ends_line = true;
    } else if (prefix == 0 && letter == 'D') {
      command.kind = ModemCommandKind::dial;
      // The dial string is a view into line and takes every remaining character, which is why D
      // ends the line.
      command.dial = line.substr(pos);
      if (!is_dial_string(command.dial)) return false;
      ends_line = true;
    } else {
      const CommandEntry* entry = find_command(prefix, letter);
      if (entry == nullptr) return false;
      const int number = read_number(line, pos);
      // A missing number counts as 0, so "ATE" is E0 and "ATH" is H0.
      const int value = number < 0 ? 0 : number;
      if (value > entry->max || !class_accepts(*entry, value, options)) return false;
      command.kind = entry->kind;
      command.option = entry->option;
      command.value = value;
      // O and Z end the line like A and D: what follows is neither parsed nor checked, so "ATZ!"
      // is accepted.
      ends_line = entry->kind == ModemCommandKind::online || entry->kind == ModemCommandKind::reset;
    }
    out.commands[out.count++] = command;
    if (ends_line) break;
  }
  return true;
}

namespace {

struct ResultCode {
  ModemResult result;
  int code;
  const char* word;
  unsigned code_sets;  // bit n: X n reports it; the others report NO CARRIER instead
};

constexpr unsigned kAllSets = 0b11111;

// NO DIALTONE has bits 2 and 4, so under X3 it comes out as NO CARRIER; BUSY and NO ANSWER need X3
// or X4.
constexpr ResultCode kResults[] = {
    {ModemResult::ok, 0, "OK", kAllSets},
    {ModemResult::connect, 1, "CONNECT", kAllSets},
    {ModemResult::ring, 2, "RING", kAllSets},
    {ModemResult::no_carrier, 3, "NO CARRIER", kAllSets},
    {ModemResult::error, 4, "ERROR", kAllSets},
    {ModemResult::no_dialtone, 6, "NO DIALTONE", 0b10100},
    {ModemResult::busy, 7, "BUSY", 0b11000},
    {ModemResult::no_answer, 8, "NO ANSWER", 0b11000},
};

struct ConnectCode {
  std::uint32_t speed;
  int code;
  const char* word;
};

// 300 bit/s is plain CONNECT; a speed missing here too.
constexpr ConnectCode kConnectCodes[] = {
    {600, 9, "CONNECT 600"},      {1200, 5, "CONNECT 1200"},  {2400, 10, "CONNECT 2400"},
    {4800, 11, "CONNECT 4800"},   {9600, 12, "CONNECT 9600"}, {14400, 13, "CONNECT 14400"},
    {19200, 14, "CONNECT 19200"},
};

const ResultCode& result_code(ModemResult result) {
  for (const ResultCode& code : kResults)
    if (code.result == result) return code;
  return kResults[0];
}

}  // namespace

std::string result_text(const ModemSettings& settings, ModemResult result, std::uint32_t speed) {
  // Q1 silences every result, ERROR included; information_text has no such check.
  if (modem_option(settings, ModemOption::quiet) == 1) return {};
  const int code_set = modem_option(settings, ModemOption::result_set);
  const ResultCode* code = &result_code(result);
  if ((code->code_sets & (1u << code_set)) == 0) code = &result_code(ModemResult::no_carrier);
  int number = code->code;
  std::string word = code->word;
  // From X1 up, a listed speed replaces both number and word: X4 at 2400 bit/s gives 10 or
  // "CONNECT 2400". X0 and unlisted speeds keep code 1.
  if (result == ModemResult::connect && code_set >= 1) {
    for (const ConnectCode& connect : kConnectCodes)
      if (connect.speed == speed) {
        number = connect.code;
        word = connect.word;
      }
  }
  const char line_end = static_cast<char>(settings.s[kLineEnd]);
  const char line_feed = static_cast<char>(settings.s[kLineFeed]);
  // V0 gives the bare number and S3, for example "1" and a carriage return with the factory S3 of
  // 13; V1 wraps the word in S3 S4 on both sides.
  if (modem_option(settings, ModemOption::verbose) == 0) return std::to_string(number) + line_end;
  return std::string{line_end, line_feed} + word + line_end + line_feed;
}

std::string information_text(const ModemSettings& settings, std::string_view text) {
  const std::string line_break{static_cast<char>(settings.s[kLineEnd]),
                               static_cast<char>(settings.s[kLineFeed])};
  const std::string body = std::string(text) + line_break;
  return modem_option(settings, ModemOption::verbose) == 0 ? body : line_break + body;
}

bool detects_dial_tone(const ModemSettings& settings) {
  const int code_set = modem_option(settings, ModemOption::result_set);
  // These are the code sets whose bits include NO DIALTONE in kResults, so detecting a tone and
  // reporting its absence go with the same X settings.
  return code_set == 2 || code_set == 4;
}

}  // namespace platform::sim
