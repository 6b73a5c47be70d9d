/*
 * Drives the setup option's carrier submenu with scripted keys and checks what it returns and what
 * it draws. Each case gets its own HeadlessRun, and SetUp clears the program records first, so no
 * selection carries over between cases.
 */
#include "shell/setup_option.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/console_window.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using testing_support::expect_window;
using testing_support::HeadlessRun;
using testing_support::repeat;

const char* const kEntries[] = {" Run the Carrier Tests ", " Select Modem Commands ",
                                "  Return to Main Menu  "};

class SetupOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records();
    // The expected attributes rest on these colours: 0x1F is background 1 in the high nibble and
    // foreground 15 in the low one, the colour of an unselected row.
    screen_state.normal_fg = 15;
    screen_state.normal_bg = 1;  // as the main screen leaves them
  }
};

TEST_F(SetupOptionTest, CarrierSubmenuReturnsTheChoiceAndWrapsAround) {
  struct Case {
    const char* keys;
    std::int16_t result;
  };
  // Row 1 gives 'A', row 2 'F' and row 3 the number 3, while Esc gives 'E' from any row. Up from
  // row 1 wraps to row 3, and a third Down wraps back to row 1. Keys the menu does not use, such
  // as x or PgDn, leave row 1 selected.
  const Case cases[] = {
      {"Enter", 'A'},
      {"Down Enter", 'F'},
      {"Down Down Enter", 3},
      {"Up Enter", 3},
      {"Down Down Down Enter", 'A'},
      {"Up Up Enter", 'F'},
      {"Esc", 'E'},
      {"Down Esc", 'E'},
      {"x a PgDn F1 Left Right Enter", 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    EXPECT_EQ(carrier_submenu(), c.result);
    expect_window(21, 5, 44, 7);
  }
}

TEST_F(SetupOptionTest, CarrierSubmenuHighlightsTheSelectedRowOnly) {
  struct Case {
    const char* keys;
    int selected_row;
  };
  const Case cases[] = {{"", 1}, {"Up", 3}, {"Down", 2}, {"Down Down Down", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    EXPECT_EQ(run.run_until_end([] { carrier_submenu(); }).reason,
              platform::RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(20, 45, 4), "╔[  Setup  ]" + repeat("═", 13) + "╗");
    EXPECT_EQ(run.text(20, 45, 8), "╚" + repeat("═", 24) + "╝");
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(run.text(20, 45, 4 + row), "║" + std::string(kEntries[row - 1]) + " ║");
      const int attr = row == c.selected_row ? 0x70 : 0x1F;
      // The highlight covers columns 21 to 43 only; the blank at column 44 keeps the plain colour
      // even on the selected row.
      for (int x = 21; x <= 43; ++x) EXPECT_EQ(run.attr(x, 4 + row), attr) << x << "," << row;
      EXPECT_EQ(run.attr(44, 4 + row), 0x1F);
    }
    EXPECT_EQ(wherey(), c.selected_row);
    EXPECT_FALSE(run.screen().cursor_visible());
  }
}

}  // namespace
