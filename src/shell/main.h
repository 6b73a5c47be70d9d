// The Main module: program entry, main loop, version screen, exit sequence, Control-Break
// handler and the set-up notice.
#pragma once

#include <cstdint>

// The program entry: returns the exit code (0 after End Program, 18 when the Setup item finds
// no COM port).
int program_main(int argc, char** argv);

// The Control-Break handler: 0 ends the program, any other value resumes.
int on_control_break();
// Refuses a test item while no port has been set up.
void setup_notice();
void show_version_screen();

std::int16_t main_version();
