#include "platform/headless/screen_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

namespace platform {
namespace {

void put(TextScreen& screen, int x, int y, std::uint8_t ch, std::uint8_t attr) {
  const std::uint8_t cell[2] = {ch, attr};
  screen.puttext(x, y, x, y, cell);
}

TextScreen blank_screen() {
  TextScreen screen;
  screen.set_cursor_shape(0x20, 0);  // hidden
  return screen;
}

// The pixels of the cell at the top left that the picture's paths of `fill` cover, a row of
// '#' and '.' for each pixel row.
std::vector<std::string> pixels_of_first_cell(const std::string& svg, const std::string& fill) {
  std::vector<std::string> rows(kPictureCellHeight, std::string(kPictureCellWidth, '.'));
  const std::regex path("<path fill=\"" + fill + "\" d=\"([^\"]*)\"");
  const std::regex rect("M(-?\\d+) (-?\\d+)h(-?\\d+)v(-?\\d+)h-?\\d+z");
  for (std::sregex_iterator p(svg.begin(), svg.end(), path), end; p != end; ++p) {
    const std::string d = (*p)[1];
    for (std::sregex_iterator r(d.begin(), d.end(), rect); r != end; ++r) {
      const int x0 = std::stoi((*r)[1]), y0 = std::stoi((*r)[2]);
      const int w = std::stoi((*r)[3]), h = std::stoi((*r)[4]);
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          if (x >= 0 && x < kPictureCellWidth && y >= 0 && y < kPictureCellHeight) rows[y][x] = '#';
    }
  }
  return rows;
}

std::vector<std::string> box_pixels(std::uint8_t ch) {
  TextScreen screen = blank_screen();
  put(screen, 1, 1, ch, 0x07);
  return pixels_of_first_cell(screen_svg(screen), "#AAAAAA");
}

TEST(ScreenPicture, EveryBoxCharacterReachesTheEdgesOfItsArmsAndNoOther) {
  // Arms up, down, left, right of 0xB3 ... 0xDA: 0 none, 1 single, 2 double.
  const char* arms[] = {
      "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200", "0220", "2020",
      "2010", "1020", "0110", "1001", "1011", "0111", "1101", "0011", "1111", "1102",
      "2201", "2002", "0202", "2022", "0222", "2202", "0022", "2222", "1022", "2011",
      "0122", "0211", "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101",
  };
  for (int code = 0xB3; code <= 0xDA; ++code) {
    SCOPED_TRACE(::testing::Message() << "character 0x" << std::hex << code);
    const std::vector<std::string> rows = box_pixels(static_cast<std::uint8_t>(code));
    const char* arm = arms[code - 0xB3];
    // The edge pixels an arm of each weight covers: the centre, or two beside it.
    auto edge = [](char weight, const std::string& line, int centre) {
      const std::string covered = {line[centre - 2], line[centre], line[centre + 2]};
      return covered == (weight == '0' ? "..." : weight == '1' ? ".#." : "#.#");
    };
    std::string left_column, right_column;
    for (const std::string& row : rows) {
      left_column += row.front();
      right_column += row.back();
    }
    EXPECT_TRUE(edge(arm[0], rows.front(), 4)) << rows.front();
    EXPECT_TRUE(edge(arm[1], rows.back(), 4)) << rows.back();
    EXPECT_TRUE(edge(arm[2], left_column, 8)) << left_column;
    EXPECT_TRUE(edge(arm[3], right_column, 8)) << right_column;
  }
}

TEST(ScreenPicture, LinesJoinWhereTheyMeet) {
  struct Case {
    std::uint8_t ch;
    std::vector<std::string> rows;  // rows 4 to 12 of the cell
  };
  const Case cases[] = {
      {0xC9,  // ╔
       {".........", ".........", "..#######", "..#......", "..#......", "..#......", "..#...###",
        "..#...#..", "..#...#.."}},
      {0xCE,  // ╬
       {"..#...#..", "..#...#..", "###...###", ".........", ".........", ".........", "###...###",
        "..#...#..", "..#...#.."}},
      {0xD1,  // ╤
       {".........", ".........", "#########", ".........", ".........", ".........", "#########",
        "....#....", "....#...."}},
      {0xC7,  // ╟
       {"..#...#..", "..#...#..", "..#...#..", "..#...#..", "..#...###", "..#...#..", "..#...#..",
        "..#...#..", "..#...#.."}},
      {0xDA,  // ┌
       {".........", ".........", ".........", ".........", "....#####", "....#....", "....#....",
        "....#....", "....#...."}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows = box_pixels(c.ch);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.begin() + 13), c.rows)
        << "character 0x" << std::hex << int{c.ch};
  }
}

TEST(ScreenPicture, ColoursTextAndItsPlaces) {
  TextScreen screen = blank_screen();
  const std::string text = "A<B &";
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    put(screen, 3 + i, 2, static_cast<std::uint8_t>(text[i]), 0x1E);  // yellow on blue
  put(screen, 1, 25, 0x03, 0x06);                                     // a brown heart
  put(screen, 2, 25, 'x', 0x8F);  // blinking bright white: shown steady
  const std::string svg = screen_svg(screen);

  EXPECT_TRUE(
      svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" "
                      "height=\"400\" viewBox=\"0 0 720 400\">"));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // The blue background under the five cells, one run.
  EXPECT_NE(svg.find("<path fill=\"#0000AA\" d=\"M18 16h45v16h-45z\"/>"), std::string::npos);
  // Text in runs between blanks, each on its first cell and as wide as its cells.
  EXPECT_NE(svg.find("<text x=\"18\" y=\"28\" textLength=\"27\" fill=\"#FFFF55\">A&lt;B</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<text x=\"54\" y=\"28\" textLength=\"9\" fill=\"#FFFF55\">&amp;</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<text x=\"0\" y=\"396\" textLength=\"9\" fill=\"#AA5500\">\u2665</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<text x=\"9\" y=\"396\" textLength=\"9\" fill=\"#FFFFFF\">x</text>"),
            std::string::npos);
}

TEST(ScreenPicture, AVisibleCursorIsDrawnInItsShapeAndAHiddenOneNot) {
  TextScreen screen;
  screen.gotoxy(2, 3);
  screen.set_cursor_shape(6, 7);
  // Scan lines 6 and 7 of 8 are the last four pixel rows of the cell at column 2, row 3.
  EXPECT_NE(screen_svg(screen).find("M9 44h9v4h-9z"), std::string::npos);
  screen.set_cursor_shape(0x26, 7);
  EXPECT_EQ(screen_svg(screen).find("M9 44h9v4h-9z"), std::string::npos);
}

}  // namespace
}  // namespace platform
