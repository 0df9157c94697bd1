#include "runtime/huge_block_reserve.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "runtime/mapped_block.h"
#include "runtime/thread.h"

namespace {

enum class worker_state { not_started, running, failed };

// Constant-initialised and never destroyed: the worker may still wait on it while the
// process exits.
struct reserve_state {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  void *held[krel_huge_block_reserve_depth] = {};
  int count = 0;
  // How many blocks the worker keeps ready: the depth after a take, 0 after a release.
  int wanted = 0;
  // Blocks taken so far.
  uint64_t takes = 0;
  worker_state worker = worker_state::not_started;
};

constinit reserve_state reserve;

// A block whose pages are present and zero; null when the system refuses.
void *populated_block() {
  void *block = krel_map_block(krel_huge_page_size);
  // Kernels before 5.14 do not know the advice: the block then takes its pages on first
  // write, as any other.
  if (block) madvise(block, krel_huge_page_size, MADV_POPULATE_WRITE);
  return block;
}

// Gives the held blocks back; called with the mutex held, which it drops meanwhile.
void release_held() {
  void *released[krel_huge_block_reserve_depth];
  const int count = reserve.count;
  for (int i = 0; i < count; ++i) released[i] = reserve.held[i];
  reserve.count = 0;
  pthread_mutex_unlock(&reserve.mutex);
  for (int i = 0; i < count; ++i) krel_unmap_block(released[i], krel_huge_page_size);
  pthread_mutex_lock(&reserve.mutex);
}

// Waits for a take or a release; once the reserve is full and nobody has taken a block
// for krel_huge_block_reserve_idle_seconds, the burst is over and the blocks go back.
void wait_while_full() {
  if (reserve.count == 0) {
    pthread_cond_wait(&reserve.changed, &reserve.mutex);
    return;
  }
  const uint64_t takes = reserve.takes;
  // On the monotonic clock: a wall clock set back would hold the blocks for the step.
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += krel_huge_block_reserve_idle_seconds;
  while (reserve.takes == takes && reserve.count >= reserve.wanted && reserve.count > 0)
    if (pthread_cond_clockwait(&reserve.changed, &reserve.mutex, CLOCK_MONOTONIC, &until) == ETIMEDOUT) break;
  if (reserve.takes == takes && reserve.count > 0) {
    reserve.wanted = 0;
    release_held();
  }
}

void *fill_reserve(void *) {
  pthread_mutex_lock(&reserve.mutex);
  for (;;) {
    if (reserve.count >= reserve.wanted) {
      wait_while_full();
      continue;
    }
    pthread_mutex_unlock(&reserve.mutex);
    void *block = populated_block();
    pthread_mutex_lock(&reserve.mutex);
    if (!block) {
      // Out of memory: hold nothing until the next take asks again.
      reserve.wanted = 0;
    } else if (reserve.count < reserve.wanted) {
      reserve.held[reserve.count++] = block;
      block = nullptr;
    }
    if (block) {
      // Released while it was being filled.
      pthread_mutex_unlock(&reserve.mutex);
      krel_unmap_block(block, krel_huge_page_size);
      pthread_mutex_lock(&reserve.mutex);
    }
  }
  return nullptr;
}

}  // namespace

void *krel_take_huge_block() {
  pthread_mutex_lock(&reserve.mutex);
  if (reserve.worker == worker_state::not_started)
    reserve.worker =
        krel_thread_create("huge block reserve", fill_reserve, nullptr) ? worker_state::running : worker_state::failed;
  // With none ready the taker writes a fresh block in itself rather than wait for the
  // worker, which may not even have been scheduled yet on a busy machine.
  ++reserve.takes;
  void *block = reserve.count > 0 ? reserve.held[--reserve.count] : nullptr;
  if (reserve.worker == worker_state::running) {
    reserve.wanted = krel_huge_block_reserve_depth;
    pthread_cond_broadcast(&reserve.changed);
  }
  pthread_mutex_unlock(&reserve.mutex);
  return block ? block : krel_map_block(krel_huge_page_size);
}

void krel_release_huge_block_reserve() {
  pthread_mutex_lock(&reserve.mutex);
  reserve.wanted = 0;
  release_held();
  pthread_cond_broadcast(&reserve.changed);
  pthread_mutex_unlock(&reserve.mutex);
}

int krel_huge_block_reserve_held() {
  pthread_mutex_lock(&reserve.mutex);
  const int count = reserve.count;
  pthread_mutex_unlock(&reserve.mutex);
  return count;
}
