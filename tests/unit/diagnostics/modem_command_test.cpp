/*
 * Tests the modem profiles and the Modems menu. Each load_*_profile call overwrites the shared
 * modem_profile record. modem_profile_menu draws a four-entry box, moves a highlight with the keys
 * from the run's script, and loads the profile of the entry chosen with Enter. Each test resets
 * the records and sets the normal colours to white on blue, so unselected menu rows come out as
 * 0x1F.
 */
#include "diagnostics/modem_command.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/screen_rows.h"
#include "tui/window.h"

namespace {

using testing_support::HeadlessRun;
using testing_support::repeat;

// The entries as drawn between the box's side bars, each 25 characters wide, filling columns 41 to
// 65.
const char* const kEntries[] = {" Generic Compatible Modem", " Hayes &T0/&T1 Compatible",
                                " Courier HST/V32 Modem   ", "   Return to Main Menu   "};

class ModemCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::reset_program_records();
    screen_state.normal_fg = 15;
    screen_state.normal_bg = 1;  // as the main screen leaves them
  }
};

TEST_F(ModemCommandTest, LoadingAProfileReplacesAllSixStrings) {
  // Courier is loaded first, so any string Hayes failed to replace would still hold a Courier
  // value. That is why every string is checked after each load.
  load_courier_profile();
  load_hayes_profile();
  EXPECT_STREQ(modem_profile.name, "Hayes 2400 T0 set Compatible");
  EXPECT_STREQ(modem_profile.setup_string, "AT E1 F1 Q0 V1 X1 S2=43");
  for (const char* carrier_string :
       {modem_profile.answer_speaker_on, modem_profile.answer_speaker_off,
        modem_profile.originate_speaker_on, modem_profile.originate_speaker_off})
    EXPECT_STREQ(carrier_string, "&T1");

  load_generic_profile();
  EXPECT_STREQ(modem_profile.name, "Generic Compatible");
  EXPECT_STREQ(modem_profile.answer_speaker_on, "AT E1 M1 Q0 X0 V1 S16=1 A");
  EXPECT_STREQ(modem_profile.originate_speaker_off, "AT E1 M0 Q0 X0 V1 S16=1 C1 D");

  load_courier_profile();
  EXPECT_STREQ(modem_profile.setup_string, "AT E1 F1 Q0 V1 X1 S2=43 &M0");
  EXPECT_STREQ(modem_profile.answer_speaker_off, "AT E1 M0 Q0 X0 V1 &B1 &M0 S16=1A");
  EXPECT_STREQ(modem_profile.originate_speaker_on, "AT E1 M1 Q0 X0 V1 &B1 &M0 S16=1D");
}

TEST_F(ModemCommandTest, ModemsMenuLoadsTheChosenProfile) {
  struct Case {
    const char* keys;
    const char* name;  // the Courier profile is loaded before the menu opens
  };
  // The highlight starts on Generic. Up from the first entry wraps to Return to Main Menu, whose
  // Enter, like Esc, leaves the Courier profile loaded. The sequence x, PgDn, Left ends with
  // Generic still chosen.
  const Case cases[] = {
      {"Enter", "Generic Compatible"},
      {"Down Enter", "Hayes 2400 T0 set Compatible"},
      {"Down Down Enter", "Courier HST / V.32 /Dual Standard"},
      {"Up Enter", "Courier HST / V.32 /Dual Standard"},
      {"Esc", "Courier HST / V.32 /Dual Standard"},
      {"Down Esc", "Courier HST / V.32 /Dual Standard"},
      {"Up Down Down Enter", "Hayes 2400 T0 set Compatible"},
      {"x PgDn Left Enter", "Generic Compatible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    load_courier_profile();
    modem_profile_menu();
    EXPECT_STREQ(modem_profile.name, c.name);
  }
}

TEST_F(ModemCommandTest, ModemsMenuHighlightsTheSelectedRowOnly) {
  struct Case {
    const char* keys;
    int selected_row;
  };
  // With no keys the highlight is on row 1. Up wraps to row 4, and Down Down reaches row 3.
  const Case cases[] = {{"", 1}, {"Up", 4}, {"Down Down", 3}, {"Up Down", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    // No script contains Enter or Esc, so the menu is still waiting when the script runs out, and
    // the box stays on screen.
    EXPECT_EQ(run.run_until_end(modem_profile_menu).reason,
              platform::RunEnded::Reason::kScriptExhausted);
    EXPECT_EQ(run.text(40, 67, 4), "╔[  Modems  ]" + repeat("═", 14) + "╗");
    EXPECT_EQ(run.text(40, 67, 9), "╚" + repeat("═", 26) + "╝");
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(run.text(40, 67, 4 + row), "║" + std::string(kEntries[row - 1]) + " ║");
      // 0x70 is black on light grey for the highlight; 0x1F is the normal white on blue.
      const int attr = row == c.selected_row ? 0x70 : 0x1F;
      for (int x = 41; x <= 65; ++x) EXPECT_EQ(run.attr(x, 4 + row), attr) << x << "," << row;
      // Column 66, the blank before the right bar, keeps the normal colour even on the selected
      // row.
      EXPECT_EQ(run.attr(66, 4 + row), 0x1F);
    }
    // The cursor is left on the selected row; wherey counts rows within the current window, so row
    // 1 is the first entry.
    EXPECT_EQ(wherey(), c.selected_row);
  }
}

}  // namespace
