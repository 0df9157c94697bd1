#include "runtime/process_slots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>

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

}  // namespace
