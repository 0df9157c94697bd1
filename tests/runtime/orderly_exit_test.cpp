// The signals that ask for the program's end while the host carries such an end out on
// its loop: the handler notes the request and wakes the loop; further end signals join
// it under the repeat rule; a loop that makes no progress with the end (no save under
// way) is ended by the bound the old way (dump, status 6), and the cut saves leave no
// temporary. The fault signals keep their immediate dumps. Each case runs in a child of
// its own with the boot's handlers and the recording hooks installed.

#include "runtime/orderly_exit.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/logfile.h"
#include "runtime/main_thread_saving.h"
#include "runtime/signal_handlers.h"
#include "runtime/test_clock.h"
#include "runtime/watchdog.h"
#include "runtime/whole_file_save.h"
#include "support/child_process.h"
#include "support/hook_recorder.h"
#include "support/log_order.h"
#include "support/scratch_directory.h"

namespace {

// A child's boot as the client's: the orderly end on, the handlers, the watchdog's alarm.
void boot_with_the_orderly_end() {
  krel_orderly_exit_enable();
  krel_install_signal_handlers();
  krel_watchdog_start();
}

std::string headline(int signal_number) {
  return "\nSignal " + std::to_string(signal_number) + " caught.  Exiting.\n";
}

bool wake_fd_readable() {
  pollfd wake = {krel_orderly_exit_wake_fd(), POLLIN, 0};
  return poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN);
}

// What the child reports back through its exit status.
enum noted_outcome { noted = 0, not_requested = 1, loop_not_woken = 2, wake_not_drained = 3, request_lost = 4 };

// The child's side: the signal raised with the orderly end on -> how the request stands.
int raise_and_check(int signal_number) {
  raise(signal_number);
  krel_log_write("[handler returned]\n");
  if (krel_orderly_exit_requested() != signal_number) return not_requested;
  if (!wake_fd_readable()) return loop_not_woken;
  krel_orderly_exit_drain();
  if (wake_fd_readable()) return wake_not_drained;
  if (krel_orderly_exit_requested() != signal_number) return request_lost;
  return noted;
}

struct signal_case {
  const char *name;
  int signal_number;
  // Left to the host's loop; else the old end at once.
  bool left_to_the_loop;
};

const signal_case signal_cases[] = {
    {"terminate", SIGTERM, true}, {"hangup", SIGHUP, true},  {"interrupt", SIGINT, true},
    {"quit", SIGQUIT, true},      {"abort", SIGABRT, false}, {"bus_error", SIGBUS, false},
};

class orderly_exit_signal : public testing::TestWithParam<signal_case> {};

TEST_P(orderly_exit_signal, is_left_to_the_loop_or_ends_at_once) {
  static int signal_number;
  signal_number = GetParam().signal_number;
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    if (!krel_orderly_exit_enable()) _exit(50);
    krel_install_signal_handlers();
    _exit(raise_and_check(signal_number));
  });
  if (GetParam().left_to_the_loop) {
    EXPECT_EQ(outcome.exit_status, noted) << outcome.log;
    expect_in_order(outcome.log, {headline(signal_number), "[handler returned]\n"});
    // No dump on an orderly end: a player reads one as a crash.
    EXPECT_EQ(outcome.log.find("[crash_dump_hook]"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.find("[signal_hook"), std::string::npos) << outcome.log;
  } else {
    EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
    expect_in_order(outcome.log, {headline(signal_number), "[crash_dump_hook]\n", "\nShutting down.\n\n",
                                  "[signal_hook " + std::to_string(signal_number) + "]\n"});
    EXPECT_EQ(outcome.log.find("[handler returned]"), std::string::npos) << outcome.log;
  }
}

INSTANTIATE_TEST_SUITE_P(signals, orderly_exit_signal, testing::ValuesIn(signal_cases),
                         [](const testing::TestParamInfo<signal_case> &info) { return info.param.name; });

// A loop that never ends the process: its passes stopped (stuck), or going on without
// anyone carrying the end out (the boot before the frame can act).
struct loop_case {
  const char *name;
  bool passes;
};

const loop_case loop_cases[] = {{"stuck_loop", false}, {"loop_that_does_not_act", true}};

class orderly_exit_bound : public testing::TestWithParam<loop_case> {};

