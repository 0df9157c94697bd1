#pragma once
// The orderly end of the program on the signals that ask for an end rather than report
// a fault: SIGTERM (a desktop logout, a service manager stopping the session), SIGHUP
// (the terminal closed), SIGINT (Ctrl+C) and SIGQUIT. A host that can carry such an end
// out on its main loop (save what the player changed, close the connection, exit) turns
// it on before the boot installs the handlers. The exit handler then only notes the
// request: its headline, an atomic and a byte on a non-blocking pipe, whose reading end
// the host watches on its loop, so that a resting loop wakes at once. The host's next
// pass does the rest.
//
// One end, however many signals announce it. Real desktops send two for one end: a
// closed terminal's shell passes SIGHUP on to its foreground job and the kernel's
// hang-up sends another; a service manager sends SIGTERM, SIGCONT and SIGHUP at once.
// While a request stands, SIGTERM and SIGHUP join it and never cut the end short, and
// neither does any of the four within krel_orderly_exit_repeat_grace_useconds of the
// request. A SIGINT or SIGQUIT later than that ends the process at once the old way
// (headline, crash dump, signal_hook, status 6): a player pressing Ctrl+C again at a
// program that does not end. A signal that comes while the host is already ending the
// program its own way (a quit, the window's close, a lost display; the host says so
// with krel_orderly_exit_begin) becomes the request and joins that end.
//
// The bound still ends a loop that never carries the end out (stuck, or a boot that has
// not reached the loop), the old way, but not an end that is saving. The watchdog's
// alarm measures the time the process ran since the request (a process stopped
// meanwhile is not cut short): more than krel_orderly_exit_bound_seconds of it without
// a save of the main thread under way (main_thread_saving.h: from the first call of a
// save, or of a run of saves, to the end of its last), or more than
// krel_orderly_exit_save_bound_seconds in all, end the process. A slow disk under a
// logout's writes may hold each call of a save for seconds; a service manager waits 90
// seconds before it kills. The fatal end removes the temporaries of the saves it cuts.
//
// Without a host that turned it on, these signals end the process at once as before.

#include <cstdint>

// How long the end may run without saving, and how long in all while it saves.
constexpr int krel_orderly_exit_bound_seconds = 3;
constexpr int krel_orderly_exit_save_bound_seconds = 60;
// Any end signal this soon after the request joins it.
constexpr int64_t krel_orderly_exit_repeat_grace_useconds = 1000000;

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
// The program's end is under way: the host calls it first thing in each of its ends. A
// signal from now on joins this end; the host starts no other end for it. Main thread.
void krel_orderly_exit_begin();
// Whether krel_orderly_exit_begin was called.
int krel_orderly_exit_under_way();
// A signal asked for the end and the host has not begun it: the end's saves are still
// to come, so the main thread waits on nothing outside (a sound device) meanwhile.
int krel_orderly_exit_pending();

// Signal context. A request for signal_number -> 1 when it is noted (the first) or
// joins the standing one, and the handler may return; 0 when the process must end now:
// the orderly end is off, the signal is not one of the four, or it is a SIGINT or
// SIGQUIT past the first second of the standing request.
int krel_orderly_exit_note(int signal_number);
// Signal context (the watchdog's alarm at now, on the monotonic clock): counts the time
// the process ran since the last alarm toward the bound of a standing request, nothing
// when the alarm came late (the process could not run then), and ends the process the
// old way when the bound is passed.
void krel_orderly_exit_check_bound(int64_t now_useconds, bool alarm_on_time);
