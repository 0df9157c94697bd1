#include "runtime/signal_handlers.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include "runtime/logfile.h"
#include "runtime/main_hooks.h"
#include "runtime/watchdog.h"

namespace {

// A fault inside the segmentation-fault handler must reach the secondary handler,
// so the signal stays unblocked while the handler runs.
constexpr int primary_segv_flags = SA_NODEFER;
// A fault inside the secondary handler takes the default action instead of
// running it again.
constexpr int secondary_segv_flags = SA_NODEFER | SA_RESETHAND;

const int exit_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGTERM, SIGBUS};
constexpr int exit_signal_count = (int)std::size(exit_signals);

// The signals of blocked wait while the handler runs.
int set_disposition(int signal_number, void (*handler)(int), int flags, const int *blocked, int blocked_count) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < blocked_count; i++) sigaddset(&action.sa_mask, blocked[i]);
  return sigaction(signal_number, &action, nullptr) == 0 ? 1 : 0;
}

}  // namespace

int krel_set_signal_handler(int signal_number, void (*handler)(int), int flags) {
  return set_disposition(signal_number, handler, flags, nullptr, 0);
}

void krel_install_signal_handlers() {
  krel_set_signal_handler(SIGPIPE, SIG_IGN, 0);
  krel_set_signal_handler(SIGHUP, SIG_IGN, 0);
  krel_set_signal_handler(SIGSEGV, krel_segv_handler, primary_segv_flags);
  krel_set_signal_handler(SIGALRM, krel_watchdog_handler, krel_watchdog_signal_flags);
  krel_set_signal_handler(SIGFPE, krel_fpe_handler, 0);
  // While one exit signal is handled the others wait, so that one dump is written.
  for (int signal_number : exit_signals) {
    set_disposition(signal_number, krel_exit_signal_handler, 0, exit_signals, exit_signal_count);
  }
}

void krel_crash_exit(const char *headline, const char *tail, int hook_signal, int status) {
  krel_log_write(headline);
  crash_dump_hook();
  krel_log_write(tail);
  if (hook_signal != 0) signal_hook(hook_signal);
  _exit(status);
}

void krel_exit_signal_handler(int signal_number) {
  char number[16];
  krel_format_int(number, signal_number);
  char headline[64] = "\nSignal ";
  strcat(headline, number);
  strcat(headline, " caught.  Exiting.\n");
  krel_crash_exit(headline, "\nShutting down.\n\n", signal_number, krel_exit_status_signal);
}

void krel_fpe_handler(int) {
  krel_crash_exit("\nFloating point or divide by zero exception trapped.  Strings are:\n", "\nShutting down.\n\n",
                  SIGFPE, krel_exit_status_fpe);
}

void krel_segv_handler(int) {
  krel_set_signal_handler(SIGSEGV, krel_secondary_segv_handler, secondary_segv_flags);
  krel_crash_exit("\nSegmentation Fault...  strings are:\n", "\nAttempting to gracefully shut down...\n\n", SIGSEGV,
                  krel_exit_status_segv);
}

void krel_secondary_segv_handler(int) {
  krel_crash_exit("\nSecondary segmentation fault occurred...  strings are:\n", "\nShutting down...\n\n", 0,
                  krel_exit_status_second_segv);
}
