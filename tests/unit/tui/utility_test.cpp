#include "tui/utility.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/headless_run.h"

namespace {

struct ReadLineCase {
  const char* keys;
  std::int16_t capacity;
  const char* stored;
  const char* shown;  // columns 1 to 8 of the row after the run
};

TEST(UtilityTest, ReadLineEchoesEditsAndStopsAtTheCapacity) {
  const ReadLineCase cases[] = {
      {"Enter", 6, "", "        "},
      {"1 2 Backspace 5 Enter", 6, "15", "15      "},
      {"Backspace Backspace a Enter", 6, "a", "a       "},
      {"Esc Tab a Enter", 6, "a", "a       "},
      {"Up Enter", 6, "H", "H       "},  // an extended key: 0 is ignored, its scan code is not
      {"1 2 3 4 5 6 7 8 Enter", 6, "12345", "12345   "},
      {"1 2 3 Backspace 4 Enter", 3, "14", "14      "},
  };
  for (const ReadLineCase& c : cases) {
    SCOPED_TRACE(c.keys);
    testing_support::HeadlessRun run(c.keys);
    window(10, 5, 40, 6);
    char buffer[8] = "zzzzzzz";
    const std::int16_t length = read_line(buffer, c.capacity);
    EXPECT_EQ(std::string(buffer), c.stored);
    EXPECT_EQ(length, static_cast<std::int16_t>(std::string(c.stored).size()));
    EXPECT_EQ(run.text(10, 17, 5), c.shown);
    EXPECT_EQ(wherex(), 1 + length);
    EXPECT_EQ(buffer[c.capacity], 'z');  // nothing written past the capacity
  }
}

}  // namespace
