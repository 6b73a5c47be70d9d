#include "platform/sim/uart.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim_bench.h"

namespace {

using platform::sim::LineSettings;
using platform::sim::StatusLines;
using platform::sim::Uart;
using platform::sim::UartFaults;
using platform::sim::UartModel;
using namespace platform::sim::uart_reg;
using sim_test::Nanos;

constexpr Nanos k300Baud8N1 = 33'333'333;  // 10 bits at 300 bit/s

class UartTest : public ::testing::Test {
 protected:
  void make(UartModel model, UartFaults faults = {}) {
    uart = std::make_unique<Uart>(model, bench.scheduler, faults);
    uart->attach(device);
  }
  std::uint8_t rd(std::uint16_t offset) { return uart->read(offset); }
  void wr(std::uint16_t offset, std::uint8_t value) { uart->write(offset, value); }
  void set_line(std::uint16_t divisor, std::uint8_t lcr) {
    wr(kLcr, kLcrDlab);
    wr(kRbrThr, static_cast<std::uint8_t>(divisor & 0xFF));
    wr(kIer, static_cast<std::uint8_t>(divisor >> 8));
    wr(kLcr, lcr);
  }
  // The device sends bytes at the UART's own settings; runs until all have arrived.
  void receive(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) device.end->send_to_uart(byte, uart->line_settings());
    bench.run_for(bytes.size() * uart->line_settings().character_time());
  }

  sim_test::Bench bench;
  sim_test::RecordingDevice device;
  std::unique_ptr<Uart> uart;
};

TEST_F(UartTest, DivisorLatchTakesOffsetsZeroAndOneWhileDlabIsSet) {
  make(UartModel::k16450);
  wr(kIer, 0xFF);
  EXPECT_EQ(rd(kIer), 0x0F);  // bits 4-7 read 0
  wr(kLcr, 0x83);
  wr(kRbrThr, 0x80);
  wr(kIer, 0x01);
  EXPECT_EQ(rd(kRbrThr), 0x80);
  EXPECT_EQ(rd(kIer), 0x01);
  EXPECT_TRUE(device.received.empty());  // the write to offset 0 did not transmit
  wr(kLcr, 0x03);
  EXPECT_EQ(rd(kIer), 0x0F);
  EXPECT_EQ(uart->line_settings(), (LineSettings{300, 8, 'N', 1}));
  wr(kLcr, 0x1E);  // 7 data bits, even parity, 2 stop bits
  EXPECT_EQ(uart->line_settings(), (LineSettings{300, 7, 'E', 2}));
}

TEST_F(UartTest, IirReportsSourcesByPriorityAndEachClearsItsOwnWay) {
  make(UartModel::k16450);
  set_line(12, 0x03);
  wr(kIer, 0x0F);  // THRE is raised at once: the THR is empty
  device.set_status(StatusLines{true, false, false, false});  // DCTS
  receive({'a', 'b'});                                        // the second overruns the first
  EXPECT_EQ(rd(kIirFcr), kIirLineStatus);
  EXPECT_EQ(rd(kLsr), kLsrDr | kLsrOe | kLsrThre | kLsrTemt);
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_EQ(rd(kRbrThr), 'b');
  EXPECT_EQ(rd(kIirFcr), kIirThre);  // this read clears the THRE interrupt
  EXPECT_EQ(rd(kIirFcr), kIirModemStatus);
  EXPECT_EQ(rd(kMsr), kMsrCts | kMsrDcts);
  EXPECT_EQ(rd(kIirFcr), kIirNone);
}

TEST_F(UartTest, ThreInterruptSurvivesIirReadsThatReportAnotherSourceAndEndsWithAThrWrite) {
  make(UartModel::k16450);
  set_line(12, 0x03);
  wr(kIer, kIerRda | kIerThre);
  receive({'x'});
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  rd(kRbrThr);
  EXPECT_EQ(rd(kIirFcr), kIirThre);
  EXPECT_EQ(rd(kIirFcr), kIirNone);
  // Re-enabling ETBEI while the THR is empty raises it again; a THR write clears it.
  wr(kIer, 0);
  wr(kIer, kIerThre);
  wr(kRbrThr, 'y');
  wr(kRbrThr, 'z');  // the first went straight on to the shift register
  EXPECT_EQ(rd(kIirFcr), kIirNone);
  bench.run_for(uart->line_settings().character_time());
  EXPECT_EQ(rd(kIirFcr), kIirThre);  // 'z' moved on to the shift register
}

