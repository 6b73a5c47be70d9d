/*
 * Checks the serial engine at the port level: the exact register sequences for IER, the divisor
 * latch and the 8259 mask at port 0x21, the timing of byte and command sends on the run's
 * simulated clock, port open, select and close on a simulated PC, and the receive queue's bounds
 * and text view. Most cases run the engine on a RecordingHardware. It answers reads from set or
 * queued values and logs each access as a PortAccess of direction, port and value, so whole access
 * lists can be compared. The fixture clears the shared program records, sets hangup_on_close and
 * points uart_base at COM1 before each case, because the engine's globals outlive a single run.
 */
#include "serial/uart_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "shell/program_state.h"
#include "support/headless_run.h"
#include "support/program_records.h"
#include "support/recording_hardware.h"
#include "support/uart_registers.h"

namespace {

using testing_support::HeadlessRun;
using testing_support::Machine;
using testing_support::PortAccess;
using testing_support::read_divisor;
using testing_support::RecordingHardware;

// These are the standard PC base addresses. The cases reach the 8250 registers at fixed offsets
// from them: +1 IER or divisor high byte, +3 LCR, +4 MCR, +5 LSR, +6 MSR.
constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;

class EngineTest : public ::testing::Test {
 protected:
  // program_state, uart_base and the receive queue are globals, so without this reset a port or
  // flag left by an earlier case would carry into the next one.
  void SetUp() override {
    testing_support::reset_program_records();
    program_state.hangup_on_close = kTrue;
    uart_base = kCom1;
  }
};

// --- register access, against exact port sequences ---

using RegisterAccess = EngineTest;

// The LCR read answers 0x83 with DLAB set, so the engine writes back 0x03, which is 0x83 with bit
// 7 cleared, before reading base+1. Without that write, base+1 would still be the divisor's high
// byte and not the IER.
TEST_F(RegisterAccess, ReadingIerClearsDlabAndKeepsTheOtherLcrBits) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  uart_base = kCom1;
  hardware.queue_values(kCom1 + 3, {0x83});
  hardware.set_value(kCom1 + 1, 0x01);
  EXPECT_EQ(uart_read_ier(), 0x01);
  const std::vector<PortAccess> expected = {
      {false, kCom1 + 3, 0x83}, {true, kCom1 + 3, 0x03}, {false, kCom1 + 1, 0x01}};
  EXPECT_EQ(hardware.accesses(), expected);
}

// Besides writing IER, the call reads the receiver buffer at base+0 and returns that byte, 'Z'
// here, without putting it in the receive queue.
TEST_F(RegisterAccess, WritingIerReturnsTheByteTakenFromTheReceiver) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  uart_base = kCom1;
  hardware.set_value(kCom1 + 3, 0x03);
  hardware.set_value(kCom1, 'Z');
  EXPECT_EQ(uart_write_ier(0), 'Z');
  EXPECT_EQ(hardware.last_written(kCom1 + 1), 0);
  EXPECT_EQ(rxq_has_data(), 0);
}

// 0xB8 with IRQ 4's bit 0x10 cleared is 0xA8, and a controller that echoes writes confirms it with
// one write and two reads. A controller that keeps answering 0xB8 never confirms, so the unmask of
// IRQ 3 (bit 0x08, giving 0xB0) stops after four writes and four reads and does not loop forever.
TEST_F(RegisterAccess, UnmaskRetriesUntilTheControllerReadsBack) {
  {
    RecordingHardware answering;
    HeadlessRun run("", &answering);
    answering.set_value(0x21, 0xB8);
    answering.echo_writes(0x21);
    pic_unmask_irq(4);
    EXPECT_EQ(answering.writes_to(0x21), 1);
    EXPECT_EQ(answering.reads_of(0x21), 2);
    EXPECT_EQ(answering.last_written(0x21), 0xA8);
  }
  {
    RecordingHardware deaf;  // never reads back what was written
    HeadlessRun run("", &deaf);
    deaf.set_value(0x21, 0xB8);
    pic_unmask_irq(3);
    EXPECT_EQ(deaf.writes_to(0x21), 4);
    EXPECT_EQ(deaf.reads_of(0x21), 4);
    EXPECT_EQ(deaf.last_written(0x21), 0xB0);
  }
}

