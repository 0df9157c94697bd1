#include "runtime/signal_handlers.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/log_summary.h"
#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "runtime/orderly_exit.h"
#include "runtime/signal_stack.h"
#include "runtime/temporary_files.h"
#include "runtime/watchdog.h"

namespace {

// The fault handlers run on the thread's alternate signal stack (signal_stack.h): a
// fault may be the stack's own overflow.
constexpr int fault_flags = SA_ONSTACK;
// A fault inside the segmentation-fault handler must reach the secondary handler,
// so the signal stays unblocked while the handler runs.
constexpr int primary_segv_flags = fault_flags | SA_NODEFER;
// A fault inside the secondary handler takes the default action instead of
// running it again.
constexpr int secondary_segv_flags = fault_flags | SA_NODEFER | SA_RESETHAND;
// The signals that ask for an end may return from their handler (orderly_exit.h): the
// main thread's interrupted calls go on.
constexpr int end_request_flags = SA_RESTART;

// While a fatal dump is written the watchdog's alarm and the exit signals wait, so
// that the dump is written whole and once: the alarm would put a lag dump (or the
// watchdog's own exit) into the middle of it, an exit signal a second dump.
const int held_during_dumps[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM, SIGBUS};

struct disposition {
  int signal_number;
  void (*handler)(int);
  int flags;
  bool writes_fatal_dump;
};

// In this order, so that SIGHUP, first ignored, ends with the exit handler.
const disposition boot_dispositions[] = {
    {SIGPIPE, SIG_IGN, 0, false},
    {SIGHUP, SIG_IGN, 0, false},
    {SIGSEGV, krel_segv_handler, primary_segv_flags, true},
    {SIGALRM, krel_watchdog_handler, krel_watchdog_signal_flags, false},
    {SIGFPE, krel_fpe_handler, fault_flags, true},
    {SIGHUP, krel_exit_signal_handler, end_request_flags, true},
    {SIGINT, krel_exit_signal_handler, end_request_flags, true},
    {SIGQUIT, krel_exit_signal_handler, end_request_flags, true},
    {SIGABRT, krel_exit_signal_handler, fault_flags, true},
    {SIGTERM, krel_exit_signal_handler, end_request_flags, true},
    {SIGBUS, krel_exit_signal_handler, fault_flags, true},
};

// Installs handler with flags; when it writes a fatal dump, held_during_dumps wait
// while it runs, else no other signal does.
int set_disposition(int signal_number, void (*handler)(int), int flags, bool writes_fatal_dump) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (writes_fatal_dump) {
    for (int held : held_during_dumps) sigaddset(&action.sa_mask, held);
  }
  return sigaction(signal_number, &action, nullptr) == 0 ? 1 : 0;
}

}  // namespace

int krel_set_signal_handler(int signal_number, void (*handler)(int), int flags) {
  return set_disposition(signal_number, handler, flags, false);
}

void krel_install_signal_handlers() {
  krel_signal_stack_attach_main();
  for (const disposition &d : boot_dispositions) {
    set_disposition(d.signal_number, d.handler, d.flags, d.writes_fatal_dump);
  }
}

void krel_crash_exit(const char *headline, const char *tail, int hook_signal, int status) {
  // First, before a dump that may itself fail: what the saves and downloads left half
  // written would otherwise stay beside the player's files for ever.
  krel_temporary_files_remove_in_signal();
  krel_log_write(headline);
  crash_dump_hook();
  krel_log_write(tail);
  krel_log_summary_flush_in_signal();
  if (hook_signal != 0) signal_hook(hook_signal);
  _exit(status);
}

void krel_exit_signal_handler(int signal_number) {
  char number[16];
  krel_format_int(number, signal_number);
  char headline[64] = "\nSignal ";
  strcat(headline, number);
  strcat(headline, " caught.  Exiting.\n");
  // An end the host carries out on its loop: the headline now, the rest there.
  const int saved_errno = errno;
  if (krel_orderly_exit_note(signal_number)) {
    krel_log_write(headline);
    errno = saved_errno;
    return;
  }
  krel_crash_exit(headline, "\nShutting down.\n\n", signal_number, krel_exit_status_signal);
}

void krel_fpe_handler(int) {
  krel_crash_exit("\nFloating point or divide by zero exception trapped.  Strings are:\n", "\nShutting down.\n\n",
                  SIGFPE, krel_exit_status_fpe);
}

void krel_segv_handler(int) {
  set_disposition(SIGSEGV, krel_secondary_segv_handler, secondary_segv_flags, true);
  krel_crash_exit("\nSegmentation Fault...  strings are:\n", "\nAttempting to gracefully shut down...\n\n", SIGSEGV,
                  krel_exit_status_segv);
}

void krel_secondary_segv_handler(int) {
  krel_crash_exit("\nSecondary segmentation fault occurred...  strings are:\n", "\nShutting down...\n\n", 0,
                  krel_exit_status_second_segv);
}
