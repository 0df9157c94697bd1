#pragma once
// A lock for critical sections of a few instructions (taking and giving pool objects).
// Taking it is one atomic exchange and releasing it a plain store, half the atomic
// work of a mutex on the path every pooled object takes. A waiter spins briefly, then
// yields the processor, so a holder that was preempted is not starved.

#include <sched.h>

#include <atomic>

class krel_spin_lock {
 public:
  constexpr krel_spin_lock() = default;
  krel_spin_lock(const krel_spin_lock &) = delete;
  krel_spin_lock &operator=(const krel_spin_lock &) = delete;

  void lock() {
    while (held.exchange(true, std::memory_order_acquire)) wait_until_free();
  }
  bool try_lock() { return !held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire); }
  void unlock() { held.store(false, std::memory_order_release); }

 private:
  void wait_until_free() {
    for (int spins = 0; held.load(std::memory_order_relaxed); spins++) {
      if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        sched_yield();
      }
    }
  }

  std::atomic<bool> held{false};
};
