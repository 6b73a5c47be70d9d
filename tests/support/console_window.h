// The console's current window as the tests look at it.
#pragma once

#include <gtest/gtest.h>

#include "platform/console.h"

namespace testing_support {

inline text_info current_info() {
  text_info info;
  gettextinfo(&info);
  return info;
}

// The current window has these screen bounds.
inline void expect_window(int left, int top, int right, int bottom) {
  const text_info info = current_info();
  EXPECT_EQ(info.winleft, left);
  EXPECT_EQ(info.wintop, top);
  EXPECT_EQ(info.winright, right);
  EXPECT_EQ(info.winbottom, bottom);
}

}  // namespace testing_support