// Masking ORs the bit into the value it read, 0x21 | 0x80 for IRQ 7 giving 0xA1, and that single
// read is the only one; no read-back check follows.
TEST_F(RegisterAccess, MaskSetsOnlyItsBitWithoutReadBack) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(0x21, 0x21);
  pic_mask_irq(7);
  EXPECT_EQ(hardware.last_written(0x21), 0xA1);
  EXPECT_EQ(hardware.reads_of(0x21), 1);
}

// --- transmission ---

using Transmission = EngineTest;

// LSR 0x60 has both transmitter-empty bits set, so the first poll succeeds. The clock has still
// moved 1 ms, because the delay comes before every poll and not only between failed ones.
TEST_F(Transmission, SendByteWaitsAMillisecondBeforeEachPoll) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 5, 0x60);
  EXPECT_EQ(modem_send_byte('A'), 0);
  EXPECT_DOUBLE_EQ(run.now_ms(), 1);
  EXPECT_EQ(hardware.last_written(kCom1), 'A');
}

// With LSR 0x00 the transmitter never frees. 2000 polls at 1 ms each take 2000 ms, the call
// returns -1 and the data register is never written, so a dead port holds up a send for two
// seconds at most.
TEST_F(Transmission, SendByteGivesUpAfter2000PollsAndSendsNothing) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 5, 0x00);
  EXPECT_EQ(modem_send_byte('A'), -1);
  EXPECT_EQ(hardware.reads_of(kCom1 + 5), 2000);
  EXPECT_EQ(hardware.writes_to(kCom1), 0);
  EXPECT_DOUBLE_EQ(run.now_ms(), 2000);
}

// Each byte costs its 1 ms poll, and 80 ms follow each character of the command but not the
// closing carriage return: "AT" takes 1+80+1+80+1 = 163 ms. An empty command still sends the
// carriage return alone.
TEST_F(Transmission, CommandIsPacedAndEndsWithCarriageReturn) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 5, 0x60);
  EXPECT_EQ(modem_send_command("AT"), 0);
  EXPECT_DOUBLE_EQ(run.now_ms(), 1 + 80 + 1 + 80 + 1);
  EXPECT_EQ(hardware.values_written_to(kCom1), (std::vector<std::uint8_t>{'A', 'T', '\r'}));

  hardware.clear_accesses();
  modem_send_command("");
  EXPECT_EQ(hardware.writes_to(kCom1), 1);
}

// After it reads MSR, LSR and MCR (0x0F), the MCR goes to 0x0E with DTR bit 0x01 cleared, then to
// 0x07, then to 0x0B, with 2000 ms of pauses in all. The final LSR read is the value the call
// returns.
TEST_F(Transmission, HandshakeDropsDtrThenRaisesTheLinesInTwoSteps) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 4, 0x0F);
  hardware.set_value(kCom1 + 5, 0x60);
  EXPECT_EQ(uart_raise_handshake(), 0x60);
  EXPECT_DOUBLE_EQ(run.now_ms(), 2000);
  const std::vector<PortAccess> expected = {{false, kCom1 + 6, 0xFF}, {false, kCom1 + 5, 0x60},
                                            {false, kCom1 + 4, 0x0F}, {true, kCom1 + 4, 0x0E},
                                            {true, kCom1 + 4, 0x07},  {true, kCom1 + 4, 0x0B},
                                            {false, kCom1 + 5, 0x60}};
  EXPECT_EQ(hardware.accesses(), expected);
}

