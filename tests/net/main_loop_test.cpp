/*
 * Runs the server main loop on a test clock, so time passes only when a test advances it. Sockets,
 * scheduler callbacks and main hooks all note themselves in one hook_recorder, which keeps the
 * calls in order along with the loop section each was made in, and tests compare those lists. The
 * main_loop fixture prepares the loop's global time state and clears leftover sockets afterwards,
 * while each test pumps iterations by hand. Boot tests run in child processes, because a boot
 * changes signal handlers, the alarm and the umask of its process, and the child reports a failed
 * check through its exit status.
 */
#include "net/main_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "net/server_socket.h"
#include "net/ssl_context.h"
#include "runtime/event_scheduler.h"
#include "runtime/logfile.h"
#include "runtime/loop_clock.h"
#include "runtime/loop_stats.h"
#include "runtime/main_loop_control.h"
#include "runtime/test_clock.h"
#include "runtime/watchdog.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"

namespace {

// Second 100 of the test clock, a little into it.
constexpr int64_t start_useconds = 100LL * 1000000 + 250000;
// Clock steps are in microseconds. From the start at 100.25 s, one such step lands in second 101,
// while half of it stays in second 100.
constexpr int64_t one_second = 1000000;

// A connected socket whose every step records itself. The peer end stays with the
// test, which makes the socket readable by writing to it.
class recording_socket : public krel_server_socket {
 public:
  // Keeps the name pointer without copying the text, so the text must outlive the socket; the
  // tests pass literals. If socketpair() fails, peer stays at -1 and the destructor skips it.
  explicit recording_socket(const char *name) : krel_server_socket(krel_socket_type_writeable), name(name) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      socket.fd = ends[0];
      peer = ends[1];
    }
  }
  // Tests create these sockets with new and never delete them, so this note shows when the loop or
  // the fixture did.
  ~recording_socket() override {
    hook_recorder::note(step("destroyed"));
    if (peer >= 0) close(peer);
  }

  const char *get_name() override { return name; }
  const char *get_type_name() override { return "recording"; }
  // Empties the socket, so it is readable again only after another make_readable(). The loop ends
  // on the first read that brings no byte, which needs a non-blocking descriptor or it would hang
  // here.
  void read_fd() override {
    char byte;
    while (::read(socket.fd, &byte, 1) == 1) {
    }
    hook_recorder::note(step("read_fd"));
  }
  int32_t get_connection_state() override { return KREL_SOCKET_CONNECTED; }
  void process_input() override { hook_recorder::note(step("process_input")); }
  void tick_second() override { hook_recorder::note(step("tick_second")); }
  void write_fd() override { hook_recorder::note(step("write_fd")); }

  // ASSERT_EQ returns from this function only, so after a failed write the calling test carries
  // on, marked as failed.
  void make_readable() {
    ssize_t written = ::write(peer, "x", 1);
    ASSERT_EQ(written, 1);
    socket.set_nonblocking();
  }

  std::string step(const char *what) const { return std::string(what) + " " + name; }

  const char *name;
  int peer = -1;
};

void note_event() {
  hook_recorder::note("scheduler event");
}

void note_timer(krel_timer *, void *) {
  hook_recorder::note("scheduler timer");
}

// The loop as a booted host would have it, without the boot's signal handlers and
// alarm (those are tried in child processes).
class main_loop : public testing::Test {
 protected:
  // The order matters: the clock must be installed before the loop time is read from it, and
  // krel_last_second is then set to that same second, 100. Otherwise a value left by an earlier
  // test could make the first iteration tick or report a time skip.
  void SetUp() override {
    krel_test_clock_install(start_useconds);
    krel_update_time();
    krel_last_second = krel_loop_seconds;
    krel_loop_stats_reset();
  }
  // The socket list and the destruct chain are global, so sockets left here would take part in the
  // next test. The recorder is a fixture member and is still alive while the destructors add their
  // notes.
  void TearDown() override {
    close_all_sockets();
    krel_server_socket::run_destruct_chain();
    krel_test_clock_uninstall();
  }

  // Compares the whole text, so a socket's name is part of the match, as in "tick_second a".
  std::vector<std::string> calls_named(const std::string &name) {
    std::vector<std::string> found;
    for (const std::string &call : hooks.calls) {
      if (call == name) found.push_back(call);
    }
    return found;
  }

  size_t count_of(const std::string &name) { return calls_named(name).size(); }

  hook_recorder hooks;
  report_recorder reports;
};