TEST_P(orderly_exit_bound, ends_the_process_the_old_way) {
  static bool passes;
  passes = GetParam().passes;
  const auto started = std::chrono::steady_clock::now();
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGTERM);
    // Long past the bound the child gives up and returns: the end never came.
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 20) {
      if (passes) krel_watchdog_pass();
      usleep(20000);
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(
      outcome.log,
      {headline(SIGTERM), "\nThe exit on signal 15 did not finish within 3 seconds, strings are:\n",
       "[crash_dump_hook]\n", "Stack backtrace raw addresses:\n", "\nShutting down.\n\n", "[signal_hook 15]\n"});
  // The watchdog's alarm, about once a second, measures the bound.
  EXPECT_GE(seconds, krel_orderly_exit_bound_seconds);
  EXPECT_LT(seconds, krel_orderly_exit_bound_seconds + 2.0);
}

INSTANTIATE_TEST_SUITE_P(loops, orderly_exit_bound, testing::ValuesIn(loop_cases),
                         [](const testing::TestParamInfo<loop_case> &info) { return info.param.name; });

// One end, however many signals announce it: a second end signal joins the standing
// request (the child goes on), except a SIGINT or SIGQUIT past the request's first
// second, which ends the process at once the old way, as does a fault signal. The
// same whether the end is still to begin, was begun after the request, or was under
// way (a quit) before the first signal came. The time between the two runs on the test
// clock.
enum end_state { end_not_begun, end_begun_after_the_request, end_under_way_before };

struct repeat_case {
  const char *name;
  int first, second;
  int64_t after_us;
  bool ends_at_once;
};

const repeat_case repeat_cases[] = {
    // A service manager stopping the session; a closed terminal (its shell, then the kernel).
    {"terminate then hangup at once", SIGTERM, SIGHUP, 0, false},
    {"hangup twice at once", SIGHUP, SIGHUP, 0, false},
    {"terminate twice", SIGTERM, SIGTERM, 30000, false},
    {"interrupt then quit at once", SIGINT, SIGQUIT, 0, false},
    {"interrupt twice within the second", SIGINT, SIGINT, 900000, false},
    {"terminate then quit within the second", SIGTERM, SIGQUIT, 1000000, false},
    {"interrupt twice after the second", SIGINT, SIGINT, 1100000, true},
    {"hangup then quit after the second", SIGHUP, SIGQUIT, 1100000, true},
    {"terminate then interrupt a minute later", SIGTERM, SIGINT, 60000000, true},
    {"interrupt then hangup a minute later", SIGINT, SIGHUP, 60000000, false},
    {"quit then terminate a minute later", SIGQUIT, SIGTERM, 60000000, false},
    {"terminate then abort at once", SIGTERM, SIGABRT, 0, true},
};

TEST(orderly_exit_repeat, a_second_signal_joins_the_end_or_ends_it_at_once) {
  const end_state states[] = {end_not_begun, end_begun_after_the_request, end_under_way_before};
  for (const repeat_case &c : repeat_cases) {
    for (end_state state : states) {
      child_outcome outcome = run_in_child([&c, state] {
        hook_recorder hooks;
        krel_test_clock_install(1000LL * 1000000);
        krel_orderly_exit_enable();
        krel_install_signal_handlers();
        if (state == end_under_way_before) krel_orderly_exit_begin();
        raise(c.first);
        if (state == end_begun_after_the_request) krel_orderly_exit_begin();
        krel_log_write("[first noted]\n");
        krel_test_clock_advance(c.after_us);
        raise(c.second);
        krel_log_write("[second noted]\n");
        // The request is the first signal's.
        _exit(krel_orderly_exit_requested() == c.first ? 0 : 1);
      });
      const std::string where = std::string(c.name) + ", end state " + std::to_string(state);
      if (c.ends_at_once) {
        EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << where << "\n" << outcome.log;
        expect_in_order(outcome.log, {headline(c.first), "[first noted]\n", headline(c.second), "[crash_dump_hook]\n",
                                      "\nShutting down.\n\n", "[signal_hook " + std::to_string(c.second) + "]\n"});
        EXPECT_EQ(outcome.log.find("[second noted]"), std::string::npos) << where << "\n" << outcome.log;
      } else {
        EXPECT_EQ(outcome.exit_status, 0) << where << "\n" << outcome.log;
        expect_in_order(outcome.log, {headline(c.first), "[first noted]\n", headline(c.second), "[second noted]\n"});
        EXPECT_EQ(outcome.log.find("[crash_dump_hook]"), std::string::npos) << where << "\n" << outcome.log;
      }
    }
  }
}

