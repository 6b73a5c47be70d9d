// Screen text as the tests expect it: repeated frame pieces, and rows of the 80-column screen
// with text padded, placed or centred on them.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

inline std::string repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// `text` with blanks after it, `width` columns in all.
inline std::string padded(std::string text, std::size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

// `text` from screen column `column`, blanks around it, `width` columns in all.
inline std::string placed(const std::string& text, int column, int width = 80) {
  return padded(std::string(static_cast<std::size_t>(column - 1), ' ') + text,
                static_cast<std::size_t>(width));
}

// A row with `text` as center_text places it on an 80-column line.
inline std::string centred(const std::string& text) {
  return placed(text, (80 - static_cast<int>(text.size())) / 2);
}

// `text` without the blanks around it.
inline std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace testing_support