TEST_F(main_loop, one_iteration_runs_its_steps_in_order) {
  recording_socket *socket = new recording_socket("a");
  socket->make_readable();
  krel_timer *timer = new krel_timer;
  // A one-shot timer that is due by the time the iteration below reaches the scheduler.
  timer->init(krel_timer_one_shot, 0, note_timer, nullptr);
  krel_global_scheduler().add_timer(timer);
  krel_global_scheduler().post_event(new krel_event_null(note_event), 0);
  // Moves from second 100 to 101, without which the per-second steps would be absent from the
  // expected calls.
  krel_test_clock_advance(one_second);

  krel_main_loop_iteration();

  // The posted event runs before the timer although the timer was added first.
  std::vector<std::string> expected_calls = {
      "loop_start_hook",  "read_fd a",       "process_input a", "after_input_hook", "tick_second a",
      "second_tick_hook", "scheduler event", "scheduler timer", "write_fd a",       "stall_select_hook"};
  // Entry by entry, the section in which the call at the same index was made. The six calls from
  // process_input to the scheduler timer share one section.
  std::vector<std::string> expected_sections = {"main loop start",        "read sockets",
                                                "player command parsing", "player command parsing",
                                                "player command parsing", "player command parsing",
                                                "player command parsing", "player command parsing",
                                                "write sockets",          "stall select"};
  EXPECT_EQ(hooks.calls, expected_calls);
  EXPECT_EQ(hooks.sections, expected_sections);
  // The loop enters this section after its last hook, so it shows here but not in the recorded
  // list.
  EXPECT_STREQ(krel_current_section.load(), "server reap children");
  EXPECT_EQ(krel_watchdog_count.load(), 0);
  EXPECT_EQ(krel_loop_seconds, 101);
  char now[krel_time_text_size];
  krel_format_current_time(now);
  EXPECT_STREQ(krel_get_loop_time_string(), now);
  // The timer belongs to the test, so it leaves the global scheduler before being freed and no
  // pointer to it stays behind.
  krel_global_scheduler().remove_timer(timer);
  delete timer;
}

// A socket whose input raises one warning per byte, as hostile input may.
class warning_socket : public recording_socket {
 public:
  warning_socket() : recording_socket("warnings") {}
  void read_fd() override {
    char byte;
    while (::read(socket.fd, &byte, 1) == 1) krel_log_printf("Warning in warning_socket::read_fd(), byte %d.\n", byte);
  }
};

// The count of the warnings left out comes with the loop's per-second tick.
TEST_F(main_loop, warnings_left_out_are_counted_at_the_second_tick) {
  log_capture log;
  warning_socket *socket = new warning_socket;
  // Fifty bytes of 'x', code 120, are all read in one read_fd() and give fifty warnings. The
  // summary below counts 30 left out, so 20 were written.
  for (int i = 0; i < 50; i++) socket->make_readable();
  krel_main_loop_iteration();
  // The second has not changed yet, so the count of dropped lines is still held back.
  EXPECT_EQ(log.text().find("left out"), std::string::npos);
  krel_test_clock_advance(one_second);
  krel_main_loop_iteration();
  EXPECT_NE(log.text().find("Log: 30 more lines of this kind left out in one second, the first: Warning in "
                            "warning_socket::read_fd(), byte 120.\n"),
            std::string::npos)
      << log.text();
}

TEST_F(main_loop, iteration_resets_the_watchdog_count) {
  // Starts from a nonzero count, so that a reset can be told from a count that was never touched.
  krel_watchdog_count.store(57);
  krel_main_loop_iteration();
  EXPECT_EQ(krel_watchdog_count.load(), 0);
}

// The loop's passes and the watchdog's alarms on one test clock: the loop passes after
// each of the gaps, the alarm comes first after first_alarm_us and then whenever the
// last one asked -> the lag dumps written.
size_t lag_dumps_of(const std::vector<int64_t> &gaps_us, int64_t first_alarm_us) {
  log_capture log;
  // This pass is time zero for the gaps. Both now and alarm_at are offsets from here, not readings
  // of the clock.
  krel_main_loop_iteration();
  int64_t now = 0;
  int64_t alarm_at = first_alarm_us;
  for (int64_t gap : gaps_us) {
    const int64_t pass_at = now + gap;
    // An alarm due at the same moment as a pass goes first, so a gap of exactly two seconds is
    // still seen as a stall. Each call to krel_watchdog_step() says how long to wait until the
    // next alarm, and it must run with the clock already moved to the alarm's time.
    for (; alarm_at <= pass_at; alarm_at += krel_watchdog_step()) {
      krel_test_clock_advance(alarm_at - now);
      now = alarm_at;
    }
    // Covers what the alarms left of the gap. With a gap of 1000000 and one alarm at 250000, the
    // clock moves by 250000 and then by 750000.
    krel_test_clock_advance(pass_at - now);
    now = pass_at;
    krel_main_loop_iteration();
  }
  const std::string text = log.text();
  size_t dumps = 0;
  // Restarting one character past each match finds every later dump without counting one twice.
  for (size_t at = text.find("Server lag detected"); at != std::string::npos;
       at = text.find("Server lag detected", at + 1)) {
    dumps++;
  }
  return dumps;
}