// The bound on the test clock: the loop passes at the given times, the watchdog's alarm
// comes first at first_alarm_us and then whenever the last one asked, SIGTERM comes at
// request_at_us, and saves of the main thread (or of another thread) begin and commit at
// their times. The bound ends the process between ended_from_us and ended_by_us after
// the request, or never (ended_from_us -1) before until_us.
//
// A save is a whole file's, or only its mark (a run of saves marked as one, or a save
// whose first calls, before its temporary, the disk holds: the mark stands, and nothing
// is in the directory yet).
enum save_kind { whole_file, mark_only };

struct timed_save {
  int64_t begin_us, commit_us;
  bool other_thread;
  save_kind kind = whole_file;
};

constexpr int64_t never = INT64_MAX;

struct bound_case {
  const char *name;
  std::vector<int64_t> passes_at_us;
  int64_t first_alarm_us, request_at_us;
  std::vector<timed_save> saves;
  int64_t until_us;
  int64_t ended_from_us, ended_by_us;
};

std::vector<int64_t> passes_every(int64_t first_us, int64_t period_us, int64_t until_us) {
  std::vector<int64_t> passes;
  for (int64_t at = first_us; at <= until_us; at += period_us) passes.push_back(at);
  return passes;
}

std::string save_name(size_t index) {
  return "saved" + std::to_string(index) + ".cfg";
}

// The child's side: runs the stretch; each alarm writes its time first.
void run_bound_stretch(const bound_case &c, const std::string &directory) {
  hook_recorder hooks;
  krel_test_clock_install(1000LL * 1000000);
  krel_orderly_exit_enable();
  krel_install_signal_handlers();
  krel_watchdog_pass();
  std::vector<krel_whole_file_save *> saves(c.saves.size());
  for (size_t i = 0; i < saves.size(); i++) saves[i] = new krel_whole_file_save;
  std::vector<std::optional<krel_main_thread_saving>> marks(c.saves.size());
  struct action {
    int64_t at;
    int what;  // -1 a pass, -2 the request, 2 i a save's begin, 2 i + 1 its commit
  };
  std::vector<action> actions;
  for (int64_t at : c.passes_at_us) actions.push_back({at, -1});
  actions.push_back({c.request_at_us, -2});
  for (size_t i = 0; i < c.saves.size(); i++) {
    actions.push_back({c.saves[i].begin_us, (int)(2 * i)});
    if (c.saves[i].commit_us != never) actions.push_back({c.saves[i].commit_us, (int)(2 * i + 1)});
  }
  std::stable_sort(actions.begin(), actions.end(), [](const action &a, const action &b) { return a.at < b.at; });
  int64_t now = 0;
  int64_t alarm_due = c.first_alarm_us;
  size_t next = 0;
  for (;;) {
    const int64_t action_at = next < actions.size() ? actions[next].at : INT64_MAX;
    const int64_t at = std::min(alarm_due, action_at);
    if (at > c.until_us) return;
    krel_test_clock_advance(at - now);
    now = at;
    if (alarm_due <= action_at) {
      char line[64];
      snprintf(line, sizeof line, "[alarm at %lld]\n", (long long)at);
      krel_log_write(line);
      alarm_due = at + krel_watchdog_step();
      continue;
    }
    const int what = actions[next++].what;
    if (what == -1) {
      krel_watchdog_pass();
    } else if (what == -2) {
      raise(SIGTERM);
    } else {
      const size_t i = (size_t)what / 2;
      const std::string path = directory + "/" + save_name(i);
      krel_whole_file_save *save = saves[i];
      std::optional<krel_main_thread_saving> *mark = &marks[i];
      if (c.saves[i].kind == mark_only) {
        if (what % 2 == 1) {
          mark->reset();
        } else if (c.saves[i].other_thread) {
          std::thread([mark] { mark->emplace(); }).join();
        } else {
          mark->emplace();
        }
      } else if (what % 2 == 1) {
        save->commit();
      } else if (c.saves[i].other_thread) {
        std::thread([save, path] { fputs("new", save->begin(path.c_str())); }).join();
      } else {
        fputs("new", save->begin(path.c_str()));
      }
    }
  }
}

// The names in directory.
std::vector<std::string> names_in(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  return names;
}

