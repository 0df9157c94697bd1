#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/random.h"
#include "runtime/string_buffer.h"

namespace {

// Every draw from the global generator is one or more whole steps, whatever thread
// makes it: after the threads finish, the generator must stand exactly where the
// same number of steps in one thread would leave it. A lost or torn update shows
// as a different state.
TEST(random_threads, global_draws_from_many_threads_lose_no_step) {
  constexpr int threads = 4;
  constexpr int rounds = 5000;
  krel_random_reset();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([] {
      for (int i = 0; i < rounds; i++) {
        krel_random_raw();        // 1 step
        krel_rnd(10001);          // 2 steps
        krel_random_uniform();    // 1 step
        krel_string_buffer text;  // 3 steps
        text.append_random_base32(3);
      }
    });
  }
  for (std::thread &worker : workers) worker.join();

  Random expected;
  for (int i = 0; i < threads * rounds * 7; i++) expected.step();
  std::lock_guard<std::mutex> guard(krel_global_random_lock);
  EXPECT_EQ(krel_global_random.index, expected.index);
  EXPECT_EQ(krel_global_random.carry, expected.carry);
  for (int i = 0; i < 8; i++) EXPECT_EQ(krel_global_random.state[i], expected.state[i]) << "word " << i;
}

}  // namespace