// A resting client's loop passes about once a second, now and then later (a dialog, a
// slow paint): none of that is a stall of two seconds, wherever the alarm falls between
// the passes. A real stall of two seconds or more dumps once.
TEST_F(main_loop, the_watchdog_dumps_once_per_stall_of_two_seconds_and_never_at_rest) {
  struct stall_case {
    const char *name;
    std::vector<int64_t> gaps_us;
    size_t dumps;
  };
  // In the resting row several late passes are followed by an early one, such as 1700000 and then
  // 300000, which add up to whole seconds. The stall of 5 s expects a single dump although more
  // than one alarm can fall inside it.
  const stall_case cases[] = {
      {"resting passes, late by up to 0.9 s",
       {1002000, 1003000, 998000, 1040000, 960000, 1300000, 700000, 1001000, 1700000, 300000, 1900000, 100000, 1004000,
        1002000},
       0},
      {"a stall of 1.9 s", {1000000, 1900000, 1000000}, 0},
      {"a stall of 2 s", {1000000, 2000000, 1000000}, 1},
      {"a stall of 2.3 s", {1000000, 2300000, 1000000}, 1},
      {"a stall of 5 s", {1000000, 5000000, 1000000}, 1},
      {"two stalls of 2.5 s", {2500000, 1000000, 2500000, 1000000}, 2},
  };
  for (const stall_case &c : cases) {
    // Shifts the alarms against the passes, from 1 ms after a pass to 1 ms before the next one is
    // due, since the result must not depend on where they fall.
    for (int64_t first_alarm_us : {1000, 250000, 500000, 999000}) {
      // The fixture is not rebuilt between these runs, so the clock simply goes on. Each run has
      // its own log capture and begins with a fresh pass.
      EXPECT_EQ(lag_dumps_of(c.gaps_us, first_alarm_us), c.dumps) << c.name << ", first alarm " << first_alarm_us;
    }
  }
}

TEST_F(main_loop, per_second_work_runs_once_per_new_second) {
  new recording_socket("a");
  krel_main_loop_iteration();
  // Reaches 100.75 s, still second 100, so the next iteration has no per-second work.
  krel_test_clock_advance(500000);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("second_tick_hook"), 0u);

  krel_test_clock_advance(300000);  // second 101
  krel_main_loop_iteration();
  // Reaches 101.07 s, in the second that has already ticked.
  krel_test_clock_advance(20000);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("second_tick_hook"), 1u);
  EXPECT_EQ(count_of("tick_second a"), 1u);
  EXPECT_EQ(krel_last_second, 101);
  EXPECT_EQ(reports.count_containing("time skip"), 0u);
}

struct skip_case {
  // Applied to the wall clock, so the jump may also go backwards.
  int64_t wall_step_useconds;
  const char *report;
  // The second the loop must hold afterwards: 100 + 4 gives 104, and 100 - 10 gives 90.
  int64_t last_second;
};

class time_skip : public main_loop, public testing::WithParamInterface<skip_case> {};

