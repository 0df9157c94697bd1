#pragma once
// Counts the threads that krel_thread_create starts while it is in scope and lets a
// test wait until every one of them has ended: the program's threads are detached
// and cannot be joined, so each thread's entry is wrapped to signal its end after its
// function (and the start record's release) is done. It can also refuse to start
// threads, as a system out of threads would. The previous thread-creation call comes
// back when it ends, after every counted thread has ended. One at a time.

#include <pthread.h>

#include <condition_variable>
#include <mutex>

class counted_threads {
 public:
  counted_threads();
  ~counted_threads();
  counted_threads(const counted_threads &) = delete;
  counted_threads &operator=(const counted_threads &) = delete;

  // Threads started so far, and attempts refused while refusing.
  int started() const;
  int refused() const;
  // While set, every start fails as pthread_create does without resources (EAGAIN).
  void refuse_starts(bool refuse);
  // Waits until every started thread has ended.
  void wait_all_ended();

 private:
  static int create(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *), void *argument);
  static void *run_counted(void *wrapped);
  void thread_ended();

  mutable std::mutex lock;
  std::condition_variable all_ended;
  int started_count = 0;
  int ended_count = 0;
  int refused_count = 0;
  bool refusing = false;
  int (*previous_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
};
