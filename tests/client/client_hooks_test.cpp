/*
 * Checks what the client adds to the main loop through its hooks: the line about a stalled pass,
 * the section in a crash dump, the tick of each second, the answer to a shutdown and the
 * forwarding of reports. The hooks work on process-wide state, namely the current and the saved
 * section, the planned pause, the installed hook tables and the loop clock, so a test that changes
 * these in its own process puts them back. Tests that end in a signal run in a child process, and
 * its exit status and log are examined afterwards.
 */
#include "client/client_hooks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>
#include <string>
#include <vector>

#include "net/main_loop.h"
#include "runtime/loop_clock.h"
#include "runtime/loop_stats.h"
#include "runtime/main_hooks.h"
#include "runtime/main_loop_control.h"
#include "runtime/report.h"
#include "runtime/signal_handlers.h"
#include "runtime/test_clock.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/recording_services.h"

namespace {

// The sections are process-wide; each test starts before the boot.
class client_hooks : public testing::Test {
 protected:
  void SetUp() override {
    krel_set_current_section(nullptr);
    krel_client_last_section.store(nullptr);
  }
  // Clearing again on the way out keeps a section named here from showing up in tests outside this
  // fixture.
  void TearDown() override { SetUp(); }

  // Captures from before SetUp and keeps accumulating, so a test that needs only the newest output
  // cuts off the length it noted earlier.
  log_capture capture;
};

struct stall_case {
  double seconds;
  bool section_saved;
  const char *line;
};

class stall_line : public client_hooks, public testing::WithParamInterface<stall_case> {};

// The current section is set in every case, yet the line names it only after the save hook has
// run: the report uses the saved section, not the current one. The limit is on the magnitude and
// is exclusive, so 1.0 and -1.0 write nothing while -1.2 does.
TEST_P(stall_line, is_written_beyond_one_second) {
  krel_set_current_section("read sockets");
  if (GetParam().section_saved) krel_client_save_section_hook();
  krel_client_stall_report(GetParam().seconds);
  EXPECT_EQ(capture.text(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    intervals, stall_line,
    testing::Values(stall_case{1.5, false, "Main loop stall detected - 1.500 seconds.\n"},
                    stall_case{1.5, true, "Main loop stall detected - 1.500 seconds, section read sockets.\n"},
                    stall_case{1.0, true, ""}, stall_case{-1.0, false, ""}, stall_case{0.02, true, ""},
                    stall_case{-1.2, false, "Main loop stall detected - -1.200 seconds.\n"}));

// The stall line of a log text, or "" when it holds none.
std::string stall_line_of(const std::string &text) {
  const size_t at = text.find("Main loop stall");
  // The count includes the newline: a line starting at 10 with its newline at 50 gives 41
  // characters.
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) + 1 - at);
}

// The frame plans a pause before the loop's next pass (its resting tick comes a little
// over a second after the last one). Real passes on the test clock with the client's
// hooks: the pass that measures the planned interval allows for the pause, also when
// that pass came early (a wake cut the rest short); the pass after it does not.
TEST_F(client_hooks, a_planned_pause_covers_the_next_pass_alone) {
  recording_services services;
  const krel_main_hooks *previous = krel_set_main_hooks(&krel_client_main_hooks);
  // Starting 2 ms into a second, the passes fall at 1.006, 2.010, 2.310, 3.510 and 5.610 seconds,
  // so the third comes within the same second as the one before it.
  krel_test_clock_install(1700000000LL * 1000000 + 2000);
  // The loop's time must be read from the test clock before it is copied to the last second, or
  // the first pass would see a jump from the real time.
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  krel_loop_stats_reset();
  struct pass_case {
    // The pause planned before the pass (seconds; none below 0), the gap to it and
    // the line the pass writes.
    double planned;
    int64_t gap_us;
    const char *line;
  };
  // A plan of 1.0 leaves 0.004 of the first gap, so nothing is written; the same gap without a
  // plan is a stall. The early third pass uses up its plan, so the 1.2 after it is reported. In
  // the last row 1.1 remains beyond the plan, and the line gives the whole 2.100.
  const pass_case passes[] = {
      {1.0, 1004000, ""},
      {-1, 1004000, "Main loop stall detected - 1.004 seconds.\n"},
      {1.0, 300000, ""},
      {-1, 1200000, "Main loop stall detected - 1.200 seconds.\n"},
      {1.0, 2100000, "Main loop stall detected - 2.100 seconds.\n"},
  };
  for (const pass_case &pass : passes) {
    // Without a plan the setter is not called at all; passing 0 here would hide a plan left over
    // from the pass before.
    if (pass.planned >= 0) krel_client_set_planned_pause(pass.planned);
    const size_t before = capture.text().size();
    krel_test_clock_advance(pass.gap_us);
    krel_main_loop_iteration();
    EXPECT_EQ(stall_line_of(capture.text().substr(before)), pass.line) << pass.planned << " " << pass.gap_us;
  }
  krel_test_clock_uninstall();
  // Only after the test clock is gone does this bring the real time back into the loop's clock,
  // for the last second to copy.
  krel_update_time();
  krel_last_second = krel_loop_seconds;
  krel_loop_stats_reset();
  krel_client_set_planned_pause(0);
  krel_set_main_hooks(previous);
}

TEST_F(client_hooks, crash_dump_names_the_section_or_null) {
  krel_client_crash_dump_hook();
  std::string before_boot = capture.text();
  EXPECT_EQ(before_boot.rfind("\nLast Time: ", 0), 0u);
  EXPECT_NE(before_boot.find("Stack backtrace raw addresses:\n"), std::string::npos);
  EXPECT_NE(before_boot.find("Attempting symbol print:\n"), std::string::npos);
  size_t section_at = before_boot.find("\nSection: (null)\n");
  ASSERT_NE(section_at, std::string::npos);
  // The section text is 17 characters long, so this proves that it ends the dump.
  EXPECT_EQ(section_at + 17, before_boot.size());

  // No save hook is called here: unlike the stall line, the dump shows the current section.
  krel_set_current_section("write sockets");
  krel_client_crash_dump_hook();
  std::string after = capture.text().substr(before_boot.size());
  EXPECT_TRUE(after.ends_with("\nSection: write sockets\n")) << after;
}

TEST_F(client_hooks, shutdown_is_never_refused) {
  EXPECT_EQ(krel_client_shutdown_hook(), 1);
}

TEST_F(client_hooks, installed_hooks_release_audio_once_a_second) {
  recording_services services;
  // The setters return what was installed before, which serves here to remember it and at the end
  // to check what the client installed while restoring it.
  const krel_main_hooks *previous = krel_set_main_hooks(nullptr);
  krel_notify_fn previous_notify = krel_set_notify_hook(nullptr);
  krel_client_install_hooks();
  second_tick_hook();
  EXPECT_EQ(services.calls(), std::vector<std::string>{"audio.reap_objects()"});
  EXPECT_EQ(shutdown_hook(), 1);
  EXPECT_EQ(krel_set_notify_hook(previous_notify), krel_client_notify_hook);
  EXPECT_EQ(krel_set_main_hooks(previous), &krel_client_main_hooks);
}

TEST_F(client_hooks, report_call_reaches_the_library_sink) {
  krel_client_notify_hook("client hooks test report", krel_log_softfail, krel_fac_server_main);
  EXPECT_EQ(capture.text(), "krel_server_main.softfail client hooks test report\n");
}

// The whole dump of a booted client, as a termination signal writes it.
TEST(client_crash_dump, booted_client_dump_has_time_backtrace_and_section) {
  child_outcome outcome = run_in_child([] {
    krel_client_install_hooks();
    // A fixed time gives the dump the year searched for below; it is far enough from a new year
    // that no local time zone changes it.
    krel_test_clock_install(1614780309LL * 1000000);
    if (!krel_main_boot(0, nullptr)) _exit(1);
    // The dump names the section that this one pass leaves behind.
    krel_main_loop_iteration();
    raise(SIGTERM);
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal);
  std::vector<std::string> pieces = {"\nSignal 15 caught.  Exiting.\n",
                                     "\nLast Time: ",
                                     "2021\n",
                                     "Stack backtrace raw addresses:\nFrame: 0x",
                                     "Attempting symbol print:\n",
                                     "\nSection: server reap children\n",
                                     "\nShutting down.\n\n"};
  // Each search starts where the last piece ended, so the pieces must come in this order, and the
  // final comparison shows that nothing follows the last one.
  size_t at = 0;
  for (const std::string &piece : pieces) {
    size_t found = outcome.log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\nlog:\n" << outcome.log;
    at = found + piece.size();
  }
  EXPECT_EQ(at, outcome.log.size());
}

TEST(client_crash_dump, fault_before_the_boot_completes_shows_no_section) {
  child_outcome outcome = run_in_child([] {
    // There is no fixture here to clear the section, so the child does it. It also installs the
    // signal handlers itself, because it never boots.
    krel_set_current_section(nullptr);
    krel_client_install_hooks();
    krel_install_signal_handlers();
    raise(SIGSEGV);
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_segv);
  EXPECT_NE(outcome.log.find("\nSegmentation Fault...  strings are:\n\nLast Time: "), std::string::npos);
  EXPECT_NE(outcome.log.find("\nSection: (null)\n\nAttempting to gracefully shut down...\n\n"), std::string::npos)
      << outcome.log;
}

// The section of the moment of the fault, not the last one the boot set.
TEST(client_crash_dump, fault_names_the_section_current_at_the_crash) {
  child_outcome outcome = run_in_child([] {
    krel_client_install_hooks();
    if (!krel_main_boot(0, nullptr)) _exit(1);
    krel_set_current_section("crash test section");
    // Writing to a page without access rights raises a real fault at the instruction, not a signal
    // sent by raise, and volatile keeps the compiler from dropping the write.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *(volatile int *)page = 1;
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_segv);
  EXPECT_NE(outcome.log.find("\nSection: crash test section\n\nAttempting to gracefully shut down...\n\n"),
            std::string::npos)
      << outcome.log;
}

}  // namespace