struct TimingCase {
  std::uint16_t divisor;
  std::uint8_t lcr;
  Nanos character_time;
};

TEST_F(UartTest, CharactersTakeTheirTimeOnTheLineForSpeedAndFrame) {
  const TimingCase cases[] = {
      {384, 0x03, k300Baud8N1},  // 300 bit/s, 10 bits
      {3, 0x03, 260'416},        // 38400 bit/s, 10 bits
      {384, 0x1E, 36'666'666},   // 300 bit/s, 7E2: 11 bits
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.divisor);
    device.received.clear();
    make(UartModel::k16450);
    set_line(c.divisor, c.lcr);
    const Nanos start = bench.now();
    EXPECT_EQ(rd(kLsr), kLsrThre | kLsrTemt);
    wr(kRbrThr, 'A');
    EXPECT_EQ(rd(kLsr), kLsrThre);  // the THR emptied into the shift register at once
    wr(kRbrThr, 'B');
    EXPECT_EQ(rd(kLsr), 0);
    bench.run_until(start + c.character_time - 1);
    EXPECT_TRUE(device.received.empty());
    bench.run_until(start + c.character_time);
    EXPECT_EQ(rd(kLsr), kLsrThre);
    bench.run_until(start + 2 * c.character_time);
    EXPECT_EQ(rd(kLsr), kLsrThre | kLsrTemt);
    ASSERT_EQ(device.received.size(), 2u);
    EXPECT_EQ(device.received[0].byte, 'A');
    EXPECT_EQ(device.received[0].at, start + c.character_time);
    EXPECT_EQ(device.received[1].byte, 'B');
    EXPECT_EQ(device.received[1].at, start + 2 * c.character_time);
    EXPECT_EQ(device.received[1].settings, uart->line_settings());

    // A character from the cable arrives at the end of its own character time.
    const Nanos sent = bench.now();
    device.end->send_to_uart('C', uart->line_settings());
    bench.run_until(sent + c.character_time - 1);
    EXPECT_EQ(rd(kLsr) & kLsrDr, 0);
    bench.run_until(sent + c.character_time);
    EXPECT_EQ(rd(kRbrThr), 'C');
  }
}

TEST_F(UartTest, ReceiverAtAnotherSpeedGetsGarbageOrAFramingErrorAndLsrReadClearsIt) {
  make(UartModel::k16450);
  set_line(96, 0x03);  // 1200 bit/s
  const LineSettings at300{300, 8, 'N', 1};
  device.end->send_to_uart(0xFF, at300);  // only the start bit and stop bits look like 1200
  bench.run_for(k300Baud8N1);
  EXPECT_EQ(rd(kLsr), kLsrDr | kLsrThre | kLsrTemt);
  EXPECT_EQ(rd(kRbrThr), 0xF8);
  device.end->send_to_uart(0x00, at300);  // the line is still low at the stop bit
  bench.run_for(k300Baud8N1);
  EXPECT_EQ(rd(kRbrThr), 0x00);
  EXPECT_EQ(rd(kLsr), kLsrFe | kLsrThre | kLsrTemt);
  EXPECT_EQ(rd(kLsr), kLsrThre | kLsrTemt);
  wr(kLsr, 0xFF);  // factory test: ignored
  EXPECT_EQ(rd(kLsr), kLsrThre | kLsrTemt);
}

TEST_F(UartTest, MsrDeltasFollowTheLinesAndClearOnRead) {
  make(UartModel::k16450);
  EXPECT_EQ(rd(kMsr), 0);
  device.set_status(StatusLines{false, true, true, true});
  EXPECT_EQ(rd(kMsr), kMsrDsr | kMsrRi | kMsrDcd | kMsrDdsr | kMsrDdcd);  // no TERI on RI's rise
  EXPECT_EQ(rd(kMsr), kMsrDsr | kMsrRi | kMsrDcd);
  device.set_status(StatusLines{true, true, false, true});
  EXPECT_EQ(rd(kMsr), kMsrCts | kMsrDsr | kMsrDcd | kMsrDcts | kMsrTeri);
  device.set_status(StatusLines{});
  EXPECT_EQ(rd(kMsr), kMsrDcts | kMsrDdsr | kMsrDdcd);
}

