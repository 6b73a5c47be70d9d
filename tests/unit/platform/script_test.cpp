/*
 * Checks the headless key-script parser and its file reader. parse_script turns
 * whitespace-separated tokens into key, break, wait and screen steps, or else returns one error
 * text. read_script_file loads a file's bytes whole, or returns false with a message that names
 * the path.
 */
#include "platform/headless/script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace platform {
namespace {

using Kind = ScriptStep::Kind;

// Builds an expected key step from a code and shift flags; the trailing number, which a wait step
// uses for its count, stays zero.
ScriptStep key(std::uint16_t code, std::uint8_t flags = 0) {
  return {Kind::kKey, {code, flags}, 0};
}

TEST(Script, TokensBecomeKeysAndDirections) {
  struct Case {
    const char* text;
    std::vector<ScriptStep> steps;
  };
  // Each text must parse with an empty error. Quoted text gives one key per character, the space
  // included, and a lone double quote is itself a key. Ctrl-C becomes a break step rather than a
  // key, and whitespace alone gives no steps.
  const Case cases[] = {
      {"Enter Esc Backspace Space Tab",
       {key(0x1C0D), key(0x011B), key(0x0E08), key(0x3920), key(0x0F09)}},
      {"Up Down Left Right PgUp PgDn Home End Ins Del",
       {key(0x4800), key(0x5000), key(0x4B00), key(0x4D00), key(0x4900), key(0x5100), key(0x4700),
        key(0x4F00), key(0x5200), key(0x5300)}},
      {"F1 F10", {key(0x3B00), key(0x4400)}},
      {"# y 5 Y", {key(0x0423, kShiftLeft), key(0x1579), key(0x0635), key(0x1559, kShiftLeft)}},
      {"Alt-B Alt-x", {key(0x3000, kShiftAlt), key(0x2D00, kShiftAlt)}},
      {"Ctrl-A Ctrl-C", {key(0x1E01, kShiftCtrl), {Kind::kBreak, {}, 0}}},
      {"\"AT Z\"",
       {key(0x1E41, kShiftLeft), key(0x1454, kShiftLeft), key(0x3920), key(0x2C5A, kShiftLeft)}},
      {"\" wait:250 screen",
       {key(0x2822, kShiftLeft), {Kind::kWait, {}, 250}, {Kind::kScreen, {}, 0}}},
      {"  \n\t ", {}},
  };
  for (const Case& c : cases) {
    const ScriptParse parse = parse_script(c.text);
    EXPECT_EQ(parse.error, "") << c.text;
    EXPECT_EQ(parse.steps, c.steps) << c.text;
  }
}

TEST(Script, BadInputIsNamed) {
  // Each case pins the exact message: an unknown word, a wait with no count or a non-digit count,
  // F11 beyond F10, Alt with a digit, and a quote that is never closed.
  const std::pair<const char*, const char*> cases[] = {
      {"Enter Bogus", "unknown token: Bogus"}, {"wait:", "unknown token: wait:"},
      {"wait:12x", "unknown token: wait:12x"}, {"F11", "unknown token: F11"},
      {"Alt-1", "unknown token: Alt-1"},       {"\"open", "unterminated quoted text: \"open"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(parse_script(text).error, error) << text;
}

// An error message quotes the script without writing raw bytes to the terminal and without
// growing with the script: control characters, NUL, bytes above ASCII and the backslash are
// escaped, a long token is cut.
TEST(Script, BadInputIsQuotedEscapedAndCut) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"Enter\x01", "unknown token: Enter\\x01"},
      {"Enter\0Enter"s, "unknown token: Enter\\x00Enter"},
      {"\x1B[2J\xFF", "unknown token: \\x1B[2J\\xFF"},
      {"a\\b", "unknown token: a\\\\b"},
      {"\"A\tB\"", "quoted text holds a character that is no key: \"A\\x09B\""},
      {std::string(50'000, 'W'), "unknown token: " + std::string(40, 'W') + "..."},
  };
  for (const auto& [text, error] : cases)
    EXPECT_EQ(parse_script(text).error, error) << text.substr(0, 20);
}

TEST(Script, AFileIsReadWholeUpToItsLimitAndAnUnreadableOneIsNamed) {
  const std::string path = ::testing::TempDir() + "script_test.keys";
  // The content holds a NUL, so the comparison proves the bytes come back unaltered and are not
  // cut at the NUL.
  const std::string written("Enter\0screen", 12);
  std::ofstream(path, std::ios::binary) << written;
  std::string text;
  std::string error;
  ASSERT_TRUE(read_script_file(path.c_str(), &text, &error)) << error;
  EXPECT_EQ(text, written);

  // A directory, a missing path and an endless device are each refused with their own message; the
  // last shows that reading stops at the 1 MiB limit instead of running on.
  const std::pair<const char*, std::string> refused[] = {
      {"/", "cannot read the script file /: Is a directory"},
      {"/nonexistent/x.keys",
       "cannot read the script file /nonexistent/x.keys: No such file or directory"},
      {"/dev/zero", "the script file /dev/zero is longer than 1 MiB: not a script"},
  };
  for (const auto& [file, message] : refused) {
    EXPECT_FALSE(read_script_file(file, &text, &error)) << file;
    EXPECT_EQ(error, message);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace platform
