#pragma once
// Driving the main loop in tests that talk to a real peer over loopback: the test clock
// started, iterations until a condition holds, and one second of the test clock.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "net/main_loop.h"
#include "runtime/loop_clock.h"
#include "runtime/test_clock.h"

// The test clock installed at useconds and the loop's time taken from it, as at the
// start of a run (no second has passed yet).
inline void start_test_clock(int64_t useconds) {
  krel_test_clock_install(useconds);
  krel_update_time();
  krel_last_second = krel_loop_seconds;
}

// Main-loop iterations until done() holds, waiting a little for the other end in
// between (at most limit of real time, which only a broken end reaches) -> done().
inline bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    krel_main_loop_iteration();
    if (!done()) poll(nullptr, 0, 1);
  }
  return true;
}

// One second on the test clock, then iterations until the network is quiet.
inline void one_second() {
  krel_test_clock_advance(1000000);
  for (int i = 0; i < 20; i++) {
    krel_main_loop_iteration();
    poll(nullptr, 0, 1);
  }
}