TEST_F(UartTest, LoopModeLoopsTheTransmitterAndTheControlLinesInsideTheChip) {
  make(UartModel::k16450);
  set_line(12, 0x03);
  device.set_status(StatusLines{true, true, true, true});
  wr(kMcr, kMcrDtr | kMcrRts);
  EXPECT_EQ(device.control.back(), (platform::sim::ControlLines{true, true}));
  wr(kMcr, 0xFF);
  EXPECT_EQ(rd(kMcr), 0x1F);  // bits 5-7 read 0
  EXPECT_EQ(device.control.back(), (platform::sim::ControlLines{false, false}));
  rd(kMsr);
  wr(kMcr, kMcrLoop | kMcrDtr);
  EXPECT_EQ(rd(kMsr), kMsrDsr | kMsrDcts | kMsrTeri | kMsrDdcd);  // the cable is disconnected
  wr(kMcr, kMcrLoop | kMcrRts | kMcrOut1 | kMcrOut2);
  EXPECT_EQ(rd(kMsr) & 0xF0, kMsrCts | kMsrRi | kMsrDcd);

  wr(kIer, kIerRda);
  wr(kRbrThr, 'L');
  device.end->send_to_uart('c', uart->line_settings());  // from the cable: lost in loop mode
  bench.run_for(uart->line_settings().character_time());
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_FALSE(uart->interrupt_output());  // OUT2's pin is forced off in loop mode
  EXPECT_EQ(rd(kRbrThr), 'L');
  EXPECT_EQ(rd(kLsr) & kLsrDr, 0);
  EXPECT_TRUE(device.received.empty());

  wr(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(device.control.back(), (platform::sim::ControlLines{true, true}));
  EXPECT_EQ(rd(kMsr) & 0xF0, kMsrCts | kMsrDsr | kMsrRi | kMsrDcd);
}

TEST_F(UartTest, Out2GatesTheInterruptOutput) {
  make(UartModel::k16450);
  set_line(12, 0x03);
  wr(kIer, kIerRda);
  receive({'i'});
  EXPECT_FALSE(uart->interrupt_output());
  wr(kMcr, kMcrOut2);
  EXPECT_TRUE(uart->interrupt_output());
  rd(kRbrThr);
  EXPECT_FALSE(uart->interrupt_output());
}

struct ModelCase {
  UartModel model;
  std::uint8_t scratch_reads;
  std::uint8_t fifo_bits_after_fcr_c1;
};

TEST_F(UartTest, ModelsDifferInScratchRegisterAndFifoBits) {
  const ModelCase cases[] = {
      {UartModel::k8250B, 0xFF, 0x00},
      {UartModel::k16450, 0xFA, 0x00},
      {UartModel::k16550, 0xFA, 0x80},
      {UartModel::k16550A, 0xFA, 0xC0},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    make(c.model);
    wr(kScr, 0xFA);
    EXPECT_EQ(rd(kScr), c.scratch_reads);
    wr(kIirFcr, 0xC1);
    EXPECT_EQ(rd(kIirFcr), c.fifo_bits_after_fcr_c1 | kIirNone);
    wr(kIirFcr, 0x00);
    EXPECT_EQ(rd(kIirFcr), kIirNone);
  }
}

TEST_F(UartTest, The16550FifoDoesNotWork) {
  make(UartModel::k16550);
  set_line(12, 0x03);
  wr(kIirFcr, 0xC1);
  wr(kIer, kIerRda);
  receive({'1', '2'});
  EXPECT_EQ(rd(kIirFcr), 0x80 | kIirRda);  // bit 7 only: the FIFO is not working
  EXPECT_EQ(rd(kLsr) & (kLsrOe | kLsrDr), kLsrOe | kLsrDr);
  EXPECT_EQ(rd(kRbrThr), '2');
  EXPECT_EQ(rd(kLsr) & kLsrDr, 0);
}

struct TriggerCase {
  std::uint8_t fcr;
  int level;
};

TEST_F(UartTest, FifoReceivedDataInterruptAtTheTriggerLevel) {
  const TriggerCase cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.level);
    make(UartModel::k16550A);
    set_line(3, 0x03);
    wr(kIirFcr, c.fcr);
    wr(kIer, kIerRda);
    for (int i = 1; i < c.level; ++i) receive({static_cast<std::uint8_t>(i)});
    EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirNone);
    receive({static_cast<std::uint8_t>(c.level)});
    EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirRda);
    EXPECT_EQ(rd(kRbrThr), 1);
    EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirNone);
  }
}

