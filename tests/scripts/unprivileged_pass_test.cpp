// The "run whole" steps of scripts/test and root's unprivileged pass
// (scripts/as-test-user running scripts/test-programs-whole), on a clone of their own
// under a folder closed to others, whose build directory lists stand-in test programs:
// ^C ends a pass within seconds with everything it started and undoes its grant, and
// two passes under one closed folder do not take each other's access away.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/terminal_job.h"

namespace {

using std::chrono::seconds;

// Polls condition every 50 ms until it holds or the limit passes -> whether it held.
bool eventually(const std::function<bool()> &condition, seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How many processes of the system have part in their arguments (zombies have none).
int processes_naming(const std::string &part) {
  int found = 0;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    if (atoi(entry->d_name) > 0 && command_line(entry->d_name).find(part) != std::string::npos) found++;
  }
  if (proc) closedir(proc);
  return found;
}

bool is_root() {
  return geteuid() == 0;
}

// A stand-in test program: its process and a child in a session of its own (out of
// reach of a kill of its group) sleep, both with the program's path in their arguments.
const char sleeping_program[] =
    "setsid bash -c 'exec -a \"$0 child\" sleep 300' \"$0\" &\n"
    "exec -a \"$0 main\" sleep 300\n";

// A stand-in test program that waits (at most 60 s) for the file $1 to appear, and fails
// at once (status 2) when its clone $2 can no longer be entered.
const char waiting_program[] =
    "for i in $(seq 600); do\n"
    "  [ -e \"$1\" ] && exit 0\n"
    "  [ -x \"$2\" ] || exit 2\n"
    "  sleep 0.1\n"
    "done\n"
    "exit 1\n";

// A clone at a path with a blank and a non-ASCII letter, in a folder of its own that is
// closed to others (mode 0700), holding copies of the scripts a pass runs and a build
// directory whose ctest list names stand-in test programs.
class pass_clone {
 public:
  pass_clone(const scratch_directory &scratch, const std::string &name) : top(scratch.file(name + " \xc3\xa4")) {
    chmod(scratch.path().c_str(), 0700);
    for (const std::string &dir : {top, top + "/scripts", top + "/build", top + "/build/asan"}) {
      mkdir(dir.c_str(), 0755);
    }
    // Copies: the user of the pass may not enter the source tree.
    for (const char *script :
         {"as-test-user", "test-programs-whole", "private-tmpdir", "begin", "owner-check", "build-lock"}) {
      program_result copied =
          run_program({"cp", std::string(VELLMORA_SOURCE_DIR "/scripts/") + script, file("scripts")});
      EXPECT_EQ(copied.status, 0) << copied.output;
    }
  }

  // Adds a test program of this body, run with these arguments, to the build's list.
  void add_program(const std::string &name, const std::string &body, const std::vector<std::string> &arguments = {}) {
    const std::string path = file("build/asan/" + name);
    write(path, "#!/bin/bash\n" + body);
    chmod(path.c_str(), 0755);
    tests += "add_test([=[" + name + ".runs]=] [=[" + path + "]=]";
    for (const std::string &argument : arguments) tests += " [=[" + argument + "]=]";
    tests += ")\nset_tests_properties([=[" + name + ".runs]=] PROPERTIES WORKING_DIRECTORY [=[" + file("build/asan") +
             "]=])\n";
    write(file("build/asan/CTestTestfile.cmake"), tests);
  }

  // The pass's command: root's unprivileged pass, anyone else's run of the programs whole.
  std::vector<std::string> pass_command() const {
    std::vector<std::string> whole = {"python3",          file("scripts/test-programs-whole"),
                                      "--logs",           file("build/asan/unprivileged/whole_programs"),
                                      file("build/asan"), "2"};
    if (!is_root()) return whole;
    whole.insert(whole.begin(), {"bash", file("scripts/as-test-user"), file("build/asan/unprivileged")});
    return whole;
  }

  std::string file(const std::string &name) const { return top + "/" + name; }

  const std::string top;

