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
  char path[PATH_MAX] = {};
};

slot slots[krel_temporary_file_slots];

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler takes the slots");

}  // namespace

int krel_temporary_file_note(const char *path) {
  if (!path) return -1;
  const size_t length = strlen(path);
  if (length == 0 || length >= PATH_MAX) return -1;
  for (int i = 0; i < krel_temporary_file_slots; i++) {
    int expected = slot_free;
    if (!slots[i].state.compare_exchange_strong(expected, slot_filling)) continue;
    memcpy(slots[i].path, path, length + 1);
    slots[i].state.store(slot_noted);
    return i;
  }
  return -1;
}

void krel_temporary_file_forget(int slot_number) {
  if (slot_number < 0 || slot_number >= krel_temporary_file_slots) return;
  int expected = slot_noted;
  slots[slot_number].state.compare_exchange_strong(expected, slot_free);
}

void krel_temporary_files_remove_in_signal() {
  const int saved_errno = errno;
  for (slot &s : slots) {
    int expected = slot_noted;
    if (s.state.compare_exchange_strong(expected, slot_removed)) unlink(s.path);
  }
  errno = saved_errno;
}