TEST(orderly_exit_bound_on_the_test_clock, ends_an_end_without_progress_not_one_that_saves) {
  const int64_t s = 1000000;
  // A resting loop's passes once a second with the alarm 0.02 s before each: the alarm
  // asks for the next at the lag dump's two seconds as the stall nears it, so alarms
  // crowd there.
  const std::vector<int64_t> resting = passes_every(0, s, 10 * s);
  const std::vector<int64_t> active_until_request = passes_every(20000, 20000, s / 2);
  const bound_case cases[] = {
      {"a stuck loop", active_until_request, s, s / 2, {}, 20 * s, 3 * s, 4 * s},
      {"a loop that passes and does not act", passes_every(20000, 20000, 20 * s), s, s / 2, {}, 20 * s, 3 * s, 4 * s},
      {"a request in a stall nearing the lag dump", resting, 980000, 11970000, {}, 30 * s, 3 * s, 4 * s},
      {"two saves of 4 s on the main thread",
       active_until_request,
       s,
       s / 2,
       {{600000, 4600000, false}, {4600000, 8600000, false}},
       8700000,
       -1,
       -1},
      {"a save of 10 s, then a stuck loop",
       active_until_request,
       s,
       s / 2,
       {{600000, 10600000, false}},
       30 * s,
       13 * s,
       16 * s},
      {"a save that never ends", active_until_request, s, s / 2, {{600000, never, false}}, 90 * s, 60 * s, 61 * s},
      {"a save of another thread that never ends",
       active_until_request,
       s,
       s / 2,
       {{600000, never, true}},
       20 * s,
       3 * s,
       4 * s},
      // A save counts from its first call: the disk may hold the look-up of the file
      // or the create of its temporary as long as any later call.
      {"a save held 10 s before its temporary, then a stuck loop",
       active_until_request,
       s,
       s / 2,
       {{600000, 10600000, false, mark_only}},
       30 * s,
       13 * s,
       16 * s},
      {"a save held before its temporary for ever",
       active_until_request,
       s,
       s / 2,
       {{600000, never, false, mark_only}},
       90 * s,
       60 * s,
       61 * s},
      {"a run of saves of 10 s, one save of 1 s in it",
       active_until_request,
       s,
       s / 2,
       {{600000, 10600000, false, mark_only}, {2 * s, 3 * s, false}},
       10700000,
       -1,
       -1},
      {"a save of another thread held before its temporary for ever",
       active_until_request,
       s,
       s / 2,
       {{600000, never, true, mark_only}},
       20 * s,
       3 * s,
       4 * s},
  };
  for (const bound_case &c : cases) {
    scratch_directory scratch;
    for (size_t i = 0; i < c.saves.size(); i++) scratch.write_file(save_name(i), "old");
    const std::string directory = scratch.path();
    const child_outcome outcome = run_in_child([&c, &directory] { run_bound_stretch(c, directory); });
    const size_t ended = outcome.log.find("\nThe exit on signal 15 did not finish within ");
    if (c.ended_from_us < 0) {
      EXPECT_EQ(outcome.exit_status, child_returned) << c.name << "\n" << outcome.log;
      EXPECT_EQ(ended, std::string::npos) << c.name << "\n" << outcome.log;
      for (size_t i = 0; i < c.saves.size(); i++) {
        if (c.saves[i].kind == whole_file) {
          EXPECT_EQ(scratch.read_file(save_name(i)), "new") << c.name;
        }
      }
      continue;
    }
    EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << c.name << "\n" << outcome.log;
    ASSERT_NE(ended, std::string::npos) << c.name << "\n" << outcome.log;
    expect_in_order(outcome.log.substr(ended), {"[crash_dump_hook]\n", "\nShutting down.\n\n", "[signal_hook 15]\n"});
    const size_t alarm = outcome.log.rfind("[alarm at ", ended);
    ASSERT_NE(alarm, std::string::npos) << c.name;
    const int64_t ended_after = std::stoll(outcome.log.substr(alarm + 10)) - c.request_at_us;
    EXPECT_GE(ended_after, c.ended_from_us) << c.name;
    EXPECT_LE(ended_after, c.ended_by_us) << c.name;
    // The saves it cut keep their old files, and leave nothing beside them.
    for (size_t i = 0; i < c.saves.size(); i++) {
      if (c.saves[i].kind == whole_file && c.saves[i].commit_us > c.request_at_us + ended_after) {
        EXPECT_EQ(scratch.read_file(save_name(i)), "old") << c.name;
      }
    }
    for (const std::string &name : names_in(directory)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.name;
  }
}

// Sleeps for the time on the system's monotonic clock, through the alarms that
// interrupt it.
void sleep_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) usleep(10000);
}

