/*
 * Checks thread creation, sleeping through signals and the counting thread blocker of the runtime.
 * The creation tests pass a record to a worker, which notes what it saw and then unblocks the
 * waiting test, so the record's fields are read only after block() has returned. Signal masks are
 * compared before, during and after a create, because a new thread inherits the mask its creator
 * has at that moment. Faults are provoked through a replaceable create function, and a recorder
 * declared at the start of a test collects the resulting reports.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "support/report_recorder.h"

namespace {

// A worker is expected to start with all of these blocked, so that such process signals are
// delivered to some other thread.
constexpr int async_signals[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD};

sigset_t current_mask() {
  sigset_t mask;
  // With a null new set the first argument is ignored and the mask is only read. It is the calling
  // thread's own mask, so the result depends on which thread asks.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool same_mask(const sigset_t &a, const sigset_t &b) {
  // Signal numbers start at 1. The sets are compared member by member because sigset_t has no
  // comparison operator and may hold bits that belong to no signal.
  for (int s = 1; s < NSIG; s++) {
    if (sigismember(&a, s) != sigismember(&b, s)) return false;
  }
  return true;
}

bool blocks_async_signals(const sigset_t &mask) {
  for (int s : async_signals) {
    if (sigismember(&mask, s) != 1) return false;
  }
  return true;
}

// Shared between a test and its worker. Only runs is atomic; seen_data and mask rely on the worker
// calling done.unblock() after writing them and the test calling done.block() before reading them.
struct run_record {
  std::atomic<int> runs{0};
  void *seen_data = nullptr;
  sigset_t mask;
  krel_thread_blocker done;
};

void *record_run(void *data) {
  run_record *r = static_cast<run_record *>(data);
  r->seen_data = data;
  r->mask = current_mask();
  r->runs.fetch_add(1);
  // Must stay the last use of the record: the waiting test may go on to read and destroy it after
  // this.
  r->done.unblock();
  return nullptr;
}

TEST(thread_create, runs_the_function_once_with_its_data_and_the_async_signals_blocked) {
  sigset_t before = current_mask();
  // The size is given at once because the records hold an atomic and cannot be moved, and the
  // workers keep pointers to them.
  std::vector<run_record> records(8);
  for (run_record &r : records) ASSERT_EQ(krel_thread_create("test worker", record_run, &r), 1);
  for (run_record &r : records) r.done.block();
  for (run_record &r : records) {
    EXPECT_EQ(r.runs.load(), 1);
    EXPECT_EQ(r.seen_data, &r);
    EXPECT_TRUE(blocks_async_signals(r.mask));
  }
  EXPECT_TRUE(same_mask(current_mask(), before)) << "the creating thread's mask is restored";
}

std::atomic<int> failing_create_calls{0};
sigset_t mask_during_create;

// Stands in for pthread_create and starts no thread. It runs on the creating thread, so the mask
// it saves is the one a real new thread would have inherited.
int failing_create(pthread_t *, const pthread_attr_t *attributes, void *(*)(void *), void *) {
  failing_create_calls.fetch_add(1);
  mask_during_create = current_mask();
  // Starts at a value that is no detach state, so a query that fails cannot pass the check below.
  int detach = -1;
  pthread_attr_getdetachstate(attributes, &detach);
  EXPECT_EQ(detach, PTHREAD_CREATE_DETACHED);
  // pthread functions return the error number itself instead of setting errno.
  return EAGAIN;
}

// The start record must be freed on this path; the leak checker of the sanitizer
// build catches it otherwise.
TEST(thread_create, a_failed_create_reports_and_restores_the_mask) {
  report_recorder reports;
  sigset_t before = current_mask();
  krel_pthread_create_fn previous = krel_thread_set_create_source(failing_create);
  run_record r;
  int started = krel_thread_create("doomed", record_run, &r);
  // Put back before the first assertion, since a failing ASSERT leaves the test early and later
  // tests would then still get the failing create.
  krel_thread_set_create_source(previous);

  EXPECT_EQ(started, 0);
  EXPECT_EQ(failing_create_calls.load(), 1);
  EXPECT_TRUE(blocks_async_signals(mask_during_create)) << "the new thread would inherit this mask";
  EXPECT_TRUE(same_mask(current_mask(), before));
  EXPECT_EQ(r.runs.load(), 0);
  ASSERT_EQ(reports.count(), 1u);
  recorded_report report = reports.reports()[0];
  EXPECT_EQ(report.text, "Error in krel_thread_create(), thread create failed?");
  EXPECT_EQ(report.level, krel_log_hardfail);
  EXPECT_EQ(report.facility, krel_fac_threads);
}

TEST(thread_create, a_null_function_is_refused) {
  report_recorder reports;
  EXPECT_EQ(krel_thread_create("nothing", nullptr, nullptr), 0);
  ASSERT_EQ(reports.count(), 1u);
  EXPECT_EQ(reports.reports()[0].level, krel_log_sanity);
  EXPECT_EQ(reports.reports()[0].facility, krel_fac_threads);
}

std::atomic<int> alarms_caught{0};
// Runs as a signal handler in the middle of a sleep, so it does nothing beyond one atomic
// increment.
void count_alarm(int) {
  alarms_caught.fetch_add(1);
}

// The watchdog alarm interrupts sleeps; both sleeps must still last the whole time
// asked. The bound is only from below: a loaded machine may sleep longer.
TEST(sleep, resumes_after_a_signal) {
  struct sigaction action;
  struct sigaction previous;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = count_alarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);

  struct sleeper_case {
    void (*sleep)();
    std::chrono::milliseconds asked;
  };
  // Lambdas without captures convert to the plain function pointer in sleeper_case.
  static const sleeper_case cases[] = {
      {[] { krel_sleep_ms(400); }, std::chrono::milliseconds(400)},
      {[] { krel_sleep_seconds(1); }, std::chrono::milliseconds(1000)},
  };
  for (const sleeper_case &c : cases) {
    alarms_caught.store(0);
    std::atomic<bool> asleep{false};
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
      asleep.store(true);
      auto start = std::chrono::steady_clock::now();
      c.sleep();
      slept = std::chrono::steady_clock::now() - start;
    });
    while (!asleep.load()) std::this_thread::yield();
    // The signals go out roughly 30, 60, 90, 120 and 150 ms after the sleeper starts, well inside
    // even the 400 ms sleep. The thread is joined only afterwards, so its handle stays valid for
    // pthread_kill.
    for (int i = 0; i < 5; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pthread_kill(sleeper.native_handle(), SIGALRM);
    }
    sleeper.join();
    // Not 5: a signal sent while the same one is still pending is merged with it.
    EXPECT_GE(alarms_caught.load(), 1);
    EXPECT_GE(slept, c.asked);
  }
  sigaction(SIGALRM, &previous, nullptr);
}

TEST(thread_blocker, counts_unblocks_ahead_of_blocks) {
  krel_thread_blocker blocker;
  // Two unblocks raise the counter to 2 and the two blocks take it back to 0 without waiting, so
  // an early unblock is not lost.
  blocker.unblock();
  blocker.unblock();
  blocker.block();
  blocker.block();
  EXPECT_EQ(blocker.counter, 0);

  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    blocker.block();
    passed.store(true);
  });
  // Gives the waiter time to reach block(). If it is slow to start, passed is still false, so load
  // cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed.load()) << "a third block waits for its unblock";
  blocker.unblock();
  waiter.join();
  EXPECT_TRUE(passed.load());
  EXPECT_EQ(blocker.counter, 0);
}

TEST(thread_blocker, every_unblock_releases_one_block_across_threads) {
  krel_thread_blocker blocker;
  constexpr int per_thread = 2000;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  // Three takers and three givers make 6000 blocks against 6000 unblocks. A lost wake-up would
  // leave a join hanging, and a miscount would show in the final counter.
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < per_thread; i++) {
        blocker.block();
        taken.fetch_add(1);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < per_thread; i++) blocker.unblock();
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(taken.load(), 3 * per_thread);
  EXPECT_EQ(blocker.counter, 0);
}

TEST(thread_blocker, ending_with_a_nonzero_counter_is_reported) {
  report_recorder reports;
  {
    // The inner scopes make the destructors run before the reports are counted. This blocker ends
    // at 0, the next one at 1.
    krel_thread_blocker quiet;
    quiet.unblock();
    quiet.block();
  }
  EXPECT_EQ(reports.count(), 0u);
  {
    krel_thread_blocker pending;
    pending.unblock();
  }
  ASSERT_EQ(reports.count(), 1u);
  recorded_report report = reports.reports()[0];
  EXPECT_EQ(report.text, "Error in ~krel_thread_blocker(), unblock counter was nonzero on destruct?");
  EXPECT_EQ(report.level, krel_log_softfail);
  EXPECT_EQ(report.facility, krel_fac_threads);
}

}  // namespace
