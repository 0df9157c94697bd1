#include "runtime/lock_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/files.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

// Exit status of a python3 process that tries to take the lock without waiting: 0 when
// it got it, 1 when another process holds it.
int other_process_try_lock(const std::string &path) {
  const char script[] =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'a+')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
      "except OSError:\n"
      "    sys.exit(1)\n";
  return run_program({"python3", "-c", script, path}).status;
}

// A python3 process that holds the lock until its standard input closes.
class lock_holder {
 public:
  lock_holder(const scratch_directory &dir, const std::string &path) : ready(dir.file("ready")) {
    std::string command =
        "python3 -c \"import fcntl, sys\n"
        "f = open(sys.argv[1], 'a+')\n"
        "fcntl.lockf(f, fcntl.LOCK_EX)\n"
        "open(sys.argv[2], 'w').close()\n"
        "sys.stdin.read()\n"
        "\" '" +
        path + "' '" + ready + "'";
    pipe = popen(command.c_str(), "w");
  }
  // Waits (bounded) until the lock is taken.
  bool wait_until_held() {
    for (int i = 0; i < 1000 && pipe; i++) {
      if (krel_file_exists(ready.c_str())) return true;
      usleep(10000);
    }
    return false;
  }
  // Ends the process, which releases the lock.
  void release() {
    if (pipe) pclose(pipe);
    pipe = nullptr;
  }
  ~lock_holder() { release(); }

 private:
  std::string ready;
  FILE *pipe = nullptr;
};

TEST(lock_file, lock_held_by_another_process_is_seen_and_released) {
  scratch_directory dir;
  std::string path = dir.file("update.lock");
  lock_holder holder(dir, path);
  ASSERT_TRUE(holder.wait_until_held());
  EXPECT_EQ(krel_lock_file_open(path.c_str()), -1);
  holder.release();
  int fd = krel_lock_file_open(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(krel_lock_file_close(fd), 1);
}

TEST(lock_file, our_lock_excludes_other_processes_until_closed) {
  scratch_directory dir;
  std::string path = dir.file("update.lock");
  int fd = krel_lock_file_open(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(other_process_try_lock(path), 1);
  // lockf locks belong to the process, so the same process may take it again.
  int again = krel_lock_file_open(path.c_str());
  EXPECT_GE(again, 0);
  EXPECT_EQ(krel_lock_file_close(again), 1);
  EXPECT_EQ(krel_lock_file_close(fd), 1);
  EXPECT_EQ(other_process_try_lock(path), 0);
  EXPECT_EQ(dir.read_file("update.lock"), "");
}

TEST(lock_file, failures) {
  scratch_directory dir;
  EXPECT_EQ(krel_lock_file_close(-1), 0);
  EXPECT_EQ(krel_lock_file_open(dir.file("missing/x.lock").c_str()), -1);
  EXPECT_EQ(krel_lock_file_open(nullptr), -1);
}

TEST(lock_file, single_instance_lock) {
  scratch_directory dir;
  std::string path = dir.file("instance.lock");
  ASSERT_EQ(krel_lock_instance(path.c_str()), 1);
  EXPECT_EQ(other_process_try_lock(path), 1);
  krel_unlock_instance();
  EXPECT_EQ(other_process_try_lock(path), 0);
  krel_unlock_instance();

  lock_holder holder(dir, path);
  ASSERT_TRUE(holder.wait_until_held());
  EXPECT_EQ(krel_lock_instance(path.c_str()), 0);
  krel_unlock_instance();
}

}  // namespace
