// The program's first call: standard descriptors that were closed are open on
// /dev/null (and stay open in programs it starts), and a file size limit makes a write
// fail instead of ending the process. Each case runs in a child process of its own,
// started with the descriptors as the case says.

#include "runtime/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/logfile.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"

namespace {

struct descriptor_found {
  std::string target;
  // O_ACCMODE bits of the description.
  int access = -1;
};

std::string read_text(const std::string &path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Closes the standard descriptors named in closed, calls the start, then execs sleep,
// whose descriptors 0, 1 and 2 (their targets, their flags) are read from /proc: so
// the answer also shows they survive exec. The others are pipes of the parent's, whose
// targets go to *pipes.
std::vector<descriptor_found> start_with_closed(const std::vector<int> &closed, std::vector<std::string> *pipes) {
  int kept[3][2];
  for (int fd = 0; fd < 3; fd++) {
    if (pipe2(kept[fd], O_CLOEXEC) != 0) return {};
    char target[128] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(kept[fd][fd == 0 ? 0 : 1]);
    (void)!readlink(link.c_str(), target, sizeof target - 1);
    pipes->push_back(target);
  }
  pid_t child = fork();
  if (child == 0) {
    for (int fd = 0; fd < 3; fd++) dup2(kept[fd][fd == 0 ? 0 : 1], fd);
    for (int fd : closed) close(fd);
    krel_start_process();
    execl("/bin/sleep", "sleep", "30", (char *)nullptr);
    _exit(127);
  }
  for (auto &ends : kept) {
    close(ends[0]);
    close(ends[1]);
  }
  const std::string proc = "/proc/" + std::to_string(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read_text(proc + "/comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<descriptor_found> found;
  for (int fd = 0; fd < 3 && read_text(proc + "/comm") == "sleep\n"; fd++) {
    char target[128] = {};
    const std::string link = proc + "/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) < 0) break;
    const std::string info = read_text(proc + "/fdinfo/" + std::to_string(fd));
    const size_t flags = info.find("flags:");
    if (flags == std::string::npos) break;
    found.push_back({target, (int)(std::stol(info.substr(flags + 6), nullptr, 8) & O_ACCMODE)});
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return found;
}

TEST(process_start, closed_standard_descriptors_open_on_dev_null_and_stay_open_in_children) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  const int wanted_access[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (const std::vector<int> &closed : cases) {
    std::string name = "closed:";
    for (int fd : closed) name += " " + std::to_string(fd);
    SCOPED_TRACE(name);
    std::vector<std::string> pipes;
    const std::vector<descriptor_found> found = start_with_closed(closed, &pipes);
    ASSERT_EQ(found.size(), 3u);
    for (int fd = 0; fd < 3; fd++) {
      const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      EXPECT_EQ(found[fd].target, was_closed ? "/dev/null" : pipes[fd]) << "descriptor " << fd;
      if (was_closed) {
        EXPECT_EQ(found[fd].access, wanted_access[fd]) << "descriptor " << fd;
      }
    }
  }
}

// What a file opened after the start gets: never one of the standard numbers.
TEST(process_start, a_file_opened_later_gets_no_standard_number) {
  scratch_directory dir;
  const std::string path = dir.file("later");
  child_outcome outcome = run_in_child([&] {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    krel_start_process();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    _exit(fd > STDERR_FILENO ? 0 : 1);
  });
  EXPECT_EQ(outcome.signal_number, 0);
  EXPECT_EQ(outcome.exit_status, 0);
}

// A write past the file size limit fails (EFBIG) and the process goes on; the log,
// writing to a file, takes the failure as any failed write and tells it once.
TEST(process_start, a_write_past_the_file_size_limit_fails_and_the_process_goes_on) {
  scratch_directory dir;
  const std::string path = dir.file("grows");
  child_outcome outcome = run_in_child([&] {
    krel_start_process();
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(3000, 'x');
    if (write(fd, block.data(), block.size()) != (ssize_t)block.size()) _exit(3);
    // Up to the limit, then nothing more.
    if (write(fd, block.data(), block.size()) != 4096 - 3000) _exit(4);
    errno = 0;
    if (write(fd, block.data(), block.size()) != -1 || errno != EFBIG) _exit(5);
    close(fd);
    // The log, on a file of the child's (run_in_child's capture), grows past the limit.
    const std::string line = std::string(99, 'l') + "\n";
    for (int i = 0; i < 100; i++) krel_log_write(line.c_str());
    _exit(krel_logfile_take_write_failure() == EFBIG ? 0 : 6);
  });
  EXPECT_EQ(outcome.signal_number, 0) << "ended by a signal";
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_LE(outcome.log.size(), 4096u);
}

}  // namespace
