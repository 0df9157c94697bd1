/*
 * Puts a counting wrapper around thread creation. create() counts a start and passes the real
 * entry in a heap record to run_counted(), which runs it and reports the end; waiters sleep until
 * both counts match. One lock guards the counts and the refusing flag.
 */
#include "counted_threads.h"

#include <atomic>
#include <cerrno>
#include <new>

#include "runtime/thread.h"

namespace {

// The thread-creation call is a plain function, so it finds its counter here.
std::atomic<counted_threads *> current{nullptr};

struct counted_start {
  void *(*entry)(void *);
  void *argument;
  counted_threads *owner;
};

}  // namespace

counted_threads::counted_threads() {
  current.store(this);
  previous_create = krel_thread_set_create_source(&counted_threads::create);
}

counted_threads::~counted_threads() {
  // Must come first: running threads still hold a pointer to this object and use its lock when
  // they end.
  wait_all_ended();
  krel_thread_set_create_source(previous_create);
  current.store(nullptr);
}

int counted_threads::started() const {
  std::lock_guard<std::mutex> guard(lock);
  return started_count;
}

int counted_threads::refused() const {
  std::lock_guard<std::mutex> guard(lock);
  return refused_count;
}

void counted_threads::refuse_starts(bool refuse) {
  std::lock_guard<std::mutex> guard(lock);
  refusing = refuse;
}

void counted_threads::wait_all_ended() {
  std::unique_lock<std::mutex> guard(lock);
  all_ended.wait(guard, [this] { return ended_count == started_count; });
}

int counted_threads::create(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *),
                            void *argument) {
  counted_threads *owner = current.load();
  {
    std::lock_guard<std::mutex> guard(owner->lock);
    if (owner->refusing) {
      owner->refused_count++;
      return EAGAIN;
    }
    // Counted before the thread exists, so that it cannot end uncounted.
    owner->started_count++;
  }
  counted_start *start = new (std::nothrow) counted_start{entry, argument, owner};
  int result = start != nullptr ? pthread_create(thread, attributes, run_counted, start) : EAGAIN;
  if (result != 0) {
    delete start;
    std::lock_guard<std::mutex> guard(owner->lock);
    // Takes back the early count. With 3 started and 2 ended, a failed third start makes the
    // counts equal, so waiters have to be woken here too.
    owner->started_count--;
    owner->all_ended.notify_all();
  }
  return result;
}

void *counted_threads::run_counted(void *wrapped) {
  // Copied out so that the record is freed before the entry runs; the new thread owns it once
  // pthread_create succeeds.
  counted_start start = *static_cast<counted_start *>(wrapped);
  delete static_cast<counted_start *>(wrapped);
  start.entry(start.argument);
  start.owner->thread_ended();
  return nullptr;
}

void counted_threads::thread_ended() {
  std::lock_guard<std::mutex> guard(lock);
  ended_count++;
  // Notified under the lock, so a waiting destructor cannot go on to destroy the condition
  // variable during this call.
  all_ended.notify_all();
}
