#pragma once
// The orderly end of the program on the signals that ask for an end rather than report
// a fault: SIGTERM (a desktop logout), SIGHUP (the terminal closed), SIGINT (Ctrl+C) and
// SIGQUIT. A host that can carry such an end out on its main loop (save what the player
// changed, close the connection, exit) turns it on before the boot installs the
// handlers. The exit handler then only notes the request: its headline, an atomic
// flag and a byte on a non-blocking pipe, whose reading end the host watches on its
// loop, so that a resting loop wakes at once. The host's next pass does the rest.
//
// Such a signal still ends the program: when the process has not ended
// krel_orderly_exit_bound_seconds after the request (the watchdog's alarm counts it in
// seconds the process ran, so a process stopped meanwhile is not cut short;
// a stuck loop, a save that hangs, a boot that has not reached the loop), or when a
// second such signal comes meanwhile, the process ends the old way at once: headline,
// crash dump, signal_hook, status 6. Without a host that turned it on, these signals end
// the process at once as before.

#include <cstdint>

// How long the host's end may take after the signal.
constexpr int krel_orderly_exit_bound_seconds = 3;

// Makes the wake pipe and turns the orderly end on; main thread, before the boot -> 1
// on, 0 when no pipe could be made (the signals then end the process at once). Once
// on, it stays on for the process.
int krel_orderly_exit_enable();
// The pipe's reading end, readable once a request has come; -1 while it is off.
int krel_orderly_exit_wake_fd();
// Takes what the pipe holds, without blocking; the request stays. Main thread.
void krel_orderly_exit_drain();
// The signal number of the request, 0 while none came.
int krel_orderly_exit_requested();

// Signal context. A request for signal_number -> 1 when it is noted and the handler may
// return; 0 when the process must end now: the orderly end is off, the signal is not
// one of the four, or a request already stands.
int krel_orderly_exit_note(int signal_number);
// Signal context (the watchdog's alarm): when a request is older than the bound, ends
// the process the old way.
void krel_orderly_exit_check_bound();