TEST_F(UartTest, FifoCharacterTimeoutAfterFourQuietCharacterTimes) {
  make(UartModel::k16550A);
  set_line(384, 0x03);
  wr(kIirFcr, 0x81);  // trigger level 8
  wr(kIer, kIerRda);
  receive({'a', 'b'});
  const Nanos last = bench.now();
  bench.run_until(last + 4 * k300Baud8N1 - 1);
  EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirNone);
  bench.run_until(last + 4 * k300Baud8N1);
  EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirTimeout);
  EXPECT_EQ(rd(kRbrThr), 'a');  // a read clears the indication and restarts the timer
  EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirNone);
  bench.run_for(4 * k300Baud8N1);
  EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirTimeout);
  EXPECT_EQ(rd(kRbrThr), 'b');
  bench.run_for(10 * k300Baud8N1);
  EXPECT_EQ(rd(kIirFcr), 0xC0 | kIirNone);  // an empty FIFO never times out
}

TEST_F(UartTest, FifoHoldsSixteenCharactersLosesTheNextAndResetsOnCommand) {
  make(UartModel::k16550A);
  set_line(3, 0x03);
  wr(kIirFcr, 0x01);
  for (int i = 0; i < 17; ++i) receive({static_cast<std::uint8_t>('A' + i)});
  EXPECT_EQ(rd(kLsr) & (kLsrOe | kLsrDr), kLsrOe | kLsrDr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rd(kRbrThr), 'A' + i);
  EXPECT_EQ(rd(kLsr) & kLsrDr, 0);

  receive({'x', 'y'});
  wr(kIirFcr, 0x01 | kFcrRxReset);
  EXPECT_EQ(rd(kLsr) & kLsrDr, 0);

  // Three characters fill the transmit FIFO and go out back to back.
  wr(kRbrThr, '1');
  wr(kRbrThr, '2');
  wr(kRbrThr, '3');
  EXPECT_EQ(rd(kLsr) & (kLsrThre | kLsrTemt), 0);
  wr(kIirFcr, 0x01 | kFcrTxReset);  // '2' and '3' are dropped; '1' is in the shift register
  EXPECT_EQ(rd(kLsr) & (kLsrThre | kLsrTemt), kLsrThre);
  bench.run_for(3 * uart->line_settings().character_time());
  ASSERT_EQ(device.received.size(), 1u);
  EXPECT_EQ(device.received[0].byte, '1');
}

TEST_F(UartTest, FifoErrorBitShowsWhileAFaultyCharacterIsInTheFifo) {
  make(UartModel::k16550A);
  set_line(96, 0x03);  // 1200 bit/s
  wr(kIirFcr, 0x01);
  receive({'g'});
  device.end->send_to_uart(0x00, LineSettings{300, 8, 'N', 1});  // a framing error
  bench.run_for(k300Baud8N1);
  EXPECT_EQ(rd(kLsr) & (kLsrFe | kLsrFifoError), kLsrFifoError);  // 'g' is at the top
  EXPECT_EQ(rd(kRbrThr), 'g');
  EXPECT_EQ(rd(kLsr) & (kLsrFe | kLsrFifoError), kLsrFe | kLsrFifoError);
  EXPECT_EQ(rd(kRbrThr), 0x00);
  EXPECT_EQ(rd(kLsr) & (kLsrFe | kLsrFifoError), 0);
}

TEST_F(UartTest, FaultsChangeOnlyWhatTheyName) {
  UartFaults faults;
  faults.lsr_stuck_on = kLsrDr;
  faults.lsr_stuck_off = kLsrThre;
  faults.lcr_reads_fixed = true;
  faults.lcr_reads = 0x07;
  faults.interrupt_dead = true;
  make(UartModel::k16550A, faults);
  EXPECT_EQ(rd(kLcr), 0x00);  // as reset, until written
  set_line(384, 0x03);
  EXPECT_EQ(rd(kLcr), 0x07);
  EXPECT_EQ(uart->line_settings(), (LineSettings{300, 8, 'N', 1}));  // it works as written
  EXPECT_EQ(rd(kLsr), kLsrDr | kLsrTemt);
  wr(kIer, kIerRda);
  wr(kMcr, kMcrOut2);
  receive({'d'});
  EXPECT_EQ(rd(kIirFcr), kIirRda);
  EXPECT_FALSE(uart->interrupt_output());
}

}  // namespace
