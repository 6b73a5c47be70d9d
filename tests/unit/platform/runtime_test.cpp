#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "support/headless_run.h"
#include "support/recording_hardware.h"

namespace {

using platform::RunEnded;
using testing_support::HeadlessRun;

TEST(RuntimeKeyboard, KeysAreOfferedOnlyWhileTheProgramWaits) {
  HeadlessRun run("a b");
  gotoxy(1, 1);                       // something else than a look
  EXPECT_EQ(bioskey(1), 0);           // a first look finds nothing...
  EXPECT_DOUBLE_EQ(run.now_ms(), 0);  // ...and takes no time, as on a PC
  EXPECT_NE(bioskey(1), 0);           // the repeated look means the program waits
  EXPECT_EQ(bioskey(0), 0x1E61);
  EXPECT_EQ(getch(), 'b');  // a blocking read waits: offered at once
}

TEST(RuntimeKeyboard, ExtendedKeysReachGetchInTwoHalves) {
  HeadlessRun run("Up x");
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(getch(), 'x');
}

TEST(RuntimeKeyboard, ALookAtTheBiosAbandonsTheSecondHalfOfAnExtendedKey) {
  HeadlessRun run("F1 x");
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(bioskey(1), 0);
  EXPECT_EQ(getch(), 'x');
}

TEST(RuntimeKeyboard, AltFlagBelongsToTheKeyAtTheHead) {
  HeadlessRun run("Alt-X");
  while (!bioskey(1)) {
  }
  EXPECT_EQ(bioskey(2) & 0x08, 0x08);
  EXPECT_EQ(bioskey(0), 0x2D00);
  EXPECT_EQ(bioskey(2), 0);
}

TEST(RuntimeKeyboard, WaitTypesAheadIntoABusyProgram) {
  HeadlessRun run("x wait:50 q");
  EXPECT_EQ(getch(), 'x');
  int looks = 0;
  while (!bioskey(1)) {
    delay(10);  // the program is busy between looks: no look is a repeated one
    ++looks;
  }
  EXPECT_GE(run.now_ms(), 50);
  EXPECT_LT(run.now_ms(), 62);
  EXPECT_GT(looks, 3);
  EXPECT_EQ(bioskey(0) & 0xFF, 'q');
}

TEST(RuntimeKeyboard, ABlockingReadWithAPendingWaitLetsTimePass) {
  HeadlessRun run("x wait:2000 y");
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(getch(), 'y');
  EXPECT_DOUBLE_EQ(run.now_ms(), 2000);
}

TEST(RuntimeKeyboard, RunEndsWhenTheProgramWaitsAndNoTokenIsLeft) {
  HeadlessRun run("x");
  const RunEnded ended = run.run_until_end([] {
    getch();
    getch();
  });
  EXPECT_EQ(ended.reason, RunEnded::Reason::kScriptExhausted);
}

TEST(RuntimeClock, DelayAdvancesVirtualTimeAtOnce) {
  HeadlessRun run;
  for (int i = 0; i < 15000; ++i) delay(1);
  EXPECT_DOUBLE_EQ(run.now_ms(), 15000);
}

TEST(RuntimeClock, AnHourWithoutLookingAtTheKeyboardIsAStall) {
  HeadlessRun run;
  const RunEnded ended = run.run_until_end([] {
    for (;;) delay(60'000);
  });
  EXPECT_EQ(ended.reason, RunEnded::Reason::kStalled);
  EXPECT_EQ(ended.code, 4);
}

// The real clock may run ahead of real time by its lead: a wait that ends within it takes no
// sleep, and time moves to its deadline at once.
TEST(RuntimeClock, ARealClockRunsAheadOnlyWithinItsLead) {
  platform::RealClock clock;
  clock.set_lead(20 * platform::kNanosPerMs);
  const platform::Nanos start = clock.now();
  clock.wait_until(start + 5 * platform::kNanosPerMs);
  EXPECT_EQ(clock.sleeps(), 0u);
  EXPECT_GE(clock.now(), start + 5 * platform::kNanosPerMs);
  clock.set_lead(0);
  clock.wait_until(clock.now() + platform::kNanosPerMs);
  EXPECT_EQ(clock.sleeps(), 1u);
}

// --- interrupts ---

// A device with one data register, readable at any port, and one interrupt request on vector
// 0x0C: it raises the request when told to, as a UART's receiver does with a character.
class InterruptingDevice final : public platform::HardwareBackend {
 public:
  std::uint8_t data = 0;
  bool pending = false;
  int default_handled = 0;
  std::uint8_t in(std::uint16_t) override { return data; }
  void out(std::uint16_t, std::uint8_t) override {}
  FarPointer read_vector(int) override { return vector_; }
  void write_vector(int, FarPointer value) override { vector_ = value; }
  std::uint16_t read_bios_com(int) override { return 0; }
  void write_bios_com(int, std::uint16_t) override {}
  void bios_serial_init(int, std::uint8_t) override {}
  int acknowledge_interrupt() override {
    if (!pending) return -1;
    pending = false;
    return 0x0C;
  }
  void default_interrupt_handler(int) override { ++default_handled; }
  // Like a host port, whose descriptor wakes a wait: it needs no polling.
  std::uint64_t idle_poll_interval_ns() const override { return ~std::uint64_t{0}; }

 private:
  FarPointer vector_{0xFF53, 0xF000};
};

int handled = 0;
void count_interrupt() {
  ++handled;
}

// A 1 ms polling loop does not wake the process every millisecond: on hardware that runs on
// events alone its delays run ahead of real time, and with a real device a loop that only
// waits for what a handler stores sleeps until something comes or a while past its deadline,
// the delays after it catching up. A loop that reads a port between its delays keeps real time
// step by step. Every loop still takes its whole length.
TEST(RuntimeClock, PollingLoopsSleepSeldomOnlyWhereNothingCanBeMissed) {
  struct Case {
    const char* name;
    bool real_device;
    bool reads_port;
    int delays;
    unsigned most_sleeps;  // 0: at least one
  };
  const Case cases[] = {
      // About once in every 20 ms (ahead) or 16 ms (past the deadline): far fewer than 100.
      {"events alone", false, true, 100, 20},
      {"a real device, waiting", true, false, 100, 20},
      {"a real device, polling it", true, true, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RealClock clock;
    platform::HeadlessConsole console({}, {});
    InterruptingDevice device;
    platform::Runtime runtime(clock, console, c.real_device ? &device : nullptr);
    for (int i = 0; i < c.delays; ++i) {
      delay(1);
      if (c.reads_port) inportb(0x3FD);
    }
    EXPECT_GE(clock.now(), c.delays * platform::kNanosPerMs);  // the chain began at 0
    if (c.most_sleeps == 0)
      EXPECT_GE(clock.sleeps(), 1u);
    else
      EXPECT_LE(clock.sleeps(), c.most_sleeps);
  }
}

TEST(RuntimeInterrupts, DeliveredAtDoorCallsOnlyWhileEnabled) {
  InterruptingDevice hardware;
  HeadlessRun run("", &hardware);
  handled = 0;
  install_interrupt_handler(0x0C, count_interrupt);
  EXPECT_EQ(read_interrupt_vector(0x0C).segment, 0x0F3C);

  disable_interrupts();
  hardware.pending = true;
  inportb(0x3F8);
  EXPECT_EQ(handled, 0);
  enable_interrupts();
  EXPECT_EQ(handled, 1);

  hardware.pending = true;
  delay(1);
  EXPECT_EQ(handled, 2);

  write_interrupt_vector(0x0C, FarPointer{0xFF53, 0xF000});
  hardware.pending = true;
  inportb(0x3F8);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(hardware.default_handled, 1);
}

std::string received;
void take_byte_as_serial_isr_does() {
  enable_interrupts();  // the handler lets other interrupts in before it reads
  received += static_cast<char>(inportb(0x3F8));
}

// Events that are due together (a program that slept while characters came in) are each
// handed to the handler before the next one runs: no event runs inside a handler.
TEST(RuntimeInterrupts, EventsDueTogetherReachTheHandlerOneByOne) {
  InterruptingDevice hardware;
  HeadlessRun run("", &hardware);
  received.clear();
  install_interrupt_handler(0x0C, take_byte_as_serial_isr_does);
  for (char byte : std::string("OK")) {
    run.runtime().scheduler().schedule_at(5 * platform::kNanosPerMs, [&hardware, byte] {
      hardware.data = static_cast<std::uint8_t>(byte);
      hardware.pending = true;
    });
  }
  delay(10);
  EXPECT_EQ(received, "OK");
}

// A program that looks at the keyboard again and again, with nothing between the looks, can
// only notice a key, Control-Break or what a handler did: its wait ends at the first of them,
// on the virtual clock as on the real one, and no sooner.
TEST(RuntimeInterrupts, ARepeatedLookSleepsUntilAnInterruptIsHandled) {
  InterruptingDevice hardware;
  HeadlessRun run("wait:1000 x", &hardware);  // a key comes long after
  handled = 0;
  install_interrupt_handler(0x0C, count_interrupt);
  // An event that raises no interrupt does not end the wait; the one that does, does.
  run.runtime().scheduler().schedule_at(3 * platform::kNanosPerMs, [] {});
  run.runtime().scheduler().schedule_at(37 * platform::kNanosPerMs,
                                        [&hardware] { hardware.pending = true; });
  gotoxy(1, 1);
  EXPECT_EQ(bioskey(1), 0);  // a first look
  int looks = 1;
  while (handled == 0) {
    EXPECT_EQ(bioskey(1), 0);
    ++looks;
  }
  EXPECT_EQ(looks, 2);
  EXPECT_DOUBLE_EQ(run.now_ms(), 37);
}

TEST(RuntimeKeyboard, ARepeatedLookWaitsForTheNextKeyOfTheScript) {
  HeadlessRun run("wait:250 q");
  int looks = 0;
  while (!bioskey(1)) ++looks;
  EXPECT_DOUBLE_EQ(run.now_ms(), 250);
  EXPECT_LE(looks, 3);
}

// A look takes no time, but a program that only ever looks, busy in between, must not stop
// the virtual clock for good: its typed-ahead keys come with time.
TEST(RuntimeKeyboard, AProgramThatOnlyEverLooksStillSeesTimePass) {
  HeadlessRun run("x wait:3 y");
  EXPECT_EQ(getch(), 'x');
  int looks = 0;
  do {
    gotoxy(1, 1);  // never a repeated look
    ++looks;
  } while (!bioskey(1) && looks < 1'000'000);
  EXPECT_EQ(getch(), 'y');
  EXPECT_DOUBLE_EQ(run.now_ms(), 3);
}

// --- Control-Break ---

int break_calls = 0;
int break_answer = 1;
int count_break() {
  ++break_calls;
  return break_answer;
}

TEST(RuntimeBreak, HandledAtConsoleCallsAndResumes) {
  testing_support::RecordingHardware hardware;
  HeadlessRun run("x", &hardware);
  break_calls = 0;
  break_answer = 1;
  install_break_handler(count_break);
  run.runtime().raise_break();
  inportb(0x3F8);  // a port access is no place for Control-Break
  EXPECT_EQ(break_calls, 0);
  delay(1);
  EXPECT_EQ(break_calls, 1);
  EXPECT_EQ(getch(), 'x');  // resumed
  EXPECT_EQ(break_calls, 1);
}

TEST(RuntimeBreak, ScriptCtrlCWhileWaitingAndAnAnswerOfZeroEndsTheProgram) {
  HeadlessRun run("Ctrl-C");
  break_calls = 0;
  break_answer = 0;
  install_break_handler(count_break);
  const RunEnded ended = run.run_until_end([] { getch(); });
  EXPECT_EQ(break_calls, 1);
  EXPECT_EQ(ended.reason, RunEnded::Reason::kExit);
  EXPECT_EQ(ended.code, 0);
}

int ask_whether_to_abort() {
  ++break_calls;
  return getch() == 'y' ? 0 : 1;
}

// Control-Break's question reads the key that the waiting getch was just offered: the getch
// must then be offered the next key, not sleep as if the script had none. A second
// Control-Break while the question is asked waits until it is answered, and the question then
// comes again; the wait for the answer goes on meanwhile.
TEST(RuntimeBreak, TheWaitingReadGetsTheKeyAfterThoseTheBreakQuestionsTook) {
  struct Case {
    const char* keys;
    int questions;
  };
  for (const Case& c : {Case{"Ctrl-C n x", 1}, Case{"Ctrl-C Ctrl-C wait:100 n n x", 2}}) {
    SCOPED_TRACE(c.keys);
    HeadlessRun run(c.keys);
    break_calls = 0;
    install_break_handler(ask_whether_to_abort);
    const RunEnded ended = run.run_until_end([] {
      EXPECT_EQ(getch(), 'x');
      getch();
    });
    EXPECT_EQ(break_calls, c.questions);
    EXPECT_EQ(ended.reason, RunEnded::Reason::kScriptExhausted);
  }
}

// --- the printed screen ---

TEST(HeadlessConsole, PrintsTheScreenWhereTheScriptAsksAndAtTheEnd) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  platform::VirtualClock clock;
  platform::HeadlessConsole console(platform::parse_script("screen x").steps,
                                    {true, platform::HeadlessConsole::OnEnd::kThrow, out, ""});
  platform::Runtime runtime(clock, console, nullptr);
  window(3, 2, 20, 5);
  textattr(0x1F);
  cputs("A\xC9");
  EXPECT_EQ(getch(), 'x');
  std::rewind(out);
  char text[20000] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  const std::string printed(text, length);
  std::string expected =
      "=== screen\n" + std::string(80, ' ') + "\n  A╔" + std::string(76, ' ') + "\n";
  for (int row = 3; row <= 25; ++row) expected += std::string(80, ' ') + "\n";
  expected += "=== cursor 5 2 visible\n=== attrs\n" + std::string(160, '0').replace(0, 160, "");
  std::string attrs;
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    for (int column = 1; column <= 80; ++column)
      line += (row == 2 && (column == 3 || column == 4)) ? "1F" : "07";
    attrs += line + "\n";
  }
  EXPECT_EQ(printed, expected + attrs);
}

// until:"TEXT" holds the next token back until TEXT stands on the screen at a look at the
// keyboard; a screen after it is taken at that look, a key only once the program waits.
TEST(HeadlessConsole, UntilHoldsTheScriptUntilItsTextStandsOnTheScreen) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  platform::VirtualClock clock;
  platform::HeadlessConsole console(platform::parse_script("until:\"READY\" screen x").steps,
                                    {false, platform::HeadlessConsole::OnEnd::kThrow, out, ""});
  platform::Runtime runtime(clock, console, nullptr);
  cputs("busy");
  for (int look = 0; look < 5; ++look) EXPECT_EQ(bioskey(1), 0);  // waits: nothing offered
  EXPECT_EQ(std::ftell(out), 0);
  cputs(" READY");
  delay(1);
  EXPECT_EQ(bioskey(1), 0);  // the first look sees the text and prints the screen...
  EXPECT_GT(std::ftell(out), 0);
  EXPECT_EQ(getch(), 'x');  // ...and the key follows once the program waits for it
  std::fclose(out);
}

