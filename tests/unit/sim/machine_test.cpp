/*
 * Checks the simulated PC that build_machine makes from a preset name or a description string. It
 * covers the UARTs each preset puts at the four standard addresses and into the BIOS table, and
 * the faults of the fault presets. It also covers the messages check_machine writes when it
 * refuses a description. Wherever a test builds from text, check_machine must also accept that
 * text. A Bench supplies the scheduler that each machine runs on.
 */
#include "platform/sim/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "platform/sim/device_table.h"
#include "sim_bench.h"

namespace {

using platform::HardwareBackend;
using platform::sim::build_machine;
using platform::sim::check_machine;

// What a UART type probe finds at `base`, by the scratch register and the FIFO bits.
std::string probe(HardwareBackend& pc, std::uint16_t base) {
  // A line control register that reads 0xFF means no UART answers at this address.
  if (pc.in(base + 3) == 0xFF) return "none";
  pc.out(base + 7, 0xFA);
  // An 8250b has no scratch register at base+7, so the byte written there does not come back.
  if (pc.in(base + 7) != 0xFA) return "8250b";
  // Enabling the FIFO and reading back the top two bits of the interrupt identification register
  // tells the three later models apart. The final write turns the FIFO off again, so the probe
  // leaves the port as it found it.
  pc.out(base + 2, 0xC1);
  const std::uint8_t fifo = pc.in(base + 2) & 0xC0;
  pc.out(base + 2, 0x00);
  return fifo == 0xC0 ? "16550a" : fifo == 0x80 ? "16550" : "16450";
}

struct PresetCase {
  const char* name;
  std::uint16_t bios[4];
  const char* found[4];  // at 3F8, 2F8, 3E8, 2E8
};

TEST(MachineTest, PresetsPutTheirUartsWhereTheySay) {
  const PresetCase cases[] = {
      {"default", {0x3F8, 0x2F8, 0, 0}, {"16550a", "16450", "8250b", "none"}},
      {"bare", {0, 0, 0, 0}, {"none", "none", "none", "none"}},
      {"all-ports", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, {"16550a", "16450", "16550", "8250b"}},
  };
  const std::uint16_t standard[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim_test::Bench bench;
    std::unique_ptr<HardwareBackend> pc = build_machine(c.name, bench.scheduler);
    ASSERT_NE(pc, nullptr);
    for (int i = 0; i < 4; ++i) {
      // The BIOS table and the hardware are checked separately. The default preset lists only COM1
      // and COM2, yet the probe still finds an 8250b at 3E8.
      EXPECT_EQ(pc->read_bios_com(i), c.bios[i]);
      EXPECT_EQ(probe(*pc, standard[i]), c.found[i]);
    }
  }
}

TEST(MachineTest, FaultPresetsShowTheirFaults) {
  sim_test::Bench bench;
  std::unique_ptr<HardwareBackend> masked = build_machine("masked-irq", bench.scheduler);
  // Port 0x21 is the interrupt controller's mask. Writing zero unmasks every line, yet bit 4 reads
  // back set, so that one line stays masked.
  masked->out(0x21, 0x00);
  EXPECT_EQ(masked->in(0x21), 0x10);

  std::unique_ptr<HardwareBackend> broken = build_machine("broken-uart", bench.scheduler);
  broken->bios_serial_init(0, 0x43);
  EXPECT_EQ(broken->in(0x3F8 + 3), 0x07);
  EXPECT_EQ(broken->in(0x3F8 + 5), 0x61);  // data ready, though nothing came
  // COM2 gets the same initialisation and gives the sound values, against which COM1's line
  // control and line status differ.
  broken->bios_serial_init(1, 0x43);
  EXPECT_EQ(broken->in(0x2F8 + 3), 0x03);  // COM2 is sound
  EXPECT_EQ(broken->in(0x2F8 + 5), 0x60);
}

TEST(MachineTest, EveryListedPresetIsAcceptedAndBuilds) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Each line of the printed list starts with a preset name, taken as its first blank-separated
  // word.
  platform::sim::print_machine_list(file);
  std::rewind(file);
  char line[256];
  int presets = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string name;
    std::istringstream(line) >> name;
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_TRUE(check_machine(name, &error)) << error;
    sim_test::Bench bench;
    EXPECT_NE(build_machine(name, bench.scheduler), nullptr);
    ++presets;
  }
  std::fclose(file);
  EXPECT_GE(presets, 5);
}

struct BadCase {
  const char* text;
  const char* bad_part;
  const char* reason;
};

