// Interrupts of a run: Ctrl-C and its kin (SIGINT and SIGTERM natively; the
// console's Ctrl-C, Ctrl-Break and close events on Windows). An interrupt does not
// end the process: it is noted, and the run stops starting files, lets the running
// ones end or finish, and reports.
#pragma once

// From now on, interrupts are noted instead of ending the process.
void CatchInterrupts();

// Whether an interrupt has come since CatchInterrupts.
bool Interrupted();
