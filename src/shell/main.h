// The Main module: program entry, main loop, version screen, exit sequence, Control-Break
// handler and the set-up notice.
#pragma once

#include <cstdint>
#include <span>

// The program banner on the status line: at start-up and when a Setup begins.
inline constexpr char kProgramBanner[] = "   THE BAUDWRANGLER 3.0";

// The main loop's state, kept for the whole run.
struct MainLoopState {
  // What run_setup returned last: 0 a port was set up, -1 not set up, 18 no COM port. The test
  // items run only while it is 0.
  std::int16_t setup_result;
  std::int16_t menu_item;  // the item (1 to 7) on which the menu bar opens next
};

extern MainLoopState main_loop_state;

// The program entry: returns the exit code (0 after End Program, 18 when the Setup item finds
// no COM port).
int program_main(int argc, char** argv);
// The menu bar and the chosen item, again and again until an item ends the program; returns
// the exit code.
int run_main_loop();

// The Setup item's way out when the machine has no COM port: the message, any open port closed,
// the break checking put back, and the exit code 18 to end with.
int end_without_com_port();

// The Control-Break handler: 0 ends the program, any other value resumes.
int on_control_break();
// Refuses a test item while no port has been set up.
void setup_notice();
void show_version_screen();

// A module's name as the version screen shows it, and the operation that reports its version.
struct ModuleVersion {
  const char* name;
  std::int16_t (*version)();
};
// Every module of the program, in the version screen's order.
std::span<const ModuleVersion> module_versions();

std::int16_t main_version();
