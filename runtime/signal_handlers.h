#pragma once
// What the process does when it is hurt: one handler per fatal signal writes a
// headline, the host's crash dump (crash_dump_hook), a closing line and the counts
// of log lines left out that are still due, lets the host see the signal
// (signal_hook) and ends the process at once with _exit and a status that names the
// cause. Handlers write only through the signal-safe log
// writers; nothing of the host's exit-time clean-up runs.
//
// Every such end first removes the temporary files that saves and downloads are writing
// (temporary_files.h), so that a cut save leaves the old file and nothing beside it.
//
// The signals that ask for an end (SIGTERM, SIGHUP, SIGINT, SIGQUIT) may instead be left
// to the host's loop (orderly_exit.h), and a repeat of them joins the standing request
// under its rules.
//
// Exit statuses: 2 segmentation fault, 3 a second one while the first exit runs,
// 6 hang-up, interrupt, quit, abort, terminate and bus error, 7 floating-point
// fault; the watchdog's are in watchdog.h.

constexpr int krel_exit_status_segv = 2;
constexpr int krel_exit_status_second_segv = 3;
constexpr int krel_exit_status_signal = 6;
constexpr int krel_exit_status_fpe = 7;

// The boot's signal dispositions: SIGPIPE and SIGHUP ignored, then SIGSEGV, SIGALRM
// (the watchdog) and SIGFPE to their handlers, then SIGHUP, SIGINT, SIGQUIT,
// SIGABRT, SIGTERM and SIGBUS to the exit handler. SIGCHLD is left alone. While a
// fatal handler writes its dump, SIGALRM and the exit signals are held back. The
// fault handlers (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) run on the thread's alternate
// signal stack; the main thread gets its own here (signal_stack.h).
void krel_install_signal_handlers();

// Installs handler for signal_number with sigaction and the given SA_ flags; all
// other signals stay deliverable while it runs. 1 done, 0 failed.
int krel_set_signal_handler(int signal_number, void (*handler)(int), int flags);

// SIGHUP, SIGINT, SIGQUIT and SIGTERM while the host has the orderly end on
// (orderly_exit.h): writes the headline, notes the request (or joins the standing one)
// and returns. Otherwise the old end: headline, dump, status 6; so too for a SIGINT or
// SIGQUIT that comes more than a second after the request.
void krel_exit_signal_handler(int signal_number);
void krel_fpe_handler(int signal_number);
void krel_segv_handler(int signal_number);
void krel_secondary_segv_handler(int signal_number);

// The common end of every fatal path: removes the temporaries being written, writes
// headline, crash_dump_hook and tail, the log's due counts of lines left out, then calls
// signal_hook with hook_signal unless it is 0, then _exit(status).
[[noreturn]] void krel_crash_exit(const char *headline, const char *tail, int hook_signal, int status);
