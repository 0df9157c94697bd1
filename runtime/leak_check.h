#pragma once
// The leak check of the sanitizer builds at the program's end. Every planned end leaves
// with _exit (process_exit.h), so the check that LeakSanitizer runs from its own exit
// handler never comes. krel_exit_process runs it instead, just before its _exit, where
// the sanitizer is linked in (the build with VELLMORA_SANITIZE); any other build has
// nothing of it.
//
// Where it runs. krel_exit_process is the planned ends' exit and is never called in a
// signal handler: the fault handlers, the watchdog and the orderly end's fallback leave
// through krel_crash_exit, whose state the check could not trust (a heap lock held by
// the interrupted code, a thread stopped mid-write). Of its calls, only those on the main
// thread check: the quit, the signals' orderly end, the close, the lost display, a
// failed boot, and main's return after the toolkit's loop. A fatal end on another
// thread (a pool out of memory) leaves the main thread somewhere in a pass, and is left
// unchecked.
//
// A process under a tracer (strace, a debugger) is not checked: the check attaches to
// its threads to stop them, which the tracer's hold refuses.
//
// Threads still running. The decoders, the sound output, the updater and the name
// look-ups are not joined at the end. The check stops every thread while it scans, and
// reads their stacks, registers and thread-local blocks as roots: what a running thread
// still holds is reachable and is no leak; only a block nothing points to is reported.
//
// Time. The check takes seconds in a large heap on a loaded machine; the watchdog's
// alarm is switched off before it, since the loop it measures and the orderly end whose
// bound it keeps are over, and the stall dump or the bound's fatal end would otherwise
// cut into the report.
//
// Its outcome: with no leak the status is the caller's and nothing is written (the client
// sets print_suppressions=0); with one, the sanitizer prints
// its report on standard error and ends the process with its own status (ASAN_OPTIONS
// exitcode, 1 by default). The sanitizer's options apply as to any of its checks
// (detect_leaks=0 turns it off, suppressions=FILE adds to the program's list).

// The libraries under the toolkit and the sound output, and the C library's resolver,
// keep caches and singletons for the life of the process or of a thread, which a process that ends with _exit never
// gives back. The leak check leaves them alone and still watches the program's own blocks: the client and the GUI test
// programs give it this list (their __lsan_default_suppressions).
inline const char *krel_desktop_leak_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:g_malloc\n"
         "leak:g_realloc\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         // The C library's resolver keeps the addresses of the name servers in a look-up
         // thread's own state (a block the size of an IPv6 address each).
         "leak:res_context_send\n";
}

// For the life of the object, the blocks the calling thread allocates are none of the
// check's business: around a library's call that loads plug-ins and unloads some of them
// again (the sound libraries'), whose constructors' blocks are then named by no module
// that a suppression could match. Made and destroyed on one thread; nests. Nothing
// outside a sanitizer build.
class krel_leak_check_ignored {
 public:
  krel_leak_check_ignored();
  ~krel_leak_check_ignored();
  krel_leak_check_ignored(const krel_leak_check_ignored &) = delete;
  krel_leak_check_ignored &operator=(const krel_leak_check_ignored &) = delete;
};

// Whether this build runs the check at its end: the sanitizer is linked in, and its
// options (detect_leaks=0) do not turn the check off. Nothing of the end's check, the
// preparation of its report included, is done otherwise.
bool krel_leak_check_built_in();

// At the end, in krel_exit_process, on the main thread: the check as above. Returns
// when it found no leak (or is not built in, or this is another thread).
void krel_leak_check_at_end();

// Test seam, sanitizer builds only: with VELLMORA_TEST_LEAK=1 in the environment, the
// program drops a small block (24 bytes) that nothing points to, which the check at its
// end must report. main calls it first thing.
void krel_leak_check_plant_test_leak();