// Real alarms, a real disk: an end whose saves each take seconds (a slow disk under a
// logout's writes) is given the time and saves both files.
TEST(orderly_exit, an_end_whose_saves_take_seconds_each_saves_both_files) {
  scratch_directory scratch;
  static std::string first, second;
  first = scratch.write_file("first.cfg", "old");
  second = scratch.write_file("second.cfg", "old");
  const auto started = std::chrono::steady_clock::now();
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGTERM);
    for (const std::string *path : {&first, &second}) {
      krel_whole_file_save save;
      fputs("new", save.begin(path->c_str()));
      sleep_for(std::chrono::milliseconds(4000));
      if (!save.commit()) _exit(1);
    }
    krel_log_write("[saved]\n");
    _exit(0);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(outcome.exit_status, 0) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGTERM), "[saved]\n"});
  EXPECT_EQ(outcome.log.find("did not finish"), std::string::npos) << outcome.log;
  EXPECT_EQ(scratch.read_file("first.cfg"), "new");
  EXPECT_EQ(scratch.read_file("second.cfg"), "new");
  EXPECT_GE(seconds, 8.0);
}

// A player's second Ctrl+C at a program whose end does not come (here a save that hangs)
// ends it at once, and the cut save leaves the old file and no temporary.
TEST(orderly_exit, a_second_interrupt_after_the_first_second_ends_at_once_and_leaves_no_temporary) {
  scratch_directory scratch;
  static std::string target;
  target = scratch.write_file("settings.cfg", "old");
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGINT);
    krel_whole_file_save save;
    fputs("new", save.begin(target.c_str()));
    sleep_for(std::chrono::milliseconds(1300));
    raise(SIGINT);
    krel_log_write("[second noted]\n");
    _exit(0);
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGINT), headline(SIGINT), "[crash_dump_hook]\n", "\nShutting down.\n\n",
                                "[signal_hook 2]\n"});
  EXPECT_EQ(outcome.log.find("[second noted]"), std::string::npos) << outcome.log;
  // Not the bound's end: the second signal's own.
  EXPECT_EQ(outcome.log.find("did not finish"), std::string::npos) << outcome.log;
  EXPECT_EQ(scratch.read_file("settings.cfg"), "old");
  for (const std::string &name : names_in(scratch.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A process stopped after the request (SIGSTOP, a debugger) for longer than the bound is
// not taken for a stuck one when it goes on: the bound counts the seconds it ran.
TEST(orderly_exit, a_stop_after_the_request_does_not_count_toward_the_bound) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    boot_with_the_orderly_end();
    raise(SIGTERM);
    // Someone else continues this process, well past the bound.
    const pid_t stopped = getpid();
    if (fork() == 0) {
      sleep(krel_orderly_exit_bound_seconds + 2);
      kill(stopped, SIGCONT);
      _exit(0);
    }
    raise(SIGSTOP);
    // The loop goes on and carries the end out within the bound.
    for (int waited_ms = 0; waited_ms < 500; waited_ms += 20) {
      krel_watchdog_pass();
      usleep(20000);
    }
    krel_log_write("[ended by the loop]\n");
    _exit(0);
  });
  EXPECT_EQ(outcome.exit_status, 0) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGTERM), "[ended by the loop]\n"});
  EXPECT_EQ(outcome.log.find("did not finish"), std::string::npos) << outcome.log;
}

// A program that does not carry the end out (the test server, the tools) keeps the
// immediate end.
TEST(orderly_exit, off_the_signals_end_the_process_at_once) {
  child_outcome outcome = run_in_child([] {
    hook_recorder hooks;
    krel_install_signal_handlers();
    raise(SIGTERM);
    krel_log_write("[handler returned]\n");
  });
  EXPECT_EQ(outcome.exit_status, krel_exit_status_signal) << outcome.log;
  expect_in_order(outcome.log, {headline(SIGTERM), "[crash_dump_hook]\n", "[signal_hook 15]\n"});
  EXPECT_EQ(outcome.log.find("[handler returned]"), std::string::npos) << outcome.log;
  EXPECT_EQ(krel_orderly_exit_wake_fd(), -1);
}

}  // namespace