// Two bytes are polled in first so the emptying of the queue can be seen. Clearing the access log
// afterwards leaves only the reset's own accesses.
TEST_F(Transmission, HardResetPulsesDtrEscapesResetsAndEmptiesTheQueue) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 5, 0x60);
  hardware.set_value(kCom1 + 4, 0x0B);
  hardware.echo_writes(kCom1 + 4);
  hardware.queue_values(kCom1, {'O', 'K'});
  uart_poll_receive();
  uart_poll_receive();
  hardware.clear_accesses();
  const double start = run.now_ms();

  modem_hard_reset();

  // DTR low for a second, the guarded "+++", "ATZ" and three seconds for its answer.
  EXPECT_DOUBLE_EQ(run.now_ms() - start, 1000 + 2500 + 3 + 2500 + (3 * 81 + 1) + 3000);
  // The reset starts with an LSR read and then an MSR read. The MCR then goes from 0x0B to 0x0A,
  // which drops DTR, and back. In the time sum the three '+' bytes cost 1 ms each with no 80 ms
  // pacing, while "ATZ" and CR cost 3 × 81 + 1 = 244 ms.
  const std::vector<PortAccess> first = {{false, kCom1 + 5, 0x60}, {false, kCom1 + 6, 0xFF}};
  EXPECT_EQ(std::vector<PortAccess>(hardware.accesses().begin(), hardware.accesses().begin() + 2),
            first);
  EXPECT_EQ(hardware.values_written_to(kCom1 + 4), (std::vector<std::uint8_t>{0x0A, 0x0B}));
  EXPECT_EQ(hardware.values_written_to(kCom1),
            (std::vector<std::uint8_t>{'+', '+', '+', 'A', 'T', 'Z', '\r'}));
  EXPECT_EQ(rxq_has_data(), 0);
}

// --- divisor and line set-up ---

using LineSetup = EngineTest;

// At 1200 bit/s the divisor is 115200 / 1200 = 96, so 0x60 low and 0x00 high. The LCR is written
// as 0x80 alone, not 0x1B | 0x80, and the 0x1B read before is written back last so the line format
// is kept. Only the first four writes are compared, because more writes may follow the latch.
TEST_F(LineSetup, DivisorIsWrittenUnderDlabAndLcrPutBack) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 3, 0x1B);
  program_state.speed = 1200;
  uart_set_divisor();
  std::vector<PortAccess> writes;
  for (const PortAccess& access : hardware.accesses())
    if (access.write) writes.push_back(access);
  ASSERT_GE(writes.size(), 4u);
  const std::vector<PortAccess> latch(writes.begin(), writes.begin() + 4);
  const std::vector<PortAccess> expected = {{true, kCom1 + 3, 0x80},
                                            {true, kCom1, 0x60},
                                            {true, kCom1 + 1, 0x00},
                                            {true, kCom1 + 3, 0x1B}};
  EXPECT_EQ(latch, expected);
}

// 600 is not among the speeds the divisor table holds. No LCR write ever sets DLAB bit 0x80, so
// the latch keeps its old value, yet port_select still makes its single BIOS init.
TEST_F(LineSetup, ASpeedOutsideTheTableLeavesTheLatchAlone) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.write_bios_com(0, kCom1);
  hardware.set_value(kCom1 + 3, 0x03);
  program_state.speed = 600;
  port_select(600, 1);
  uart_set_divisor();
  ASSERT_EQ(hardware.bios_inits().size(), 1u);
  EXPECT_EQ(hardware.bios_inits()[0].parameter, 0xA3);
  for (const PortAccess& access : hardware.accesses())
    EXPECT_FALSE(access.write && access.port == kCom1 + 3 && (access.value & 0x80));
}

