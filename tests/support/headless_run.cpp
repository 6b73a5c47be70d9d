/*
 * Builds the harness for one headless run: a script parsed into steps feeds the headless console,
 * and that console, a virtual clock and an optional hardware backend make up the runtime. The
 * Machine constructor first builds the plain run. If the description checks out, it then builds a
 * simulated machine on the runtime's scheduler and points the runtime at it. The destructor
 * detaches the hardware from the runtime before the members are destroyed, so the runtime never
 * points at a freed machine. Screen text is read cell by cell and converted from code page 437 to
 * UTF-8.
 */
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/sim/machine.h"
#include "platform/sim/pc.h"

namespace testing_support {

namespace {

// A script that fails to parse fails the test, but the steps the parse produced are still
// returned, so construction goes on.
std::vector<platform::ScriptStep> parsed(std::string_view script) {
  platform::ScriptParse parse = platform::parse_script(script);
  EXPECT_EQ(parse.error, "") << "script: " << script;
  return parse.steps;
}

}  // namespace

// The console throws when its script runs out (OnEnd::kThrow). A test catches this through
// run_until_end as a RunEnded with reason kScriptExhausted.
HeadlessRun::HeadlessRun(std::string_view script, platform::HardwareBackend* hardware)
    : console_(parsed(script),
               platform::HeadlessConsole::Options{false, platform::HeadlessConsole::OnEnd::kThrow,
                                                  stdout, ""}),
      runtime_(clock_, console_, hardware) {}

HeadlessRun::HeadlessRun(Machine machine, std::string_view script) : HeadlessRun(script) {
  std::string error;
  // On a bad description the failure is recorded and the run keeps no hardware, with pc_ left
  // null.
  if (!platform::sim::check_machine(machine.description, &error)) {
    ADD_FAILURE() << error;
    return;
  }
  // The machine is built on the runtime's scheduler, so runtime_ must already be constructed.
  machine_ = platform::sim::build_machine(machine.description, runtime_.scheduler());
  // pc_ stays null when the built machine is not a SimulatedPc.
  pc_ = dynamic_cast<platform::sim::SimulatedPc*>(machine_.get());
  runtime_.set_hardware(machine_.get());
}

HeadlessRun::~HeadlessRun() {
  runtime_.set_hardware(nullptr);
}

void HeadlessRun::keys(std::string_view script) {
  console_.append(parsed(script));
}

std::string HeadlessRun::row(int y) const {
  return text(1, platform::kScreenWidth, y);
}

// cp437_to_utf8 fills utf8 and returns the byte count. A box-drawing cell gives three bytes, so a
// row of 80 cells can be longer than 80 bytes.
std::string HeadlessRun::text(int left, int right, int y) const {
  std::string out;
  char utf8[4];
  for (int x = left; x <= right; ++x)
    out.append(utf8,
               static_cast<std::size_t>(platform::cp437_to_utf8(screen().cell(x, y).ch, utf8)));
  return out;
}

// If body returns normally the test fails, and a kExit ending with code -1 is returned so the
// caller still gets a value.
platform::RunEnded HeadlessRun::run_until_end(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::RunEnded& ended) {
    return ended;
  }
  ADD_FAILURE() << "the run did not end";
  return platform::RunEnded{platform::RunEnded::Reason::kExit, -1};
}

}  // namespace testing_support
