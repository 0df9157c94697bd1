/*
 * Defines the shared flag, initially zero, and requires lock-free atomic integers.
 */
#include "runtime/system_call_flag.h"

static_assert(std::atomic<int>::is_always_lock_free, "the SIGCHLD handler reads this flag");

std::atomic<int> krel_system_call_active{0};
