#include "runtime/thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>

#include "runtime/report.h"
#include "runtime/signal_stack.h"

namespace {

std::atomic<krel_pthread_create_fn> create_source{nullptr};

// Signals that belong to the main thread: the watchdog alarm, the shutdown signals
// and child reaping.
constexpr int async_signals[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD};

void report_thread_failure() {
  notify_hook("Error in krel_thread_create(), thread create failed?", krel_log_hardfail, krel_fac_threads);
}

// Creates the thread while the caller has the asynchronous signals blocked, so that
// the new thread inherits that mask from its first instruction; the caller's own
// mask is restored afterwards.
int create_detached(krel_thread_start_record *record) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  int created = 0;
  if (pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (int s : async_signals) sigaddset(&blocked, s);
    if (pthread_sigmask(SIG_BLOCK, &blocked, &previous) == 0) {
      krel_pthread_create_fn create = create_source.load();
      if (create == nullptr) create = pthread_create;
      pthread_t thread;
      created = create(&thread, &attributes, krel_thread_start, record) == 0;
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
  }
  pthread_attr_destroy(&attributes);
  return created;
}

// nanosleep returns early when a signal handler runs; go on with what is left.
void sleep_fully(timespec wanted) {
  timespec remaining;
  while (nanosleep(&wanted, &remaining) != 0) {
    if (errno != EINTR) return;
    wanted = remaining;
  }
}

}  // namespace

int krel_thread_create(const char *, krel_thread_fn function, void *data) {
  if (function == nullptr) {
    notify_hook("Error in krel_thread_create(), NULL function.", krel_log_sanity, krel_fac_threads);
    return 0;
  }
  krel_thread_start_record *record = new (std::nothrow) krel_thread_start_record{function, data};
  if (record == nullptr) {
    report_thread_failure();
    return 0;
  }
  if (!create_detached(record)) {
    delete record;
    report_thread_failure();
    return 0;
  }
  return 1;
}

void *krel_thread_start(void *record) {
  krel_thread_start_record *start = static_cast<krel_thread_start_record *>(record);
  // A fault of this thread (its stack's overflow included) reaches the fault handlers on
  // a stack of the thread's own; a thread without one still runs, as before.
  krel_signal_stack fault_stack;
  fault_stack.attach();
  start->function(start->data);
  delete start;
  return nullptr;
}

krel_pthread_create_fn krel_thread_set_create_source(krel_pthread_create_fn fn) {
  return create_source.exchange(fn);
}

void krel_sleep_ms(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  sleep_fully({static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000)});
}

void krel_sleep_seconds(int64_t seconds) {
  if (seconds <= 0) return;
  sleep_fully({static_cast<time_t>(seconds), 0});
}

krel_thread_blocker::krel_thread_blocker() {
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&condition, nullptr);
}

krel_thread_blocker::~krel_thread_blocker() {
  pthread_mutex_lock(&mutex);
  int32_t left = counter;
  pthread_mutex_unlock(&mutex);
  if (left != 0) {
    notify_hook("Error in ~krel_thread_blocker(), unblock counter was nonzero on destruct?", krel_log_softfail,
                krel_fac_threads);
    return;
  }
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

void krel_thread_blocker::unblock() {
  pthread_mutex_lock(&mutex);
  pthread_cond_signal(&condition);
  counter++;
  pthread_mutex_unlock(&mutex);
}

void krel_thread_blocker::block() {
  pthread_mutex_lock(&mutex);
  while (counter < 1) pthread_cond_wait(&condition, &mutex);
  counter--;
  pthread_mutex_unlock(&mutex);
}
