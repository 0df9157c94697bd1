#pragma once
// Threads of the program's own code (the updater, decoder and DNS threads) and the
// library's sleeps. Threads are detached: nobody joins them, and a thread ends when
// its function returns or the process exits. They start with the asynchronous
// signals (ALRM, HUP, INT, QUIT, TERM, CHLD) blocked, so that the watchdog and the
// shutdown signals always reach the main thread. Each has an alternate signal stack of
// its own, so that a fault, the overflow of its stack included, ends with its dump.

#include <pthread.h>
#include <cstdint>

typedef void *(*krel_thread_fn)(void *data);

// What the new thread runs; made by krel_thread_create, deleted by the thread once
// the function returns.
struct krel_thread_start_record {
  krel_thread_fn function;
  void *data;
};

// Starts function(data) on a new detached thread -> 1 started, 0 failed (reported).
// The name describes the thread to the caller's readers; it is not attached to the
// thread. The caller keeps data alive for as long as the thread uses it.
int krel_thread_create(const char *name, krel_thread_fn function, void *data);
// The new thread's entry: gives the thread an alternate signal stack of its own for
// the fault handlers (signal_stack.h), runs the record's function, deletes the record,
// releases the stack, returns null.
void *krel_thread_start(void *record);

// Sleep for the whole time asked, even when signals (the one-second watchdog alarm)
// interrupt it. Negative times do not sleep.
void krel_sleep_ms(int64_t milliseconds);
void krel_sleep_seconds(int64_t seconds);

// The thread-creation call, replaceable by tests to make creation fail; null
// restores pthread_create. Returns the previous one.
typedef int (*krel_pthread_create_fn)(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *),
                                      void *argument);
krel_pthread_create_fn krel_thread_set_create_source(krel_pthread_create_fn fn);

// Counting semaphore: unblock adds one and wakes a waiter; block waits for a count
// above 0 and takes one.
class krel_thread_blocker {
 public:
  krel_thread_blocker();
  // A blocker must end with its counter at 0; otherwise the end is reported and the
  // mutex and the condition are left alone.
  ~krel_thread_blocker();
  krel_thread_blocker(const krel_thread_blocker &) = delete;
  krel_thread_blocker &operator=(const krel_thread_blocker &) = delete;

  void unblock();
  void block();

  pthread_mutex_t mutex;
  pthread_cond_t condition;
  int32_t counter = 0;
};
