#include "platform/sim/pic.h"

#include <gtest/gtest.h>

namespace {

using platform::sim::Pic8259;

constexpr std::uint16_t kCommand = 0;
constexpr std::uint16_t kMask = 1;
constexpr std::uint8_t kNonSpecificEoi = 0x20;

// A rising edge on IR `irq`; the line stays high.
void raise(Pic8259& pic, int irq) {
  pic.set_irq_level(irq, false);
  pic.set_irq_level(irq, true);
}

TEST(Pic8259Test, MaskedRequestWaitsAndIsDeliveredOnceWhenUnmasked) {
  Pic8259 pic(0xB8);
  EXPECT_EQ(pic.read(kMask), 0xB8);
  raise(pic, 4);
  EXPECT_EQ(pic.acknowledge(), -1);
  EXPECT_EQ(pic.irr(), 0x10);
  pic.write(kMask, 0xA8);
  EXPECT_EQ(pic.acknowledge(), 0x0C);
  EXPECT_EQ(pic.isr(), 0x10);
  EXPECT_EQ(pic.irr(), 0x00);
  pic.write(kCommand, kNonSpecificEoi);
  EXPECT_EQ(pic.isr(), 0x00);
  EXPECT_EQ(pic.acknowledge(), -1);  // the line is still high: no new edge, no new request
  raise(pic, 4);
  EXPECT_EQ(pic.acknowledge(), 0x0C);
}

TEST(Pic8259Test, InServiceRequestBlocksEqualAndLowerPrioritiesUntilEndOfInterrupt) {
  Pic8259 pic(0x00);
  raise(pic, 4);
  EXPECT_EQ(pic.acknowledge(), 0x0C);
  raise(pic, 5);
  raise(pic, 4);
  EXPECT_EQ(pic.acknowledge(), -1);  // IRQ 4 in service blocks IRQ 4 and IRQ 5
  raise(pic, 3);
  EXPECT_EQ(pic.acknowledge(), 0x0B);  // a higher priority nests
  EXPECT_EQ(pic.isr(), 0x18);
  pic.write(kCommand, kNonSpecificEoi);  // ends the highest in service: IRQ 3
  EXPECT_EQ(pic.isr(), 0x10);
  EXPECT_EQ(pic.acknowledge(), -1);
  pic.write(kCommand, kNonSpecificEoi);
  EXPECT_EQ(pic.acknowledge(), 0x0C);  // fixed priority: 4 before 5
  pic.write(kCommand, 0x60 | 4);       // specific end of interrupt
  EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST(Pic8259Test, RequestIsWithdrawnWhenItsLineFallsBeforeTheAcknowledge) {
  Pic8259 pic(0x00);
  raise(pic, 3);
  pic.set_irq_level(3, false);
  EXPECT_EQ(pic.irr(), 0x00);
  EXPECT_EQ(pic.acknowledge(), -1);
}

TEST(Pic8259Test, StuckMaskBitCannotBeCleared) {
  Pic8259 pic(0xB8, 0x10);
  pic.write(kMask, 0x00);
  EXPECT_EQ(pic.read(kMask), 0x10);
  raise(pic, 4);
  EXPECT_EQ(pic.acknowledge(), -1);
  raise(pic, 3);
  EXPECT_EQ(pic.acknowledge(), 0x0B);
}

TEST(Pic8259Test, Ocw3SelectsIrrOrIsrForCommandPortReads) {
  Pic8259 pic(0x00);
  raise(pic, 4);
  raise(pic, 3);
  EXPECT_EQ(pic.read(kCommand), 0x18);  // IRR by default
  EXPECT_EQ(pic.acknowledge(), 0x0B);
  pic.write(kCommand, 0x0B);
  EXPECT_EQ(pic.read(kCommand), 0x08);
  pic.write(kCommand, 0x0A);
  EXPECT_EQ(pic.read(kCommand), 0x10);
}

TEST(Pic8259Test, InitialisationSequenceSetsTheVectorBaseAndClearsTheMask) {
  Pic8259 pic(0xB8);
  raise(pic, 4);
  pic.write(kCommand, 0x13);  // ICW1: edge, single, ICW4 follows
  pic.write(kMask, 0x50);     // ICW2
  pic.write(kMask, 0x03);     // ICW4: 8086 mode, automatic end of interrupt
  EXPECT_EQ(pic.read(kMask), 0x00);
  EXPECT_EQ(pic.acknowledge(), -1);  // the sequence cleared the old request
  raise(pic, 2);
  EXPECT_EQ(pic.acknowledge(), 0x52);
  EXPECT_EQ(pic.isr(), 0x00);
  pic.write(kMask, 0xFF);  // OCW1 again
  EXPECT_EQ(pic.read(kMask), 0xFF);
}

}  // namespace
