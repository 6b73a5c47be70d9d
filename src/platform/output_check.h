// What the process writes to standard output (screens in script mode, the help, the lists) is
// its result: a write that failed is reported, never passed off as success.
#pragma once

namespace platform {

// To be called first thing in main. A standard descriptor that the caller left closed is taken
// by a read-only /dev/null: nothing the process opens later (a device, a script file) lands on
// it, and a write to a closed standard output fails as it should. At exit, standard output is
// flushed and closed; when any write to it failed, a message goes to standard error and the
// process ends with exit code 1.
void check_standard_output_at_exit();

}  // namespace platform