// A jump gives a single tick, not one for each second skipped, and krel_last_second takes the new
// second directly. If it only moved by one, the following iterations would go on ticking and
// reporting.
TEST_P(time_skip, ticks_once_reports_and_realigns) {
  krel_test_clock_step_wall(GetParam().wall_step_useconds);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("second_tick_hook"), 1u);
  EXPECT_EQ(krel_last_second, GetParam().last_second);
  ASSERT_EQ(reports.count_text(GetParam().report), 1u);
  for (const recorded_report &report : reports.reports()) {
    // Other reports may have been recorded as well; only the time skip is held to this level and
    // facility.
    if (report.text != GetParam().report) continue;
    EXPECT_EQ(report.level, krel_log_info);
    EXPECT_EQ(report.facility, krel_fac_server_main);
  }

  // The next iteration in the same second does no more per-second work.
  krel_test_clock_advance(10000);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("second_tick_hook"), 1u);
  EXPECT_EQ(reports.count_containing("time skip"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    clock_jumps, time_skip,
    testing::Values(skip_case{4 * one_second, "Server main loop lag detect - time skip of 4 seconds.", 104},
                    skip_case{-10 * one_second, "Server main loop lag detect - time skip of -10 seconds.", 90}));

// The seconds go from 100 to 101 and then to 103, so only the second step differs by more than
// one. The two ticks for three elapsed seconds show that skipped seconds are not made up.
TEST_F(main_loop, two_second_step_is_a_skip_but_one_second_is_not) {
  krel_test_clock_advance(one_second);
  krel_main_loop_iteration();
  EXPECT_EQ(reports.count_containing("time skip"), 0u);
  krel_test_clock_advance(2 * one_second);
  krel_main_loop_iteration();
  EXPECT_EQ(reports.count_text("Server main loop lag detect - time skip of 2 seconds."), 1u);
  EXPECT_EQ(count_of("second_tick_hook"), 2u);
}

TEST_F(main_loop, stalls_beyond_one_second_reach_the_stall_report) {
  krel_test_clock_advance(one_second);
  krel_main_loop_iteration();
  EXPECT_TRUE(hooks.stalls.empty());
  krel_test_clock_advance(1500000);
  krel_main_loop_iteration();
  // The stall arrives in seconds, and 1.5 is exact in binary, so comparing doubles for equality
  // works here.
  ASSERT_EQ(hooks.stalls, std::vector<double>{1.5});
  // The recorder's calls and sections run in parallel, so the index of a call also finds the
  // section it was made in.
  EXPECT_EQ(hooks.sections[std::find(hooks.calls.begin(), hooks.calls.end(), "stall_report") - hooks.calls.begin()],
            "main loop get time");
  double minimum, maximum, mean, excess;
  krel_loop_stats_read_and_reset(&minimum, &maximum, &mean, &excess);
  EXPECT_EQ(maximum, 1.5);
  // The excess is the part beyond one second: 1.5 - 1.0 gives 0.5.
  EXPECT_EQ(excess, 0.5);
  // This second set is reset on its own. It still holds the earlier interval of 1.0 as its
  // minimum, although the first set has just been read and cleared.
  krel_loop_stats2_read_and_reset(&minimum, &maximum, &mean, &excess);
  EXPECT_EQ(minimum, 1.0);
  EXPECT_EQ(excess, 0.5);
}

TEST_F(main_loop, a_socket_closes_when_its_close_time_comes) {
  recording_socket *socket = new recording_socket("late");
  // The close time is counted in monotonic seconds, so a wall clock jump does not bring it nearer.
  // After one second it is not yet due, and after two it is.
  socket->close_time = krel_loop_monotonic_seconds + 2;
  krel_test_clock_advance(one_second);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("destroyed late"), 0u);
  // A socket waiting for its close is not read.
  socket->make_readable();
  krel_test_clock_advance(one_second);
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("read_fd late"), 0u);
  ASSERT_EQ(count_of("destroyed late"), 1u);
  EXPECT_EQ(krel_socket_list, nullptr);
}

TEST_F(main_loop, a_referenced_socket_is_destroyed_once_released) {
  recording_socket *socket = new recording_socket("held");
  // Stands for some other holder of the socket, which must keep it from being freed.
  socket->reference_count = 1;
  socket->close_time = krel_loop_monotonic_seconds;
  krel_main_loop_iteration();
  // The due socket has left the socket list but is not destroyed, because it is still referenced.
  EXPECT_EQ(krel_socket_list, nullptr);
  EXPECT_EQ(count_of("destroyed held"), 0u);

  // Letting go only allows the destruction; the next iteration carries it out.
  socket->decrement_reference_count();
  // Both lists are cleared together, or the index taken from calls further down would no longer
  // fit sections.
  hooks.calls.clear();
  hooks.sections.clear();
  krel_main_loop_iteration();
  auto destroyed = std::find(hooks.calls.begin(), hooks.calls.end(), "destroyed held");
  ASSERT_NE(destroyed, hooks.calls.end());
  EXPECT_EQ(hooks.sections[destroyed - hooks.calls.begin()], "write sockets");
  EXPECT_EQ(hooks.calls.back(), "stall_select_hook");
  EXPECT_EQ(krel_socket_destruct_chain, nullptr);
}