// Port 6 takes its base from ext_port_table[1], so ports 5 to 8 index that table counting from
// port 5. The BIOS init is recorded for index 5, then the divisor 0x60 is latched straight into
// 0x2E8–0x2EB with LCR 0x03 written last and no reads at all.
TEST_F(LineSetup, PortsFiveToEightAreProgrammedDirectly) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  ext_port_table[1] = 0x2E8;
  port_select(1200, 6);
  EXPECT_EQ(uart_base, 0x2E8);
  ASSERT_EQ(hardware.bios_inits().size(), 1u);
  EXPECT_EQ(hardware.bios_inits()[0], (RecordingHardware::BiosInit{5, 0x83}));
  const std::vector<PortAccess> expected = {
      {true, 0x2EB, 0x80}, {true, 0x2E8, 0x60}, {true, 0x2E9, 0x00}, {true, 0x2EB, 0x03}};
  EXPECT_EQ(hardware.accesses(), expected);
}

// With last_setup_port 0 the mask register at 0x21 is never written, but the UART's lines and IER
// are still cleared. The non-specific end-of-interrupt 0x20 goes to the controller's command port
// 0x20, and interrupts are left enabled.
TEST_F(LineSetup, ShutdownWithoutASetUpPortMasksNothing) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1 + 3, 0x03);
  program_state.last_setup_port = 0;
  port_shutdown();
  EXPECT_EQ(hardware.writes_to(0x21), 0);
  EXPECT_EQ(hardware.last_written(kCom1 + 4), 0);  // the lines dropped
  EXPECT_EQ(hardware.last_written(kCom1 + 1), 0);  // IER off
  EXPECT_EQ(hardware.last_written(0x20), 0x20);    // end of interrupt
  EXPECT_TRUE(run.runtime().interrupts_enabled());
}

// --- against the simulated PC ---

using OpenPort = EngineTest;

// Port 2 selects COM2 at 0x2F8 with IRQ 3, so mask bit 0x08 is cleared and vector 0x0B, IRQ 3's
// vector, is taken. 19200 bit/s gives a divisor of 115200 / 19200 = 6. The open leaves IER at 0x01
// (receive interrupt), MCR at 0x0B and an empty queue at full size.
TEST_F(OpenPort, OpenSetsTheLineInterruptsAndHandshake) {
  HeadlessRun run(Machine{"default"});
  program_state.speed = 19200;
  port_open(19200, 2);
  EXPECT_EQ(uart_base, kCom2);
  EXPECT_DOUBLE_EQ(run.now_ms(), 2000);  // the handshake pauses
  EXPECT_EQ(inportb(kCom2 + 3), 0x03);
  EXPECT_EQ(read_divisor(kCom2), 6);
  EXPECT_EQ(inportb(0x21) & 0x08, 0);
  EXPECT_EQ(read_interrupt_vector(0x0B).segment, 0x0F3C);
  EXPECT_EQ(uart_read_ier(), 0x01);
  EXPECT_EQ(uart_read_mcr(), 0x0B);
  EXPECT_EQ(rx_queue.size, kRxQueueSize);
  EXPECT_EQ(rxq_has_data(), 0);
}

// Vectors 0x0B, 0x0C, 0x0D and 0x0F belong to IRQ 3, 4, 5 and 7. Each one must read as before
// after the close and again after a second close. After opening port 1, IRQ 4's mask bit 0x10 is
// set again and IER and MCR read zero.
TEST_F(OpenPort, CloseLeavesTheVectorsAsTheyWereAndInterruptsOff) {
  HeadlessRun run(Machine{"default"});
  const int vectors[] = {0x0B, 0x0C, 0x0D, 0x0F};
  FarPointer before[4];
  for (int i = 0; i < 4; ++i) before[i] = read_interrupt_vector(vectors[i]);
  program_state.speed = 2400;
  port_open(2400, 1);
  program_state.last_setup_port = 1;
  port_close();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_interrupt_vector(vectors[i]), before[i]);
  EXPECT_EQ(uart_read_ier(), 0);
  EXPECT_EQ(uart_read_mcr(), 0);
  EXPECT_NE(inportb(0x21) & 0x10, 0);
  port_close();  // a second close is harmless
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_interrupt_vector(vectors[i]), before[i]);
}

