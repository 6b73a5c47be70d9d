/*
 * The one ProgramState object that the header's extern declaration names.
 */
#include "shell/program_state.h"

ProgramState program_state{};