// A socket whose read step closes it and runs the loop again, as a GUI toolkit's
// yield or modal dialog inside a callback would. A nested iteration would destroy
// the socket under the step that is reading it.
class reentering_socket : public recording_socket {
 public:
  explicit reentering_socket(const char *name) : recording_socket(name) {}
  void read_fd() override {
    recording_socket::read_fd();
    // Noted from inside the step, because the flag is back to 0 by the time the outer iteration
    // returns to the test.
    inside = krel_main_loop_in_iteration();
    // The close is due at once, so a nested iteration that did run would destroy this object while
    // its own method is still executing.
    close_time = krel_loop_monotonic_seconds;
    for (int i = 0; i < 3; i++) krel_main_loop_iteration();
  }
  int inside = 0;
};

const char nested_report[] = "Error in krel_main_loop_iteration(), called while an iteration runs; refused.";

TEST_F(main_loop, an_iteration_started_inside_another_returns_at_once_and_is_reported_once) {
  // A copy of the recorder's table with one hook replaced, so the shared table stays as it is. It
  // is static because the loop is handed its address.
  static krel_main_hooks nesting = hook_recorder::table;
  nesting.after_input_hook = [] {
    hook_recorder::note("after_input_hook");
    krel_main_loop_iteration();
  };
  krel_set_main_hooks(&nesting);
  new recording_socket("older");
  reentering_socket *socket = new reentering_socket("nesting");
  socket->make_readable();
  EXPECT_EQ(krel_main_loop_in_iteration(), 0);

  krel_main_loop_iteration();
  EXPECT_EQ(socket->inside, 1);
  EXPECT_EQ(krel_main_loop_in_iteration(), 0);
  // The newer socket comes before the older one in each step. Only "nesting" was made readable, so
  // "older" has no read_fd entry, yet its input is still processed.
  std::vector<std::string> expected = {"loop_start_hook",     "read_fd nesting",  "process_input nesting",
                                       "process_input older", "after_input_hook", "write_fd nesting",
                                       "write_fd older",      "stall_select_hook"};
  EXPECT_EQ(hooks.calls, expected);

  // The socket's close comes in the next iteration, as for any close.
  hooks.calls.clear();
  krel_main_loop_iteration();
  EXPECT_EQ(count_of("destroyed nesting"), 1u);
  EXPECT_EQ(count_of("loop_start_hook"), 1u);
  EXPECT_EQ(count_of("after_input_hook"), 1u);
  // One socket is left in the list, the older one.
  EXPECT_EQ(krel_socket_list->next, nullptr);
  // Puts the plain table back, or later tests would start a nested iteration from their input
  // hook.
  krel_set_main_hooks(&hook_recorder::table);

  // Five nested calls were refused: three from the socket's read and one from the input hook in
  // the first iteration, and one from the hook in the second. They share one report.
  EXPECT_EQ(reports.count_text(nested_report), 1u);
  for (const recorded_report &report : reports.reports()) {
    if (report.text != nested_report) continue;
    EXPECT_EQ(report.level, krel_log_sanity);
    EXPECT_EQ(report.facility, krel_fac_server_main);
  }
}

TEST_F(main_loop, shutdown_answers_the_hook) {
  hooks.shutdown_result = 9;
  EXPECT_EQ(krel_main_shutdown(), 9);
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"shutdown_hook"});
}

// Boots in a child, which then reports what the boot left behind.
TEST(main_boot, boots_in_order_and_arms_the_watchdog) {
  // Each check leaves with its own exit status, so a failure names the check that stopped the
  // child.
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    // Clears the mask first, so the bits read back below can only have come from the boot.
    umask(0);
    if (krel_main_boot(3, nullptr) != 1) _exit(1);
    if (hooks.calls != std::vector<std::string>{"pre_startup_hook", "startup_hook"}) _exit(2);
    if (hooks.sections != std::vector<std::string>{"server_main_pre_startup", "server_main_startup"}) _exit(3);
    if (hooks.startup_argument_counts != std::vector<int>{3}) _exit(4);
    // The mask can be read only by setting a new one. With 037, a file created with mode 0666 ends
    // up as 0640.
    mode_t mask = umask(0);
    if (mask != 037) _exit(5);
    // alarm(0) cancels the pending alarm and returns the seconds it had left, so it both proves
    // that the watchdog was armed and keeps it from firing during the remaining checks.
    unsigned pending = alarm(0);
    if (pending < 1 || pending > 1) _exit(6);
    if (krel_main_running.load() != 1 || krel_last_second != krel_loop_seconds) _exit(7);
    struct sigaction action;
    sigaction(SIGPIPE, nullptr, &action);
    // With SIGPIPE ignored, writing to a connection the peer has closed returns an error and does
    // not end the process.
    if (action.sa_handler != SIG_IGN) _exit(8);
    sigaction(SIGHUP, nullptr, &action);
    if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) _exit(9);
    if (krel_get_boot_time_string()[0] == 0) _exit(10);
    krel_log_write("[booted]\n");
    // Ends the child through the handler the boot installed, so the code after this call is not
    // meant to be reached.
    raise(SIGTERM);
  });
  // The handler's exit status. The alarm check above uses the same number, so the signal line in
  // the log is what tells the two ends apart.
  EXPECT_EQ(outcome.exit_status, 6) << outcome.log;
  EXPECT_NE(outcome.log.find("krel_server_main.info Boot complete.  Entering main loop.\n"), std::string::npos)
      << outcome.log;
  EXPECT_NE(outcome.log.find("[booted]\n\nSignal 15 caught.  Exiting.\n"), std::string::npos) << outcome.log;
}