TEST(HeadlessConsole, UntilWhoseTextNeverComesEndsTheRunAsStalledAfterAMinute) {
  HeadlessRun run("until:\"NEVER\" x");
  const RunEnded ended = run.run_until_end([] {
    for (;;) getch();
  });
  EXPECT_EQ(ended.reason, RunEnded::Reason::kStalled);
  EXPECT_EQ(ended.code, 4);
  EXPECT_GE(run.now_ms(), 60000);
  EXPECT_LT(run.now_ms(), 61000);
}

// Each printed screen is also a numbered picture, in a directory made for them.
TEST(HeadlessConsole, DrawsEachPrintedScreenAsANumberedPicture) {
  char base[] = "/tmp/bw-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::filesystem::path directory = std::filesystem::path(base) / "new";
  std::FILE* out = std::tmpfile();
  platform::VirtualClock clock;
  platform::HeadlessConsole console(
      platform::parse_script("screen x screen y").steps,
      {false, platform::HeadlessConsole::OnEnd::kThrow, out, directory.string()});
  platform::Runtime runtime(clock, console, nullptr);
  cputs("first");
  EXPECT_EQ(getch(), 'x');
  cputs(" second");
  EXPECT_EQ(getch(), 'y');
  std::fclose(out);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"screen-001.svg", "screen-002.svg"}));
  auto contents = [&](const char* name) {
    std::ifstream file(directory / name);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_NE(contents("screen-001.svg").find(">first</text>"), std::string::npos);
  EXPECT_EQ(contents("screen-001.svg").find(">second</text>"), std::string::npos);
  EXPECT_NE(contents("screen-002.svg").find(">second</text>"), std::string::npos);
  std::filesystem::remove_all(base);
}

}  // namespace
