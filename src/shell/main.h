// The Main module: program entry, main loop, version screen, exit, Control-Break.
#pragma once

// The program entry: returns the exit code.
int program_main(int argc, char** argv);