TEST(MachineTest, BadDescriptionIsRefusedNamingItsBadPart) {
  const BadCase cases[] = {
      {"com1=16551@3f8", "\"com1=16551@3f8\"", "unknown UART model \"16551\""},
      {"com1=16550a@3f8:modem9", "\"com1=16550a@3f8:modem9\"", "unknown device \"modem9\""},
      {"com5=16450@3f8", "\"com5=16450@3f8\"", "neither com1 to com4 nor uart"},
      {"com1=16450@3f9", "\"com1=16450@3f9\"", "multiple of 8"},
      {"com1=16450@20", "\"com1=16450@20\"", "from 100 to fff8"},
      {"com1=16450", "\"com1=16450\"", "MODEL@ADDRESS"},
      {"uart=16450@2a0", "\"uart=16450@2a0\"", "needs +irqN"},
      {"com1=16450@3f8,com1=16450@2f8", "\"com1=16450@2f8\"", "COM1 is given twice"},
      {"com1=16450@3f8,uart=8250b@3f8", "\"uart=8250b@3f8\"", "same address"},
      {"com1=16450@3f8+lsr-stuck-on=zz", "\"com1=16450@3f8+lsr-stuck-on=zz\"", "hexadecimal byte"},
      {"com1=16450@3f8+frob", "\"com1=16450@3f8+frob\"", "unknown option \"+frob\""},
      {"uart=none@3e8", "\"uart=none@3e8\"", "after comN="},
      {"irq9-stuck-masked", "\"irq9-stuck-masked\"", "N from 0 to 7"},
      {"com1=16450@3f8,,com2=16450@2f8", "\"\"", "empty part"},
      {"defualt", "\"defualt\"", "not a preset"},
      {" ", "", "empty"},
  };
  // Each message must quote the refused part and give the reason. For the blank text the quoted
  // part is empty, so only the reason is really checked there.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(check_machine(c.text, &error));
    EXPECT_NE(error.find(c.bad_part), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(MachineTest, DescriptionPlacesUnlistedUartsOnTheirIrqAndListsEmptyAddresses) {
  // Mixed case, blanks after commas and a 0x prefix are all accepted. The unlisted uart at 2A0
  // carries the loopback device and sits on IRQ 5.
  const char* text = "COM3=none@3E8, uart=16450@2a0:LOOPBACK+irq5, com2=16450@0x2f8+irq-dead";
  std::string error;
  ASSERT_TRUE(check_machine(text, &error)) << error;
  sim_test::Bench bench;
  std::unique_ptr<HardwareBackend> pc = build_machine(text, bench.scheduler);
  // COM3's BIOS entry holds 3E8 although no UART is there, as its line control reading of 0xFF
  // shows.
  EXPECT_EQ(pc->read_bios_com(2), 0x3E8);
  EXPECT_EQ(pc->in(0x3E8 + 3), 0xFF);
  EXPECT_EQ(pc->read_bios_com(1), 0x2F8);

  // Every line is unmasked at the controller. COM2 arms its transmit interrupt and the 2A0 UART
  // arms its receive interrupt. Writing 0x0B at base+4 raises DTR, RTS and OUT2 on both.
  pc->out(0x21, 0x00);
  pc->out(0x2F8 + 1, 0x02);  // THRE: pending at once, but this UART's interrupt is dead
  pc->out(0x2F8 + 4, 0x0B);
  pc->out(0x2A0 + 3, 0x03);
  pc->out(0x2A0 + 1, 0x01);
  pc->out(0x2A0 + 4, 0x0B);
  pc->out(0x2A0, 'i');  // back through the plug
  bench.run_for(20 * sim_test::kNanosPerMs);
  // COM2 shows its own interrupt pending, yet only the 2A0 UART's receive interrupt reaches the
  // controller. It arrives as vector 0x0D, which is IRQ 5 above the base of 8, and nothing is
  // pending after it.
  EXPECT_EQ(pc->in(0x2F8 + 2), 0x02);
  EXPECT_EQ(pc->acknowledge_interrupt(), 0x0D);
  EXPECT_EQ(pc->acknowledge_interrupt(), -1);
}

TEST(MachineTest, EveryDeviceKindBuildsAndDescribesItself) {
  for (const platform::sim::DeviceKind& kind : platform::sim::device_kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<platform::sim::CableDevice> device = kind.make();
    ASSERT_NE(device, nullptr);
    EXPECT_STRNE(device->description(), "");
    std::string error;
    EXPECT_TRUE(check_machine("com1=16450@3f8:" + std::string(kind.name), &error)) << error;
  }
}

}  // namespace