// Before the Setup that opened it has recorded it, and when another port was set up last, the
// close masks the IRQ of the port that is open.
TEST_F(OpenPort, CloseMasksTheIrqOfThePortThatIsOpen) {
  // A value of 0 means no port has been recorded, and 1 names COM1 while COM2 is the one open.
  // Either way the bit checked is 0x08, which is IRQ 3.
  for (const std::int16_t last_setup_port : {0, 1}) {
    SCOPED_TRACE(last_setup_port);
    HeadlessRun run(Machine{"default"});
    program_state.speed = 2400;
    program_state.last_setup_port = last_setup_port;
    port_open(2400, 2);
    ASSERT_EQ(inportb(0x21) & 0x08, 0);
    port_close();
    EXPECT_NE(inportb(0x21) & 0x08, 0);
    EXPECT_FALSE(port_opened);
  }
}

// 0 and 9 both fall back to port 1, with COM1's address in BIOS slot 0. uart_base becomes COM1,
// the mask 0xFF loses IRQ 4's bit 0x10 to give 0xEF, and vector 0x0C is taken. uart_base is zeroed
// before each call, so the COM1 result comes from the call itself.
TEST_F(OpenPort, AnyOtherPortNumberIsPortOne) {
  for (const std::int16_t port : {0, 9}) {
    SCOPED_TRACE(port);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.write_bios_com(0, kCom1);
    hardware.write_bios_com(1, kCom2);
    hardware.set_value(0x21, 0xFF);
    hardware.echo_writes(0x21);
    uart_base = 0;
    port_open(1200, port);
    EXPECT_EQ(uart_base, kCom1);
    EXPECT_EQ(hardware.last_written(0x21), 0xEF);  // IRQ 4
    EXPECT_EQ(read_interrupt_vector(0x0C).segment, 0x0F3C);
    uart_base = 0;
    port_select(2400, port);
    EXPECT_EQ(uart_base, kCom1);
    // The open at 1200 and the select at 2400 each make one BIOS init for index 0. The parameters
    // are compared exactly as they stand.
    const std::vector<RecordingHardware::BiosInit> inits = {{0, 0x83}, {0, 0xA3}};
    EXPECT_EQ(hardware.bios_inits(), inits);
  }
}

// port_select programs only the new port: COM1 gets LCR 0x03 and divisor 384 (115200 / 300). The
// open COM2 keeps its vector, its unmasked IRQ 3, IER 0x01, MCR 0x0B and divisor 48 (115200 /
// 2400).
TEST_F(OpenPort, SelectingAnotherPortLeavesTheOpenOneAsItWas) {
  HeadlessRun run(Machine{"default"});
  program_state.speed = 2400;
  port_open(2400, 2);
  const FarPointer handler = read_interrupt_vector(0x0B);
  port_select(300, 1);
  EXPECT_EQ(uart_base, kCom1);
  EXPECT_EQ(inportb(kCom1 + 3), 0x03);
  EXPECT_EQ(read_divisor(kCom1), 384);
  EXPECT_EQ(read_interrupt_vector(0x0B), handler);
  EXPECT_EQ(inportb(0x21) & 0x08, 0);
  EXPECT_EQ(inportb(kCom2 + 1), 0x01);
  EXPECT_EQ(inportb(kCom2 + 4), 0x0B);
  EXPECT_EQ(read_divisor(kCom2), 48);
}

// The loopback returns each byte sent, and the 20 ms delay lets the receive interrupts store them.
// 0xFF comes back as 255, apart from the -1 that an empty queue gives.
TEST_F(OpenPort, BytesArrivingByInterruptLandInTheQueueAndReadAsText) {
  HeadlessRun run(Machine{"default"});  // COM2 has a loopback plug
  program_state.speed = 2400;
  port_open(2400, 2);
  for (const char* c = "OK\r\n"; *c != '\0'; ++c) modem_send_byte(static_cast<std::uint8_t>(*c));
  modem_send_byte(0xFF);
  delay(20);
  EXPECT_EQ(rxq_get(), 'O');
  EXPECT_EQ(rxq_get(), 'K');
  EXPECT_EQ(rxq_get(), '\r');
  EXPECT_EQ(rxq_get(), '\n');
  EXPECT_EQ(rxq_get(), 255);
  EXPECT_EQ(rxq_get(), -1);
  // Taking the bytes out does not clear the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx_queue.buffer), 6),
            "OK\r\n\xFF" + std::string(1, '\0'));
  // rxq_text_length counts cells up to the first zero, which gives 5 for "OK\r\n\xFF". It reads
  // the buffer as a string, not as the count of unread bytes.
  EXPECT_EQ(rxq_text_length(), 5);
}

