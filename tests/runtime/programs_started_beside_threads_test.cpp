// The tests start outside programs (openssl, Xvfb, nginx, the test server) from
// programs whose own threads keep running: the DNS cache's refreshes, the sound
// output, the log's writer. A child forked from such a program holds only the forking
// thread, and any lock another thread held at the fork stays locked in it for good: a
// child that allocates before it runs its program (the sanitizers' allocator has no
// fork handler) can hang there, and its parent with it, waiting for its output. The
// helpers make everything ready before the fork, so that the child allocates nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/installed_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/started_program.h"

namespace {

// Threads that allocate and free without a pause for as long as it lives.
class allocating_threads {
 public:
  allocating_threads() {
    for (int i = 0; i < 3; i++) {
      threads.emplace_back([this] {
        // Batches larger than a thread's cache of a size, so that the allocator's
        // shared free lists, and their locks, are in use all the time.
        while (!done.load(std::memory_order_relaxed)) {
          std::vector<std::string> words;
          words.reserve(4096);
          for (int word = 0; word < 4096; word++) words.emplace_back(16 + word % 48, 'x');
        }
      });
    }
  }
  ~allocating_threads() {
    done.store(true);
    for (std::thread &thread : threads) thread.join();
  }

 private:
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
};

TEST(programs_started_beside_threads, every_start_runs_its_program_while_other_threads_allocate) {
  allocating_threads busy;
  const auto began = std::chrono::steady_clock::now();
  int starts = 0;
  for (; starts < 400 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10); starts++) {
    const pid_t pid = start_with_streams({"true"}, {closed_stream, closed_stream, closed_stream});
    ASSERT_GT(pid, 0);
    int status = 0;
    if (!ended_within(pid, std::chrono::seconds(10), &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "start " << starts + 1 << ": the child hung before its program ran";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The same through the helper that collects the output.
    if (starts % 8 == 0) {
      ASSERT_EQ(run_program({"echo", "started"}).output, "started\n");
    }
  }
  std::cout << starts << " programs started beside the allocating threads.\n";
}

TEST(programs_started_beside_threads, a_program_that_cannot_run_says_why_in_the_child) {
  struct case_row {
    std::vector<std::string> argv;
    const char *said;
  };
  scratch_directory scratch;
  // Executable, but of no format the system runs.
  const std::string garbage = scratch.file("garbage");
  scratch.write_file("garbage", std::string(64, '\x01'));
  chmod(garbage.c_str(), 0755);
  const std::string refused = "cannot run " + garbage + ": " + strerrordesc_np(ENOEXEC);
  const case_row rows[] = {
      {{"vellmora-no-such-program"}, "vellmora-no-such-program is not installed (not on PATH "},
      {{"/proc/self/no-such-file"}, "/proc/self/no-such-file is not an executable file"},
      {{garbage}, refused.c_str()},
  };
  for (const case_row &row : rows) {
    const program_result result = run_program(row.argv);
    EXPECT_EQ(result.status, 127) << row.argv[0];
    EXPECT_EQ(result.output.rfind(row.said, 0), 0u) << result.output;
    EXPECT_EQ(result.output.back(), '\n') << result.output;
  }
}

}  // namespace
