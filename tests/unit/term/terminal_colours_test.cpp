/*
 * Checks how a PC text attribute turns into terminal output at each colour depth.
 * style_for_attribute gives a pair number with bold and blink flags; pair_colours turns the pair
 * back into terminal colour numbers. With sixteen colours, bright foregrounds are their own
 * colours; with eight, they are the base colour plus bold. With no colours, only video attributes
 * are left. Separate checks cover how colour_depth is picked from what the terminal offers, and
 * that each PC colour comes back as the PC display's own RGB.
 */
#include "platform/term/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace platform {
namespace {

// Terminal colour numbers.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
              kWhite = 7;
// Added to a base colour for the upper eight colours, which only the sixteen-colour depth has.
constexpr int kBright = 8;

// What a terminal would draw for one attribute, independent of which pair number carries it.
struct Look {
  int foreground;
  int background;
  bool bold;
  bool blink;
};

// Asserts the pair is in range before resolving it, so an out-of-range pair fails here and is
// never looked up.
Look look_of(std::uint8_t attribute, ColourDepth depth) {
  const TerminalStyle style = style_for_attribute(attribute, depth);
  EXPECT_GE(style.pair, 0);
  EXPECT_LT(style.pair, pair_count(depth));
  const PairColours colours = pair_colours(style.pair, depth);
  return {colours.foreground, colours.background, style.bold, style.blink};
}

// One attribute with its expected look at sixteen colours and at eight.
struct Case {
  std::uint8_t attribute;
  Look sixteen;
  Look eight;
};

// The attribute's high nibble is the background and its low nibble the foreground. For 0x1F that
// is background 1 and foreground 15: bright white on blue at sixteen, white plus bold at eight.
// The top bit makes blink, as in 0x9C and 0xF0, whose backgrounds come from the remaining three
// bits.
TEST(TerminalColours, AttributesBecomeTerminalColoursOnSixteenAndEight) {
  const Case cases[] = {
      {0x07, {kWhite, kBlack, false, false}, {kWhite, kBlack, false, false}},
      {0x1F, {kWhite + kBright, kBlue, false, false}, {kWhite, kBlue, true, false}},
      {0x70, {kBlack, kWhite, false, false}, {kBlack, kWhite, false, false}},
      {0x4E, {kYellow + kBright, kRed, false, false}, {kYellow, kRed, true, false}},
      {0x06, {kYellow, kBlack, false, false}, {kYellow, kBlack, false, false}},  // brown
      {0x23, {kCyan, kGreen, false, false}, {kCyan, kGreen, false, false}},
      {0x65, {kMagenta, kYellow, false, false}, {kMagenta, kYellow, false, false}},
      {0x08, {kBlack + kBright, kBlack, false, false}, {kBlack, kBlack, true, false}},
      {0x9C, {kRed + kBright, kBlue, false, true}, {kRed, kBlue, true, true}},
      {0xF0, {kBlack, kWhite, false, true}, {kBlack, kWhite, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << int{c.attribute});
    // Each depth is checked against its own expectation for the same attribute.
    for (auto [depth, expected] :
         {std::pair{ColourDepth::kSixteen, c.sixteen}, std::pair{ColourDepth::kEight, c.eight}}) {
      const Look got = look_of(c.attribute, depth);
      EXPECT_EQ(got.foreground, expected.foreground);
      EXPECT_EQ(got.background, expected.background);
      EXPECT_EQ(got.bold, expected.bold);
      EXPECT_EQ(got.blink, expected.blink);
    }
  }
}

// Builds every attribute without blink, 8 backgrounds by 16 or 8 foregrounds. The number of
// distinct pairs must equal pair_count, and 0x07 must take pair 0.
TEST(TerminalColours, EveryColourCombinationHasAPairOfItsOwnAndGreyOnBlackIsTheDefault) {
  for (ColourDepth depth : {ColourDepth::kSixteen, ColourDepth::kEight}) {
    std::set<int> pairs;
    const int foregrounds = depth == ColourDepth::kSixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background)
      for (int foreground = 0; foreground < foregrounds; ++foreground)
        pairs.insert(
            style_for_attribute(static_cast<std::uint8_t>(background << 4 | foreground), depth)
                .pair);
    EXPECT_EQ(static_cast<int>(pairs.size()), pair_count(depth));
    EXPECT_EQ(style_for_attribute(0x07, depth).pair, 0);
  }
}

// The PC's sixteen colours, in PC order, as its display shows them.
TEST(TerminalColours, EachPcColourThroughItsTerminalColourIsThePcsOwn) {
  // Listed in PC colour order, which differs from the terminal's order: PC background 1 in 0x1F
  // comes out as terminal colour 4.
  constexpr std::uint32_t kPc[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  // Each PC colour, taken to a terminal colour and back to display RGB, must match its table
  // entry.
  for (int pc = 0; pc < 16; ++pc)
    EXPECT_EQ(pc_display_rgb(terminal_colour(pc, ColourDepth::kSixteen)), kPc[pc]) << pc;
}

// colour_depth takes the number of colours, then the number of pairs. Sixteen colours with only 64
// pairs still falls to eight, and zero of both gives kNone.
TEST(TerminalColours, DepthFollowsColoursAndPairsAndNoColoursFallsBackToVideoAttributes) {
  EXPECT_EQ(colour_depth(256, 65536), ColourDepth::kSixteen);
  EXPECT_EQ(colour_depth(16, 256), ColourDepth::kSixteen);
  EXPECT_EQ(colour_depth(16, 64), ColourDepth::kEight);
  EXPECT_EQ(colour_depth(8, 64), ColourDepth::kEight);
  EXPECT_EQ(colour_depth(0, 0), ColourDepth::kNone);
}

// Without colours the selected menu entry (black on light grey) must stand out from the others
// (white on blue) and from the windows (white on blue, white on red, black): only the light
// grey background is reverse video.
TEST(TerminalColours, WithoutColoursOnlyALightGreyBackgroundIsReverseVideo) {
  // Each expected style lists the pair, bold, blink, then the fourth flag. The pair stays 0
  // without colours, bright foregrounds give bold, and the top bit gives blink.
  const std::pair<std::uint8_t, TerminalStyle> cases[] = {
      {0x70, {0, false, false, true}},
      {0x7F, {0, true, false, true}},
      {0x1F, {0, true, false, false}},
      {0x4F, {0, true, false, false}},
      {0x17, {0, false, false, false}},
      {0x0F, {0, true, false, false}},
      {0x07, {}},
      {0xF0, {0, false, true, true}},
  };
  // The whole style is compared at once, including the fourth flag.
  for (const auto& [attribute, style] : cases)
    EXPECT_EQ(style_for_attribute(attribute, ColourDepth::kNone), style)
        << "attribute 0x" << std::hex << int{attribute};
}

}  // namespace
}  // namespace platform
