// The modems of the machine presets, reached through the hardware door by the program's own
// serial engine: the port opened, a command sent with its pacing, the reply read from the
// receive queue's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/sim/machine.h"
#include "serial/uart_engine.h"
#include "shell/program_state.h"
#include "support/headless_run.h"

namespace {

using testing_support::HeadlessRun;

struct PresetCase {
  const char* machine;
  std::uint16_t speed;
  const char* command;
  const char* reply;          // all the queue holds 3 s after the command
  std::uint8_t status_lines;  // MSR bits 7 to 4: DCD, RI, DSR, CTS
};

TEST(ModemMachine, PresetModemsAnswerTheEngineThroughTheDoor) {
  const PresetCase cases[] = {
      {"default", 2400, "AT", "AT\r\r\nOK\r\n", 0x30},
      {"default", 1200, "ATI0", "ATI0\r\r\n240\r\n\r\nOK\r\n", 0x30},
      {"modem1200", 1200, "ATI0", "ATI0\r\r\n120\r\n\r\nOK\r\n", 0x30},
      {"courier", 2400, "ATI0", "ATI0\r\r\n9600\r\n\r\nOK\r\n", 0x30},
      {"v32bis", 2400, "ATI0", "ATI0\r\r\n14400\r\n\r\nOK\r\n", 0x30},
      {"noid-modem", 2400, "ATI0", "ATI0\r\r\nERROR\r\n", 0x30},
      {"reject-setup", 2400, "AT S2=43", "AT S2=43\r\r\nERROR\r\n", 0x30},
      {"forced-carrier", 2400, "AT", "AT\r\r\nOK\r\n", 0xB0},
      {"dead-modem", 2400, "AT", "", 0x30},
      {"modem-off", 2400, "AT", "", 0x00},
      {"late-modem", 2400, "AT", "", 0x30},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.command);
    HeadlessRun run;
    std::unique_ptr<platform::HardwareBackend> machine =
        platform::sim::build_machine(c.machine, run.runtime().scheduler());
    ASSERT_NE(machine, nullptr);
    run.runtime().set_hardware(machine.get());
    program_state.last_setup_port = 1;
    port_open(c.speed, 1);
    EXPECT_EQ(uart_read_msr() & 0xF0, c.status_lines);
    rxq_reset(kRxQueueSize);
    modem_send_command(c.command);
    delay(3000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx_queue.buffer), rxq_text_length()),
              c.reply);
    port_close();
  }
}

TEST(ModemMachine, TheModemCannotReadTheEngineAboveItsSpeed) {
  HeadlessRun run;
  std::unique_ptr<platform::HardwareBackend> machine =
      platform::sim::build_machine("modem1200", run.runtime().scheduler());
  run.runtime().set_hardware(machine.get());
  program_state.last_setup_port = 1;
  port_open(2400, 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    rxq_reset(kRxQueueSize);
    modem_send_command("AT");
    delay(3000);
    const std::string text(reinterpret_cast<const char*>(rx_queue.buffer), rxq_text_length());
    EXPECT_EQ(text.find("OK"), std::string::npos) << text;
  }
  port_close();
}

}  // namespace
