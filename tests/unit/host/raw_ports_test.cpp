// Which addresses get a raw UART, and on which IRQ line of the PC model.
#include "platform/host/raw_ports.h"

#include <gtest/gtest.h>

namespace {

using platform::host::ComTable;
using platform::host::KernelPort;
using platform::host::RawAllowed;
using platform::host::RawPortOptions;
using platform::host::RawPortPlan;

// The cases cover a bare or 0x-prefixed hex base, an optional +irqN suffix, and rejected forms: an
// unaligned base, an out-of-range value, an empty string, a bad or missing IRQ, and a name.
TEST(RawAllow, ReadsAHexAddressAndAnIrqLine) {
  struct Case {
    const char* text;
    bool ok;
    // An irq of 0 in an accepted case means no line was chosen, so the plan supplies one.
    RawAllowed allowed;
  };
  const Case cases[] = {
      {"2e8", true, {0x2E8, 0}},
      {"0x2E8", true, {0x2E8, 0}},
      {"e800+irq5", true, {0xE800, 5}},
      {"fff8+irq2", true, {0xFFF8, 2}},
      {"2e9", false, {}},
      {"f8", false, {}},
      {"10000", false, {}},
      {"", false, {}},
      {"2e8+irq8", false, {}},
      {"2e8+5", false, {}},
      {"2e8+irq", false, {}},
      {"com3", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RawPortOptions options;
    std::string error;
    EXPECT_EQ(platform::host::add_raw_allow(c.text, &options, &error), c.ok);
    if (c.ok) {
      ASSERT_EQ(options.allowed.size(), 1u);
      EXPECT_EQ(options.allowed[0].base, c.allowed.base);
      EXPECT_EQ(options.allowed[0].irq, c.allowed.irq);
    } else {
      // A rejected text adds nothing to the options, and the error names --raw-allow so the user
      // sees which option failed.
      EXPECT_TRUE(options.allowed.empty());
      EXPECT_NE(error.find("--raw-allow"), std::string::npos) << error;
    }
  }
}

TEST(RawPortPlan, TheTableTheKernelTheStandardAddressesAndTheAllowedOnesEachOnce) {
  const ComTable bios = {0x3F8, 0x2F8, 0, 0};
  const std::vector<KernelPort> kernel = {{"ttyS0", 0x3F8}, {"ttyS1", 0x2F8}, {"ttyS4", 0xE800}};
  const std::vector<RawAllowed> allowed = {{0x2A8, 5}, {0x3E8, 0}, {0xD000, 0}};
  // Traced: 3F8 and 2F8 come from the table as COM1 and COM2, on IRQ 4 and 3, with their kernel
  // names. ttyS4 at E800 follows on IRQ 7. Next come the standard 3E8 and 2E8, then the allowed
  // 2A8 on its chosen IRQ 5 and D000 on IRQ 7. The allowed 3E8 is not listed a second time.
  const std::vector<RawPortPlan> expected = {
      {0x3F8, 4, "ttyS0"}, {0x2F8, 3, "ttyS1"}, {0xE800, 7, "ttyS4"}, {0x3E8, 4, ""},
      {0x2E8, 3, ""},      {0x2A8, 5, ""},      {0xD000, 7, ""},
  };
  EXPECT_EQ(platform::host::plan_raw_ports(bios, kernel, allowed), expected);
}

TEST(RawPortPlan, ATableEntryDrivesTheLineOfItsComNumberAndAChosenLineWins) {
  // A BIOS that lists 2F8 as COM1 and E800 as COM3; the user moves 2F8 to IRQ 5.
  const ComTable bios = {0x2F8, 0, 0xE800, 0x0123};
  const std::vector<RawPortPlan> plan =
      platform::host::plan_raw_ports(bios, {}, {{0x2F8, 5}, {0x3F8, 0}});
  // E800 sits in the table as COM3 and so gets IRQ 4, while 2F8 takes the user's 5. The allowed
  // 3F8 appears among the standard addresses.
  const std::vector<RawPortPlan> expected = {
      {0x2F8, 5, ""}, {0xE800, 4, ""}, {0x3F8, 4, ""}, {0x3E8, 4, ""}, {0x2E8, 3, ""},
  };
  EXPECT_EQ(plan, expected);  // 0123 is no UART's address: it stays an empty bus
}

TEST(RawPortPlan, WithoutTheBiosTableComOneToFourAreTheKernelsFirstPorts) {
  const std::vector<KernelPort> kernel = {
      {"ttyS0", 0x3F8}, {"ttyS2", 0x3E8}, {"ttyS4", 0xE800}, {"ttyS5", 0xE808}, {"ttyS6", 0xE810}};
  // The first four kernel ports fill the table in list order, whatever their ttyS numbers, so
  // ttyS2's 3E8 becomes COM2.
  EXPECT_EQ(platform::host::com_table_of(kernel), (ComTable{0x3F8, 0x3E8, 0xE800, 0xE808}));
  EXPECT_EQ(platform::host::com_table_of({}), (ComTable{0, 0, 0, 0}));
}

}  // namespace