// --- the receive queue ---

using ReceiveQueue = EngineTest;

// At reset size the queue takes 4095 bytes. The next byte, 'y', finds no room and is thrown away,
// so all 4095 unread 'x' bytes are kept and the queue then reads empty.
TEST_F(ReceiveQueue, AFullQueueDropsTheIncomingByteAndKeepsTheUnreadOnes) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  hardware.set_value(kCom1, 'x');
  for (int i = 0; i < 4095; ++i) uart_poll_receive();
  hardware.set_value(kCom1, 'y');
  uart_poll_receive();  // no room: dropped
  int unread = 0;
  while (rxq_get() == 'x') ++unread;
  EXPECT_EQ(unread, 4095);
  EXPECT_EQ(rxq_has_data(), 0);
}

// Filling every cell with 'x' leaves no zero terminator, so the text length has to stop at
// kRxQueueSize and not run past the buffer. rxq_reset then zeroes every cell and not just the
// indexes, so the text view reads 0.
TEST_F(ReceiveQueue, ResetClearsEveryCellAndTheTextViewNeverReadsPastTheBuffer) {
  HeadlessRun run;
  std::memset(rx_queue.buffer, 'x', sizeof rx_queue.buffer);
  EXPECT_EQ(rxq_text_length(), kRxQueueSize);
  rxq_reset(kRxQueueSize);
  EXPECT_TRUE(std::all_of(std::begin(rx_queue.buffer), std::end(rx_queue.buffer),
                          [](std::uint8_t cell) { return cell == 0; }));
  EXPECT_EQ(rxq_text_length(), 0);
  EXPECT_EQ(rxq_has_data(), 0);
  EXPECT_EQ(rxq_get(), -1);
}

// A size beyond the buffer is held to it, and a size of 0 stores nothing.
TEST_F(ReceiveQueue, NoResetSizeLetsTheWriterLeaveTheBuffer) {
  // In both cases write_index must stay below kRxQueueSize after 5000 writes. kept is how many 'y'
  // bytes rxq_get returns before the queue runs dry.
  const std::pair<std::uint16_t, int> cases[] = {{0, 0}, {5000, kRxQueueSize - 1}};
  for (const auto& [size, kept] : cases) {
    SCOPED_TRACE(size);
    RecordingHardware hardware;
    HeadlessRun run("", &hardware);
    hardware.set_value(kCom1, 'y');
    rxq_reset(size);
    for (int i = 0; i < 5000; ++i) uart_poll_receive();
    EXPECT_LT(rx_queue.write_index, kRxQueueSize);
    int unread = 0;
    while (rxq_get() == 'y') ++unread;
    EXPECT_EQ(unread, kept);
  }
}

// Echo on an empty queue prints nothing and the cursor stays at column 1. With "hi" queued it
// prints both bytes at the start of row 1 and takes them out of the queue.
TEST_F(ReceiveQueue, EchoWritesEveryUnreadByteAndNothingWhenEmpty) {
  RecordingHardware hardware;
  HeadlessRun run("", &hardware);
  rxq_echo();
  EXPECT_EQ(run.screen().wherex(), 1);
  hardware.queue_values(kCom1, {'h', 'i'});
  uart_poll_receive();
  uart_poll_receive();
  rxq_echo();
  EXPECT_EQ(run.text(1, 2, 1), "hi");
  EXPECT_EQ(rxq_has_data(), 0);
}

}  // namespace