 private:
  static void write(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  std::string tests;
};

// A command started as a terminal starts it (a process group of its own, the default
// handling of every signal), its output in a file.
class started_command {
 public:
  started_command(const std::vector<std::string> &argv, const std::string &output) : output_path(output) {
    pid = fork();
    if (pid == 0) {
      become_terminal_job(output.c_str());
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    setpgid(pid, pid);
  }
  ~started_command() {
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Waits for the command to end -> its exit status (128 + a signal's number when one
  // ended it), or -1 when it did not end in time.
  int status(seconds limit) {
    if (!ended) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (waitpid(pid, &wait_status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ended = true;
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }

  std::string output() const {
    program_result text = run_program({"cat", output_path});
    return text.output;
  }

  pid_t pid = -1;

 private:
  const std::string output_path;
  bool ended = false;
  int wait_status = 0;
};

// The ACL entries of path that name the pass's user.
std::string grant_of(const std::string &path) {
  program_result acl = run_program({"getfacl", "--omit-header", "--absolute-names", path});
  std::string entries;
  size_t at = 0;
  while ((at = acl.output.find("vellmora-test", at)) != std::string::npos) {
    size_t start = acl.output.rfind('\n', at);
    entries += acl.output.substr(start == std::string::npos ? 0 : start + 1,
                                 acl.output.find('\n', at) - (start == std::string::npos ? 0 : start + 1)) +
               "\n";
    at++;
  }
  return entries;
}

// ^C (SIGINT to the pass's process group) while its programs run, and more wait to
// start: it ends within seconds, with every program it started and their children in
// sessions of their own, and the folder it opened is closed again.
TEST(unprivileged_pass, an_interrupt_ends_the_pass_and_everything_it_started) {
  scratch_directory scratch;
  pass_clone clone(scratch, "clone");
  for (int i = 0; i < 8; i++) clone.add_program("sleeper_" + std::to_string(i), sleeping_program);
  started_command pass(clone.pass_command(), scratch.file("pass.out"));
  // Two programs run side by side, each with its child.
  ASSERT_TRUE(eventually([&] { return processes_naming(clone.file("build/asan/sleeper_")) >= 4; }, seconds(60)))
      << pass.output();
  if (is_root()) {
    EXPECT_NE(grant_of(scratch.path()), "") << "the closed folder was not opened to the pass's user";
  }
  kill(-pass.pid, SIGINT);
  EXPECT_EQ(pass.status(seconds(20)), 130) << pass.output();
  EXPECT_TRUE(eventually([&] { return processes_naming(clone.top) == 0; }, seconds(10)))
      << processes_naming(clone.top) << " processes of the pass are left\n"
      << pass.output();
  EXPECT_EQ(grant_of(scratch.path()), "");
  kill_processes_naming(clone.top);
}

// Two root passes of two clones under one closed folder, the second started while the
// first runs and ending after it: the first one's end leaves the folder open to the
// second, whose program still enters its clone; once both have ended it is closed again.
// Then a pass killed outright (KILL) leaves its grant, which the next pass undoes.
TEST(unprivileged_pass, overlapping_passes_keep_each_others_access) {
  if (!is_root()) GTEST_SKIP() << "only root runs the unprivileged pass";
  scratch_directory scratch;
  pass_clone first(scratch, "first");
  pass_clone second(scratch, "second");
  first.add_program("waiter", waiting_program, {first.file("go"), first.top});
  second.add_program("waiter", waiting_program, {second.file("go"), second.top});
  started_command first_pass(first.pass_command(), scratch.file("first.out"));
  ASSERT_TRUE(eventually([&] { return processes_naming(first.file("build/asan/waiter")) > 0; }, seconds(60)))
      << first_pass.output();
  started_command second_pass(second.pass_command(), scratch.file("second.out"));
  ASSERT_TRUE(eventually([&] { return processes_naming(second.file("build/asan/waiter")) > 0; }, seconds(60)))
      << second_pass.output();

  scratch.write_file(first.file("go").substr(scratch.path().size() + 1), "");
  EXPECT_EQ(first_pass.status(seconds(60)), 0) << first_pass.output();
  EXPECT_NE(grant_of(scratch.path()), "") << "the first pass took the second one's access away";
  scratch.write_file(second.file("go").substr(scratch.path().size() + 1), "");
  EXPECT_EQ(second_pass.status(seconds(60)), 0) << second_pass.output();
  EXPECT_EQ(grant_of(scratch.path()), "");

  // Killed outright while its program runs: nothing of it can undo the grant.
  remove(first.file("go").c_str());
  started_command killed(first.pass_command(), scratch.file("killed.out"));
  ASSERT_TRUE(eventually([&] { return processes_naming(first.file("build/asan/waiter")) > 0; }, seconds(60)))
      << killed.output();
  kill(-killed.pid, SIGKILL);
  EXPECT_EQ(killed.status(seconds(20)), 128 + SIGKILL);
  EXPECT_NE(grant_of(scratch.path()), "");
  started_command next(second.pass_command(), scratch.file("next.out"));
  EXPECT_EQ(next.status(seconds(60)), 0) << next.output();
  EXPECT_EQ(grant_of(scratch.path()), "") << "the grant of the killed pass stayed";
  kill_processes_naming(scratch.path());
}

}  // namespace
