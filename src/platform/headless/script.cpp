/*
 * Turns script text into the steps the headless console plays, and reads a script file whole.
 * parse_script walks the text once, skipping white space and choosing, in this order, an
 * until:"TEXT" step, quoted text (one key step per character) or a token that ends at the next
 * white space and is handed to parse_token. The first piece that fails stops the parse: the
 * message quotes it through quoted(), and the steps parsed before it stay in the result.
 */
#include "platform/headless/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// How much of a piece of the script an error message quotes.
constexpr std::size_t kQuotedBytes = 40;

// A piece of the script as an error message shows it: every byte that is not printable ASCII
// (and the backslash) escaped, so that a binary file writes nothing raw to the terminal and a
// control character or a NUL can be seen; a long piece cut with "..." after kQuotedBytes.
std::string quoted(std::string_view text) {
  std::string out;
  // A 50-byte piece shows its first 40 bytes (each escaped byte widening) and then "...".
  const std::size_t shown = std::min(text.size(), kQuotedBytes);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      // Room for a backslash, an x, two hex digits and the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}

bool is_space(char ch) {
  return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

ScriptStep key_step(PcKey key) {
  return ScriptStep{ScriptStep::Kind::kKey, key, 0};
}

// One token that is not quoted text; false when it names nothing.
bool parse_token(std::string_view token, std::vector<ScriptStep>& steps) {
  if (token == "screen") {
    steps.push_back(ScriptStep{ScriptStep::Kind::kScreen, {}, 0});
    return true;
  }
  if (token.starts_with("wait:")) {
    const std::string_view digits = token.substr(5);
    unsigned ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // Rejects "wait:" with no digits, trailing characters such as "wait:12a", and a number too
    // large for unsigned.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
      return false;
    steps.push_back(ScriptStep{ScriptStep::Kind::kWait, {}, ms});
    return true;
  }
  // A one-character token can only be a character key: it never reaches the names, so "F" alone
  // fails here.
  if (token.size() == 1) {
    if (auto key = key_for_character(token[0])) {
      steps.push_back(key_step(*key));
      return true;
    }
    return false;
  }
  if (auto key = key_for_name(token)) {
    steps.push_back(key_step(*key));
    return true;
  }
  // "Alt-" is four characters, so the letter sits at index 4 of a five-character token.
  if (token.size() == 5 && (token.starts_with("Alt-") || token.starts_with("alt-"))) {
    if (auto key = key_for_alt_letter(token[4])) {
      steps.push_back(key_step(*key));
      return true;
    }
    return false;
  }
  if (token.size() == 6 && (token.starts_with("Ctrl-") || token.starts_with("ctrl-"))) {
    // Upper-cased so that both Ctrl-C and Ctrl-c give the break step rather than a key.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[5])));
    if (letter == 'C') {
      steps.push_back(ScriptStep{ScriptStep::Kind::kBreak, {}, 0});
      return true;
    }
    if (auto key = key_for_ctrl_letter(letter)) {
      steps.push_back(key_step(*key));
      return true;
    }
    return false;
  }
  // For "F10", from_chars reads 10 and key_for_function decides whether that number is a key;
  // "F1x" fails because the number does not reach the token's end.
  if (token.size() >= 2 && (token[0] == 'F' || token[0] == 'f')) {
    int number = 0;
    const auto [end, error] =
        std::from_chars(token.data() + 1, token.data() + token.size(), number);
    if (error == std::errc{} && end == token.data() + token.size()) {
      if (auto key = key_for_function(number)) {
        steps.push_back(key_step(*key));
        return true;
      }
    }
  }
  return false;
}

}  // namespace

ScriptParse parse_script(std::string_view text) {
  ScriptParse result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    // until:"TEXT": the text may hold blanks.
    if (text.substr(i).starts_with("until:\"")) {
      // "until:" is six characters, so open is the opening quote; until:"" is refused because its
      // closing quote follows at once.
      const std::size_t open = i + 6;
      const std::size_t close = text.find('"', open + 1);
      if (close == std::string_view::npos || close == open + 1) {
        result.error = "until: takes a text in double quotes: " + quoted(text.substr(i));
        return result;
      }
      result.steps.emplace_back(ScriptStep::Kind::kUntil, PcKey{}, 0,
                                std::string(text.substr(open + 1, close - open - 1)));
      i = close + 1;
      continue;
    }
    // Quoted text: a token that starts with a double quote and is more than the quote alone.
    if (text[i] == '"' && i + 1 < text.size() && !is_space(text[i + 1])) {
      const std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) {
        result.error = "unterminated quoted text: " + quoted(text.substr(i));
        return result;
      }
      for (std::size_t k = i + 1; k < close; ++k) {
        auto key = key_for_character(text[k]);
        if (!key) {
          // Key steps already pushed for earlier characters of this text stay in the steps.
          result.error = "quoted text holds a character that is no key: " +
                         quoted(text.substr(i, close - i + 1));
          return result;
        }
        result.steps.push_back(key_step(*key));
      }
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    if (!parse_token(token, result.steps)) {
      result.error = "unknown token: " + quoted(token);
      return result;
    }
    i = end;
  }
  return result;
}

bool read_script_file(const char* path, std::string* text, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = std::string("cannot read the script file ") + path + ": " + reason;
    return false;
  };
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return fail(std::strerror(errno));
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(file, buffer, sizeof buffer);
    // A read interrupted by a signal is simply retried.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // errno is kept before close, which may change it.
      const int read_error = errno;
      close(file);
      return fail(std::strerror(read_error));
    }
    if (count == 0) break;
    // Checked before appending, so the text never grows past kScriptFileLimit; on this failure it
    // keeps what was read so far.
    if (text->size() + static_cast<std::size_t>(count) > kScriptFileLimit) {
      close(file);
      *error = std::string("the script file ") + path + " is longer than 1 MiB: not a script";
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(count));
  }
  close(file);
  return true;
}

}  // namespace platform
