#include "runtime/temporary_files.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A slot's life: free, then filled by the thread that notes a name, then noted; forgotten
// back to free by that thread, or taken for good by the fatal end, which then removes
// the file. The fatal end reads the name only of a noted slot that it has taken, so
// never a name half written or a slot that a save is reusing.
enum slot_state : int { slot_free = 0, slot_filling = 1, slot_noted = 2, slot_removed = 3 };

struct slot {
  std::atomic<int> state{slot_free};
  // A save of the main thread.
  bool main_thread = false;
  char path[PATH_MAX] = {};
};

slot slots[krel_temporary_file_slots];
std::atomic<int> main_thread_open{0};
std::atomic<int64_t> main_thread_changes{0};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler takes the slots");
static_assert(std::atomic<int64_t>::is_always_lock_free, "a signal handler reads the count of changes");

bool on_main_thread() {
  return gettid() == getpid();
}

}  // namespace

int krel_temporary_file_note(const char *path, bool a_save) {
  if (!path) return -1;
  const size_t length = strlen(path);
  if (length == 0 || length >= PATH_MAX) return -1;
  for (int i = 0; i < krel_temporary_file_slots; i++) {
    int expected = slot_free;
    if (!slots[i].state.compare_exchange_strong(expected, slot_filling)) continue;
    memcpy(slots[i].path, path, length + 1);
    slots[i].main_thread = a_save && on_main_thread();
    if (slots[i].main_thread) {
      main_thread_open.fetch_add(1);
      main_thread_changes.fetch_add(1);
    }
    slots[i].state.store(slot_noted);
    return i;
  }
  return -1;
}

void krel_temporary_file_forget(int slot_number) {
  if (slot_number < 0 || slot_number >= krel_temporary_file_slots) return;
  slot &s = slots[slot_number];
  const bool main_thread = s.main_thread;
  int expected = slot_noted;
  if (!s.state.compare_exchange_strong(expected, slot_free)) return;
  if (main_thread) {
    main_thread_open.fetch_sub(1);
    main_thread_changes.fetch_add(1);
  }
}

void krel_temporary_files_remove_in_signal() {
  const int saved_errno = errno;
  for (slot &s : slots) {
    int expected = slot_noted;
    if (s.state.compare_exchange_strong(expected, slot_removed)) unlink(s.path);
  }
  errno = saved_errno;
}

int krel_temporary_files_main_thread_open() {
  return main_thread_open.load();
}

int64_t krel_temporary_files_main_thread_changes() {
  return main_thread_changes.load();
}
