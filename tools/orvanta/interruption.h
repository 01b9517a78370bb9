// Ctrl-C (SIGINT) and SIGTERM during a command that writes. Once `CatchInterruptions` ran, the
// first of them is only noted: the command looks at `Interruption` at its safe points, and at
// the first one after the signal it stops, removes what it had begun to write (never a file
// that was there before it), says so in one line ("orvanta convert: interrupted") and exits
// 128 + the signal (130, 143), as a shell reports a process the signal ended. A second signal
// ends the process at once, as it would without the handler.
// Thread safety: the handler only sets an atomic; any thread may ask.
#pragma once

namespace OrvantaHost {

// Installs the handlers of SIGINT and SIGTERM for the rest of the process.
void CatchInterruptions();
// The signal noted (SIGINT or SIGTERM), 0 while none came.
int Interruption();
// "orvanta COMMAND: interrupted" on stderr; returns the exit code, 128 + the signal.
// REQUIRES: Interruption() != 0.
int FailInterrupted(const char* command);

}  // namespace OrvantaHost
