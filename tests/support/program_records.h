// The program's module-level records, put back as a test needs them before it starts: each as
// the program finds it when it starts, the receive queue empty at its full size.
#pragma once

namespace testing_support {

// Puts back the run-wide facts, the screen and main loop state, the modem profile and
// S-register values, the line tests' state and traffic panes, the port addresses and UART type,
// the saved serial vectors and the receive queue.
void reset_program_records();

// The records as the program leaves them once it has started and drawn its main screen: the
// above, with the modem control lines dropped on close and the normal colours white on blue.
void reset_program_records_after_start_up();

}  // namespace testing_support
