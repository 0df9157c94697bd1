#include "runtime/process_slots.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/signal_handlers.h"
#include "runtime/system_call_flag.h"

std::atomic<int32_t> krel_children_finished{0};

namespace {

constexpr int report_text_size = 1024;

krel_process_slot slots[krel_process_slot_limit];

const char *name_or_unknown(const char *name) {
  return name ? name : "(unknown)";
}

void free_slot(krel_process_slot &slot) {
  slot.pid.store(0);
  slot.exit_code.store(-1);
  slot.terminating_signal.store(0);
  slot.name[0] = 0;
}

krel_process_slot *find_free_slot() {
  for (krel_process_slot &slot : slots) {
    if (!slot.name[0]) return &slot;
  }
  return nullptr;
}

void report_with_name(const char *text, const char *name) {
  notify_hook(text, krel_log_hardfail, krel_fac_core);
  notify_hook(name, krel_log_hardfail, krel_fac_core);
}

void write_child_error(const char *headline, int32_t value, int error_number, int status) {
  char value_text[16];
  char errno_text[16];
  char status_text[16];
  krel_format_int(value_text, value);
  krel_format_int(errno_text, error_number);
  krel_format_int(status_text, status);
  const char *parts[] = {headline, value_text, ", errno was ", errno_text, ", status was ", status_text, ".\n"};
  krel_global_logfile().write_parts(parts, 7);
}

// A slot whose child has been started and not yet collected.
bool any_slot_waits() {
  for (const krel_process_slot &slot : slots) {
    if (slot.name[0] && slot.pid.load() > 0 && slot.exit_code.load() == -1) return true;
  }
  return false;
}

// waitpid found no finished child. 0 says the children run on. ECHILD says none is
// left: signals that arrive together merge, so an earlier run of the handler took
// this signal's child with its own; only while a slot still waits for its child has
// that child been lost to someone else.
void note_no_child(pid_t result, int error_number, int status) {
  if (result == 0) return;
  if (error_number == ECHILD) {
    if (krel_system_call_active.load()) {
      krel_log_write("\nInfo in child_handler() - ignoring probable system() call child signal.");
      return;
    }
    if (!any_slot_waits()) return;
  }
  write_child_error("\nError in child_handler(), waitpid call returned ", result, error_number, status);
}

// A child without a slot is the browser launcher's while its call runs.
void record_child(pid_t pid, int status, int error_number) {
  krel_children_finished.store(1);
  int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  int32_t signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  for (krel_process_slot &slot : slots) {
    if (slot.pid.load() != pid || !slot.name[0]) continue;
    slot.terminating_signal.store(signal_number);
    slot.exit_code.store(code);
    return;
  }
  if (krel_system_call_active.load()) {
    krel_log_write("\nInfo in child_handler() 2 - ignoring probable system() call child signal.");
    return;
  }
  write_child_error("\nError in child_handler(), waitpid call got bad process id ", pid, error_number, status);
}

void report_finished(const krel_process_slot &slot) {
  char text[report_text_size];
  int32_t code = slot.exit_code.load();
  int32_t signal_number = slot.terminating_signal.load();
  int32_t pid = slot.pid.load();
  uint32_t level = krel_log_softfail;
  if (signal_number != 0) {
    snprintf(text, sizeof text, "Process [%d] '%s' failed with return code %d, killed by signal %d.", pid, slot.name,
             code, signal_number);
  } else if (code != 0) {
    snprintf(text, sizeof text, "Process [%d] '%s' failed with return code %d.", pid, slot.name, code);
  } else {
    snprintf(text, sizeof text, "Process [%d] '%s' completed successfully.", pid, slot.name);
    level = krel_log_info;
  }
  notify_hook(text, level, krel_fac_core);
}

}  // namespace

// Several children may end before the handler runs and their signals merge into
// one, so it collects until none is left. The errno it finds on entry belongs to
// whatever it interrupted, so each waitpid starts from 0 and the lines show only
// what that call said.
void child_handler(int) {
  int saved_errno = errno;
  for (bool first = true;; first = false) {
    int status = 0;
    errno = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 1) {
      if (first) note_no_child(pid, errno, status);
      break;
    }
    record_child(pid, status, errno);
  }
  errno = saved_errno;
}

int start_forked_process(const char *name) {
  fflush(nullptr);
  const char *slot_name = name_or_unknown(name);
  if (krel_process_name_in_use(slot_name)) {
    report_with_name("Error in start_forked_process(), fork already in progress.  Process name was:", slot_name);
    return -1;
  }
  krel_process_slot *slot = find_free_slot();
  if (!slot) {
    report_with_name("Error in start_forked_process(), out of available process fork slots?  Process name was:",
                     slot_name);
    return -1;
  }
  // SIGCHLD waits until the slot is complete: a child that ended before its pid is
  // stored would find no slot, and a handler that saw the slot half filled could take
  // it for a child lost to someone else.
  sigset_t child_signal;
  sigset_t previous;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, &previous);
  slot->exit_code.store(-1);
  safe_strcpy(slot->name, slot_name, krel_process_name_size);
  // Children that stop or continue are no news for the handler.
  krel_set_signal_handler(SIGCHLD, child_handler, SA_RESTART | SA_NOCLDSTOP);
  pid_t pid = fork();
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return 0;
  }
  if (pid > 0) slot->pid.store(pid);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid > 0) return 1;
  slot->name[0] = 0;
  report_with_name("Error in start_forked_process(), fork failed?  Process name was:", slot_name);
  return -1;
}

int krel_process_name_in_use(const char *name) {
  const char *wanted = name_or_unknown(name);
  for (const krel_process_slot &slot : slots) {
    if (slot.name[0] && strcmp(slot.name, wanted) == 0) return 1;
  }
  return 0;
}

krel_process_slot *krel_process_slot_get(int index) {
  if (index < 0 || index >= krel_process_slot_limit || !slots[index].name[0]) return nullptr;
  return &slots[index];
}

int krel_process_slot_count() {
  int count = 0;
  for (const krel_process_slot &slot : slots) {
    if (slot.name[0]) count++;
  }
  return count;
}

void krel_reap_children() {
  if (!krel_children_finished.exchange(0)) return;
  for (krel_process_slot &slot : slots) {
    if (!slot.name[0] || slot.exit_code.load() == -1) continue;
    report_finished(slot);
    free_slot(slot);
  }
}
