/*
 * Checks detect_uart_type, which classifies the UART at uart_base as type 0 to 3 and also stores
 * the result in uart_type. It leaves the FIFO disabled and the LCR as it found them, and each
 * probe spends a fixed amount of simulated time.
 */
#include "serial/uart_detector.h"

#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "serial/uart_engine.h"
#include "support/headless_run.h"
#include "support/recording_hardware.h"

namespace {

using testing_support::HeadlessRun;
using testing_support::Machine;

TEST(UartDetector, NamesTheFourModels) {
  HeadlessRun run(Machine{"all-ports"});
  struct Case {
    std::uint16_t base;
    std::int16_t type;
    double ms;
  };
  // Each case fixes the elapsed simulated time: 400 ms for types 1 to 3 and 100 ms for the type-0
  // port at 2E8.
  const Case cases[] = {{0x3F8, 2, 400}, {0x2F8, 1, 400}, {0x3E8, 3, 400}, {0x2E8, 0, 100}};
  for (const Case& c : cases) {
    uart_base = c.base;
    const std::uint8_t lcr = inportb(c.base + 3);
    const double start = run.now_ms();
    EXPECT_EQ(detect_uart_type(), c.type) << std::hex << c.base;
    EXPECT_EQ(uart_type, c.type);
    EXPECT_DOUBLE_EQ(run.now_ms() - start, c.ms) << std::hex << c.base;
    EXPECT_EQ(inportb(c.base + 2) & 0xC0, 0) << "FIFO left enabled at " << std::hex << c.base;
    EXPECT_EQ(inportb(c.base + 3), lcr);
  }
}

TEST(UartDetector, ScratchThatKeepsOnlyTheFirstPatternIsAn8250B) {
  testing_support::RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  uart_base = 0x3F8;
  // The scratch register at base+7 reads back the first pattern and then 0. The probe therefore
  // stops at 200 ms with type 0 and never writes the FIFO control register at base+2.
  hardware.queue_values(0x3FF, {0xFA, 0x00});
  EXPECT_EQ(detect_uart_type(), 0);
  EXPECT_DOUBLE_EQ(run.now_ms(), 200);
  EXPECT_EQ(hardware.writes_to(0x3FA), 0);
}

TEST(UartDetector, FifoBitsDecideTheClass) {
  // With the scratch register echoing writes, the IIR's top two bits decide the type: both set
  // gives 2, only bit 7 gives 3, and bit 6 alone or neither gives 1.
  const std::pair<std::uint8_t, std::int16_t> cases[] = {
      {0xC1, 2}, {0x81, 3}, {0x41, 1}, {0x01, 1}};
  for (const auto& [iir, type] : cases) {
    testing_support::RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    uart_base = 0x3F8;
    hardware.echo_writes(0x3FF);
    hardware.set_value(0x3FA, iir);
    EXPECT_EQ(detect_uart_type(), type) << std::hex << int{iir};
    // The FIFO control register is left holding zero.
    EXPECT_EQ(hardware.last_written(0x3FA), 0x00);
  }
}

}  // namespace
