#include "tui/screen.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/headless_run.h"
#include "support/program_records.h"

namespace {

TEST(ScreenTest, HideReadsTheShapeOnceAndShowBringsItBack) {
  testing_support::HeadlessRun run;
  testing_support::reset_program_records();
  bios_set_cursor_shape(5, 9);
  hide_cursor();
  EXPECT_FALSE(run.screen().cursor_visible());
  EXPECT_EQ(bios_read_cursor_shape().start, 0x20);

  show_cursor();
  EXPECT_EQ(bios_read_cursor_shape().start, 5);
  EXPECT_EQ(bios_read_cursor_shape().end, 9);

  // The shape is kept for the run: a later change is not read again.
  bios_set_cursor_shape(1, 2);
  hide_cursor();
  show_cursor();
  EXPECT_EQ(bios_read_cursor_shape().start, 5);
  EXPECT_EQ(bios_read_cursor_shape().end, 9);
}

}  // namespace