TEST(main_boot, failed_tls_start_up_fails_the_boot_before_any_handler) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    // A certificate file that does not exist makes the TLS start-up fail.
    krel_ssl_add_certificate_file("/nonexistent/vellmora-test-certificate.pem");
    struct sigaction segv_before, term_before, action;
    // Remembers the handlers in place before the boot, since the child may have inherited some
    // from the test process and a comparison with the default would then mislead.
    sigaction(SIGSEGV, nullptr, &segv_before);
    sigaction(SIGTERM, nullptr, &term_before);
    if (krel_main_boot(0, nullptr) != 0) _exit(1);
    // The boot stops between the two hooks: pre_startup_hook has run and startup_hook has not.
    if (hooks.calls != std::vector<std::string>{"pre_startup_hook"}) _exit(2);
    if (alarm(0) != 0) _exit(3);
    sigaction(SIGSEGV, nullptr, &action);
    if (action.sa_handler != segv_before.sa_handler) _exit(4);
    sigaction(SIGTERM, nullptr, &action);
    if (action.sa_handler != term_before.sa_handler) _exit(5);
    if (krel_main_running.load() != 0) _exit(6);
    // A retried boot must not be told that TLS is ready now.
    if (krel_main_boot(0, nullptr) != 0) _exit(7);
  });
  // The child's function ran to its end, so none of the numbered checks stopped it.
  EXPECT_EQ(outcome.exit_status, child_returned) << outcome.log;
  EXPECT_NE(outcome.log.find("krel_server_main.hardfail Boot failed, SSL startup is broken.\n"), std::string::npos)
      << outcome.log;
  EXPECT_EQ(outcome.log.find("Boot complete"), std::string::npos);
}

TEST(main_boot, stand_alone_main_returns_one_when_the_boot_fails) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_ssl_add_certificate_file("/nonexistent/vellmora-test-certificate.pem");
    if (krel_server_main(0, nullptr) != 1) _exit(1);
    // After a failed boot the loop must not start, and there is nothing for the shutdown hook to
    // shut down.
    for (const std::string &call : hooks.calls) {
      if (call == "loop_start_hook" || call == "shutdown_hook") _exit(2);
    }
  });
  EXPECT_EQ(outcome.exit_status, child_returned) << outcome.log;
}

void stop_after_three_iterations() {
  // Static, so the count lasts from one hook call to the next. It starts from zero in the child
  // that uses it.
  static int iterations = 0;
  if (++iterations == 3) krel_stop_main_loop();
}

TEST(main_boot, stand_alone_main_iterates_until_stopped) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    hooks.shutdown_result = 42;
    // Static because the loop is handed its address. Replacing loop_start_hook counts iterations
    // from within the loop, which the test cannot do once krel_server_main() has taken control.
    static krel_main_hooks stopping = hook_recorder::table;
    stopping.loop_start_hook = stop_after_three_iterations;
    krel_set_main_hooks(&stopping);
    int result = krel_server_main(0, nullptr);
    // Cancels the watchdog alarm the boot armed, so it cannot go off while the child is leaving.
    alarm(0);
    _exit(result);
  });
  // The shutdown hook's 42 has travelled through krel_server_main() into the exit status, so the
  // loop both stopped and ran its shutdown.
  EXPECT_EQ(outcome.exit_status, 42) << outcome.log;
}

}  // namespace
