#pragma once
// Named slots for child processes that a server forks (32 at most at a time). A
// SIGCHLD handler collects finished children into their slots, and the main loop's
// reaper reports them and frees the slots. The client starts no child this way, so
// its reaper always finds nothing.

#include <atomic>
#include <cstdint>

constexpr int krel_process_slot_limit = 32;
constexpr int krel_process_name_size = 64;

struct krel_process_slot {
  // Written by the SIGCHLD handler, hence atomic.
  std::atomic<int32_t> pid{0};
  // -1 while the child runs (or the slot is free).
  std::atomic<int32_t> exit_code{-1};
  std::atomic<int32_t> terminating_signal{0};
  // Empty while the slot is free.
  char name[krel_process_name_size] = {};
};

// Set by the SIGCHLD handler when it collected a child; cleared by the reaper.
extern std::atomic<int32_t> krel_children_finished;

// Forks under a slot named name ("(unknown)" for null) -> 1 in the parent, 0 in the
// child, -1 (reported) when the name is in use, no slot is free or fork fails.
int start_forked_process(const char *name);
// 1 when a slot carries name ("(unknown)" for null).
int krel_process_name_in_use(const char *name);
// The slot at index 0-31 when it is in use, else null.
krel_process_slot *krel_process_slot_get(int index);
int krel_process_slot_count();
// Main-loop step: reports every collected child and frees its slot.
void krel_reap_children();
// SIGCHLD handler, installed by start_forked_process (children that stop or continue
// do not wake it). Collects every finished child into its slot. It writes a line to
// the log only when waitpid fails, when a slot's child was collected by someone else,
// or for a child without a slot; finding nothing left after an earlier collection
// (merged signals) is normal and silent.
void child_handler(int signal_number);
