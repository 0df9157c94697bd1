#pragma once
// The frame of the program's main loop. The library does not own the loop: the host
// calls krel_main_boot once at start-up, krel_main_loop_iteration once per pass of
// its own loop (the client's 20 ms timer) and krel_main_shutdown once at the end.
// One iteration does all socket input and output, the once-a-second work, the
// scheduler's due events and timers, the call backs of name look-ups and client key
// loads that ended (net/dns_wait.h, runtime/client_key_wait.h) and the child-process
// bookkeeping, and never
// blocks. The host's hooks (runtime/main_hooks.h) are called at fixed points.
// Main thread only.
//
// No nested event loop inside an iteration: nothing that an iteration calls (a
// socket step, a hook, a scheduled event) may run the host's event loop (a GUI
// toolkit's yield, a modal dialog) or call krel_main_loop_iteration again, since the
// inner pass would destroy sockets that the outer one is still visiting. A nested
// call returns at once without doing anything, and the first one is reported; a host
// asks krel_main_loop_in_iteration before it yields or opens a dialog, and defers
// that work to its own loop when an iteration runs.

#include <cstdint>

// Sets the file mode mask, the clocks and time texts, runs pre_startup_hook, starts
// TLS, installs the signal handlers, runs startup_hook, resets the loop statistics
// and starts the watchdog -> 1 booted; 0 when TLS start-up failed, with no handler
// installed and no alarm started.
int krel_main_boot(int argument_count, char **arguments);
// One pass; refused (see above) while another pass runs.
void krel_main_loop_iteration();
// 1 while an iteration runs, else 0.
int krel_main_loop_in_iteration();
// Work the iterations have found so far: sockets read, sockets made or destroyed and
// scheduler callbacks run (it only grows). A host compares it across an iteration.
uint64_t krel_main_loop_work();
// 1 when the last iteration left nothing for the next one to do unless a socket's
// descriptor becomes readable or a scheduled time comes (krel_sockets_at_rest), and
// no name look-up or client key is waited for. A
// host may then run its passes less often while it watches the descriptors.
int krel_main_loop_at_rest();
// Flushes standard output and standard error without waiting for their readers
// (runtime/process_exit.h) -> the result of shutdown_hook.
int krel_main_shutdown();

// A stand-alone host's whole life: boot, iterate while krel_main_running is set,
// shut down -> 1 when the boot failed, else the result of shutdown_hook.
int krel_server_main(int argument_count, char **arguments);

// Server side: close and destroy every socket, or every listening socket.
void krel_main_close_all_sockets();
void krel_main_close_listening_sockets();
