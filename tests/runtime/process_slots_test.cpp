#include "runtime/process_slots.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "runtime/system_call_flag.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"

namespace {

class process_slots : public testing::Test {
 protected:
  void TearDown() override {
    // Later tests wait for their own children; the slots' handler must not take them.
    signal(SIGCHLD, SIG_DFL);
  }

  // Waits until every slot in use has been collected by the handler.
  static bool wait_for_children() {
    for (int waited = 0; waited < 1000; waited++) {
      bool running = false;
      for (int i = 0; i < krel_process_slot_limit; i++) {
        krel_process_slot *slot = krel_process_slot_get(i);
        if (slot && slot->exit_code.load() == -1) running = true;
      }
      if (!running) return true;
      struct timespec pause_time = {0, 10 * 1000 * 1000};
      nanosleep(&pause_time, nullptr);
    }
    return false;
  }

  report_recorder reports;
};

TEST_F(process_slots, finished_children_are_reported_once_and_their_slots_freed) {
  struct {
    const char *name;
    void (*ending)();
  } children[] = {
      {"exits three", [] { _exit(3); }},
      {"killed", [] { raise(SIGKILL); }},
      {"exits zero", [] { _exit(0); }},
  };
  for (auto &child : children) {
    int started = start_forked_process(child.name);
    if (started == 0) child.ending();
    ASSERT_EQ(started, 1);
  }
  EXPECT_EQ(krel_process_slot_count(), 3);
  EXPECT_EQ(krel_process_name_in_use("killed"), 1);
  ASSERT_TRUE(wait_for_children());
  krel_reap_children();

  EXPECT_EQ(krel_process_slot_count(), 0);
  EXPECT_EQ(krel_process_name_in_use("killed"), 0);
  ASSERT_EQ(reports.count(), 3u);
  for (const recorded_report &report : reports.reports()) {
    EXPECT_EQ(report.facility, krel_fac_core);
    if (report.text.find("'exits three' failed with return code 3.") != std::string::npos) {
      EXPECT_EQ(report.level, krel_log_softfail);
    } else if (report.text.find("'killed' failed with return code 0, killed by signal 9.") != std::string::npos) {
      EXPECT_EQ(report.level, krel_log_softfail);
    } else {
      EXPECT_NE(report.text.find("'exits zero' completed successfully."), std::string::npos) << report.text;
      EXPECT_EQ(report.level, krel_log_info);
    }
    EXPECT_EQ(report.text.rfind("Process [", 0), 0u);
  }
  reports.clear();
  krel_reap_children();
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(process_slots, duplicate_names_and_a_full_table_are_refused) {
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  for (int i = 0; i < krel_process_slot_limit; i++) {
    std::string name = "waiter " + std::to_string(i);
    int started = start_forked_process(name.c_str());
    if (started == 0) {
      char byte;
      close(release[1]);
      ssize_t ignored = read(release[0], &byte, 1);
      (void)ignored;
      _exit(0);
    }
    ASSERT_EQ(started, 1);
  }
  EXPECT_EQ(start_forked_process("waiter 3"), -1);
  EXPECT_EQ(reports.count_text("Error in start_forked_process(), fork already in progress.  Process name was:"), 1u);
  EXPECT_EQ(reports.count_text("waiter 3"), 1u);
  EXPECT_EQ(start_forked_process(nullptr), -1);
  EXPECT_EQ(
      reports.count_text("Error in start_forked_process(), out of available process fork slots?  Process name was:"),
      1u);
  EXPECT_EQ(reports.count_text("(unknown)"), 1u);

  close(release[0]);
  close(release[1]);
  ASSERT_TRUE(wait_for_children());
  krel_reap_children();
  EXPECT_EQ(krel_process_slot_count(), 0);
  EXPECT_EQ(reports.count_containing("completed successfully."), (size_t)krel_process_slot_limit);
}

// A child that was not started through a slot, ended and not yet collected.
pid_t ended_foreign_child() {
  pid_t pid = fork();
  if (pid == 0) _exit(3);
  siginfo_t info;
  waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT);
  return pid;
}

struct handler_line_case {
  const char *name;
  bool foreign_child;
  int system_call_active;
  int errno_on_entry;
  // "PID" stands for the foreign child's process id.
  const char *line;
};

// The errno a handler finds on entry belongs to whatever it interrupted; its lines
// show only what its own waitpid said.
const handler_line_case handler_line_cases[] = {
    // Signals that arrive together merge, and a run of the handler collects every
    // child that ended: a later run then finds none left. That is no error.
    {"no child left to collect", false, 0, EINTR, ""},
    {"no child during a system() call", false, 1, 0,
     "\nInfo in child_handler() - ignoring probable system() call child signal."},
    {"a child without a slot", true, 0, 0,
     "\nError in child_handler(), waitpid call got bad process id PID, errno was 0, status was 768.\n"},
    {"a child without a slot, a stale errno on entry", true, 0, EINTR,
     "\nError in child_handler(), waitpid call got bad process id PID, errno was 0, status was 768.\n"},
    {"a child without a slot during a system() call", true, 1, 0,
     "\nInfo in child_handler() 2 - ignoring probable system() call child signal."},
    {"a child without a slot during a system() call, a stale errno on entry", true, 1, EINTR,
     "\nInfo in child_handler() 2 - ignoring probable system() call child signal."},
};

TEST_F(process_slots, the_child_handler_writes_its_own_lines_to_the_log) {
  for (const handler_line_case &c : handler_line_cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.line;
    if (c.foreign_child) {
      std::string pid = std::to_string(ended_foreign_child());
      size_t at = expected.find("PID");
      if (at != std::string::npos) expected.replace(at, 3, pid);
    }
    log_capture capture;
    krel_system_call_active.store(c.system_call_active);
    errno = c.errno_on_entry;
    child_handler(SIGCHLD);
    int errno_on_return = errno;
    krel_system_call_active.store(0);
    EXPECT_EQ(capture.text(), expected);
    EXPECT_EQ(errno_on_return, c.errno_on_entry);
  }
  krel_reap_children();
  EXPECT_EQ(reports.count(), 0u);
}

// A slot's child that something else collected behind the handler's back is lost to
// the reaper: that is a real error.
TEST_F(process_slots, a_slot_child_collected_elsewhere_is_an_error) {
  sigset_t child_signal;
  sigset_t previous;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, &previous);
  int started = start_forked_process("taken");
  if (started == 0) _exit(0);
  ASSERT_EQ(started, 1);
  krel_process_slot *slot = krel_process_slot_get(0);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(waitpid(slot->pid.load(), nullptr, 0), slot->pid.load());
  {
    log_capture capture;
    child_handler(SIGCHLD);
    EXPECT_EQ(capture.text(), "\nError in child_handler(), waitpid call returned -1, errno was 10, status was 0.\n");
  }
  slot->exit_code.store(0);
  krel_children_finished.store(1);
  krel_reap_children();
  EXPECT_EQ(krel_process_slot_count(), 0);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Children that end together: their signals merge, one run of the handler collects
// several, and the runs after it find nothing left. The slot table holds 32, so the
// 1,000 children start in waves that fill it, each wave released at once.
TEST_F(process_slots, a_thousand_children_ending_together_are_all_reported_without_error_lines) {
  constexpr int total = 1000;
  log_capture capture;
  int started_total = 0;
  while (started_total < total) {
    int wave = std::min(krel_process_slot_limit, total - started_total);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    for (int i = 0; i < wave; i++) {
      std::string name = "child " + std::to_string(started_total + i);
      int started = start_forked_process(name.c_str());
      if (started == 0) {
        char byte;
        close(release[1]);
        ssize_t ignored = read(release[0], &byte, 1);
        (void)ignored;
        _exit(0);
      }
      ASSERT_EQ(started, 1);
    }
    close(release[0]);
    close(release[1]);
    ASSERT_TRUE(wait_for_children());
    krel_reap_children();
    ASSERT_EQ(krel_process_slot_count(), 0);
    started_total += wave;
  }
  EXPECT_EQ(reports.count_containing("completed successfully."), (size_t)total);
  EXPECT_EQ(reports.count(), (size_t)total);
  EXPECT_EQ(capture.text(), "");
  // Children that stop or continue are no news for the handler.
  struct sigaction action;
  sigaction(SIGCHLD, nullptr, &action);
  EXPECT_EQ(action.sa_handler, child_handler);
  EXPECT_TRUE(action.sa_flags & SA_NOCLDSTOP);
}

}  // namespace
