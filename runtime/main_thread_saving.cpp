/*
 * Process-wide atomics hold the main thread's save marks: building and destroying a mark moves
 * them, and the two readers load them without a lock.
 */
#include "runtime/main_thread_saving.h"

#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> under_way{0};
std::atomic<int64_t> changes{0};

static_assert(std::atomic<int>::is_always_lock_free, "the watchdog's alarm reads the marks");
static_assert(std::atomic<int64_t>::is_always_lock_free, "the watchdog's alarm reads the count of changes");

bool on_main_thread() {
  // On Linux only the main thread's id equals the process id.
  return gettid() == getpid();
}

}  // namespace

krel_main_thread_saving::krel_main_thread_saving() : counted(on_main_thread()) {
  if (!counted) return;
  under_way.fetch_add(1);
  changes.fetch_add(1);
}

krel_main_thread_saving::~krel_main_thread_saving() {
  // Repeats the constructor's answer, so each decrement matches an increment.
  if (!counted) return;
  under_way.fetch_sub(1);
  changes.fetch_add(1);
}

int krel_main_thread_saves_under_way() {
  return under_way.load();
}

int64_t krel_main_thread_saving_changes() {
  return changes.load();
}
