// The scripts that run tests (scripts/test, scripts/repeat-tests,
// scripts/test-programs-whole and root's unprivileged pass), stopped as a terminal or a
// task manager stops them while a test runs that has made its scratch folder (a key file,
// a FIFO, a folder closed to itself), or killed outright (KILL to the script alone or to
// its whole process group, as a CI runner cancels a job), or whose output's reader goes
// away: the temporary directory is left as it was found, and nothing of the run is left
// running; so too when the worker of a ctest step is killed alone, which is named. A
// hang-up ignored when the run started (nohup) stays ignored, and the run passes. A
// lifeline given by hand as a standard stream is none. A temporary directory without
// room stops each of them at once, naming it. And a test's own X server leaves no socket
// in /tmp/.X11-unix, however it ends.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/own_x_server.h"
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

bool is_root() {
  return geteuid() == 0;
}

// Whether a pass of scripts/as-test-user runs on this machine, of any clone: each holds a
// share of the lock on this file while its command runs. /proc/locks names the locks held
// (by device and inode); reading it takes none, so that the last pass to end can still take
// its lock whole and sweep.
bool an_unprivileged_pass_runs() {
  struct stat lock_file {};
  if (stat("/var/lib/vellmora-test/passes.lock", &lock_file) != 0) return false;
  const std::string inode = std::to_string(lock_file.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  READ  4242 fe:01:393410 0 EOF" (a waiter's has "->" after its
    // number): the file is "major:minor:inode", of the file system's own device, so only
    // its inode is compared.
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      if (std::count(field.begin(), field.end(), ':') == 2 && field.substr(field.rfind(':') + 1) == inode) return true;
    }
  }
  return false;
}

// The names in a directory.
std::set<std::string> entries(const std::string &path) {
  std::set<std::string> names;
  DIR *dir = opendir(path.c_str());
  while (dirent *entry = dir ? readdir(dir) : nullptr) {
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
  }
  if (dir) closedir(dir);
  return names;
}

std::string joined(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += name + " ";
  return text;
}

// A stand-in test program, given the notes folder: makes a scratch folder in the
// temporary directory as the tests do (a key file in a folder closed to writes, a
// FIFO), notes its path in notes/folders and its run in notes/runs-NAME, then, from the
// run that notes/hang-NAME counts on, notes NAME in notes/hanging and sleeps until it is
// stopped; from the run that notes/hold-NAME counts on, until notes/go is there, notes
// NAME in notes/hanging and its process id in notes/held, and waits for notes/go; then
// it removes its folder and passes.
const char test_program[] =
    "#!/bin/bash\n"
    "notes=$1 name=${0##*/}\n"
    "folder=$(mktemp -d \"${TMPDIR:-/tmp}/vellmora-test-XXXXXX\") || exit 1\n"
    "echo \"$folder\" >>\"$notes/folders\"\n"
    "mkdir \"$folder/keys\" && echo secret >\"$folder/keys/private.key\" && chmod 500 \"$folder/keys\"\n"
    "mkfifo \"$folder/fifo\"\n"
    "echo \"$name\" >>\"$notes/runs-$name\"\n"
    "runs=$(wc -l <\"$notes/runs-$name\")\n"
    "hang_from=$(cat \"$notes/hang-$name\" 2>/dev/null)\n"
    "if [ -n \"$hang_from\" ] && [ \"$runs\" -ge \"$hang_from\" ]; then\n"
    "  echo \"$name\" >>\"$notes/hanging\"\n"
    "  exec -a \"$0 hanging\" sleep 300\n"
    "fi\n"
    "hold_from=$(cat \"$notes/hold-$name\" 2>/dev/null)\n"
    "if [ -n \"$hold_from\" ] && [ \"$runs\" -ge \"$hold_from\" ] && [ ! -e \"$notes/go\" ]; then\n"
    "  echo \"$name $$\" >>\"$notes/held\"\n"
    "  echo \"$name\" >>\"$notes/hanging\"\n"
    "  until [ -e \"$notes/go\" ]; do sleep 0.1; done\n"
    "fi\n"
    "chmod 700 \"$folder/keys\" && rm -rf \"$folder\"\n";

// A clone at a path with a blank and a non-ASCII letter, in a folder closed to others,
// holding copies of the scripts (the test user may not enter the source tree), a
// stand-in cmake and install-deps, a build directory whose ctest list names two
// stand-in test programs: "plain" and "window" (labelled gui), and a build/tsan whose
// list names one test labelled threads that passes, so that a whole run of scripts/test
// can pass. Its runs get a fresh temporary directory holding one file of its own.
class stopped_clone {
 public:
  stopped_clone() {
    chmod(scratch.path().c_str(), 0700);
    for (const std::string &dir :
         {top, top + "/scripts", top + "/bin", top + "/build", top + "/build/asan", top + "/build/tsan", notes, tmp}) {
      mkdir(dir.c_str(), 0755);
    }
    // The test user's programs note here too.
    chmod(notes.c_str(), 0777);
    for (const char *name : {"folders", "hanging", "held", "runs-plain", "runs-window"}) {
      write(notes + "/" + name, "", 0666);
    }
    write(top + "/build/tsan/CTestTestfile.cmake",
          "add_test(threads.pass true)\nset_tests_properties(threads.pass PROPERTIES LABELS threads)\n", 0644);
    write(tmp + "/found here", "", 0644);
    for (const char *script : {"test", "repeat-tests", "test-programs-whole", "as-test-user", "private-tmpdir", "begin",
                               "owner-check", "build-lock", "run-ctest"}) {
      program_result copied =
          run_program({"cp", std::string(VELLMORA_SOURCE_DIR "/scripts/") + script, top + "/scripts/"});
      EXPECT_EQ(copied.status, 0) << copied.output;
    }
    write(top + "/scripts/install-deps", "#!/bin/bash\n", 0755);
    write(top + "/bin/cmake", "#!/bin/bash\n[ \"$1\" != -S ] || mkdir -p \"$4\"\n", 0755);
    write(top + "/build/asan/CMakeCache.txt", "", 0644);
    std::string tests;
    for (const char *name : {"plain", "window"}) {
      const std::string program = top + "/build/asan/" + name;
      write(program, test_program, 0755);
      tests += std::string("add_test([=[") + name + ".runs]=] [=[" + program + "]=] [=[" + notes + "]=])\n" +
               "set_tests_properties([=[" + name + ".runs]=] PROPERTIES WORKING_DIRECTORY [=[" + top +
               "/build/asan]=]" + (std::string(name) == "window" ? " LABELS gui" : "") + ")\n";
    }
    write(top + "/build/asan/CTestTestfile.cmake", tests, 0644);
  }

  // The program name hangs from its run number on.
  void hang(const std::string &name, int from) const { write(notes + "/hang-" + name, std::to_string(from), 0644); }

  // The program name waits for go() from its run number on.
  void hold(const std::string &name, int from) const { write(notes + "/hold-" + name, std::to_string(from), 0644); }
  void go() const { write(notes + "/go", "", 0644); }
  // The process ids of the held runs.
  std::vector<pid_t> held() const {
    std::vector<pid_t> ids;
    const std::string noted = read(notes + "/held");
    for (size_t at = 0; (at = noted.find(' ', at)) != std::string::npos; at++) ids.push_back(atoi(&noted[at + 1]));
    return ids;
  }

  // Adds count tests to the ctest list of build/asan, each of which passes after a fifth
  // of a second: ctest writes a line as each ends.
  void add_quick_tests(int count) const {
    std::string tests = read(top + "/build/asan/CTestTestfile.cmake");
    for (int i = 1; i <= count; i++) tests += "add_test(quick." + std::to_string(i) + " sleep 0.2)\n";
    write(top + "/build/asan/CTestTestfile.cmake", tests, 0644);
  }

  std::string hanging() const { return read(notes + "/hanging"); }

  // The scratch folders that the stand-ins made and that are still there.
  std::string folders_left() const {
    std::string left;
    const std::string noted = read(notes + "/folders");
    for (size_t at = 0, end; (end = noted.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string folder = noted.substr(at, end - at);
      if (access(folder.c_str(), F_OK) == 0) left += folder + " ";
    }
    return left;
  }

  // The command's environment: the clone's bin first on PATH, and the fresh TMPDIR.
  std::vector<std::string> environment() const {
    return {"env", "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "TMPDIR=" + tmp};
  }

  scratch_directory scratch;
  const std::string top = scratch.file("clone \xc3\xa4");
  const std::string notes = top + "/notes";
  const std::string tmp = scratch.file("tmp");

 private:
  static void write(const std::string &path, const std::string &text, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    chmod(path.c_str(), mode);
  }

  static std::string read(const std::string &path) {
    program_result text = run_program({"cat", path});
    return text.output;
  }
};

// How a terminal, a task manager or a CI runner stops a command.
struct stop_kind {
  const char *name;
  int signal;
  bool whole_group;  // the terminal's ^C or hang-up, a cancelled job; else a kill by the command's id
};
const stop_kind interrupt{"^C", SIGINT, true};
const stop_kind hang_up{"the terminal closed", SIGHUP, true};
const stop_kind term{"TERM by its id", SIGTERM, false};
const stop_kind kill_group{"KILL to its process group", SIGKILL, true};
const stop_kind kill_alone{"KILL by its id", SIGKILL, false};

// The processes of a run in the clone, but for this one: those that name the clone or
// its temporary directory in their arguments, work in the clone, or were given a
// temporary directory in it (ctest and its tests, the keepers, a worker of a script).
std::string processes_of_the_run(const stopped_clone &clone) {
  std::string found;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = atoi(entry->d_name);
    if (pid <= 0 || pid == getpid() || !running(pid)) continue;
    const std::string arguments = command_line(pid);
    char cwd[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1);
    const bool works_there = length > 0 && std::string(cwd, length).rfind(clone.top, 0) == 0;
    std::string environment;
    const int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY);
    char block[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, block, sizeof block)) > 0;) environment.append(block, got);
    if (fd >= 0) close(fd);
    if (arguments.find(clone.top) != std::string::npos || arguments.find(clone.tmp) != std::string::npos ||
        works_there || environment.find(std::string("TMPDIR=") + clone.tmp) != std::string::npos) {
      found += std::to_string(pid) + " " + arguments + "\n";
    }
  }
  if (proc) closedir(proc);
  return found;
}

// Starts command in the clone (its environment's settings first) as a terminal starts
// it, its output into the file output, or, when output_fd is given, into that
// descriptor -> its process id, which leads its process group.
pid_t start_as_terminal_job(const stopped_clone &clone, const std::vector<std::string> &command,
                            const std::string &output, int output_fd = -1) {
  std::vector<std::string> argv = clone.environment();
  argv.insert(argv.end(), command.begin(), command.end());
  const std::string top = clone.top;
  const pid_t pid = fork();
  if (pid == 0) {
    become_terminal_job(output.c_str());
    if (output_fd >= 0) {
      dup2(output_fd, 1);
      dup2(output_fd, 2);
      close(output_fd);
    }
    if (chdir(top.c_str()) != 0) _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Runs command in the clone as a terminal starts it, stops it once the stand-in
// program_name hangs, and checks that it ends and leaves the temporary directory (the
// fresh one it was given and, for the test user, /tmp) as it was found: at once, or
// for the test user's folders in /tmp within sweep_limit (the last pass of any clone to
// end removes them).
void stop_and_check(const stopped_clone &clone, const std::vector<std::string> &command,
                    const std::string &program_name, const stop_kind &stop, seconds sweep_limit = seconds(10)) {
  SCOPED_TRACE(stop.name);
  const std::set<std::string> found = entries(clone.tmp);
  const std::string output = clone.scratch.file("command.out");
  const pid_t pid = start_as_terminal_job(clone, command, output);
  ASSERT_GT(pid, 0);
  auto said = [&] { return run_program({"cat", output}).output; };
  const bool hung = eventually([&] { return clone.hanging().find(program_name) != std::string::npos; }, seconds(60));
  EXPECT_TRUE(hung) << said();
  const auto sent = std::chrono::steady_clock::now();
  kill(stop.whole_group ? -pid : pid, stop.signal);
  int status = 0;
  EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds(30)))
      << "it went on for 30 s after the signal\n"
      << said();
  // Its status says the signal: the status a death by it gives, or that death itself.
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + stop.signal) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == stop.signal))
      << status << "\n"
      << said();
  // Its own end, or its keeper's at once after it (after a KILL, once the worker that
  // ends what it started is gone).
  EXPECT_TRUE(eventually([&] { return entries(clone.tmp) == found; }, seconds(stop.signal == SIGKILL ? 30 : 10)))
      << "left in the temporary directory: " << joined(entries(clone.tmp)) << "\n"
      << said();
  // The test user's folders in /tmp go with the last pass to end: while a pass of another
  // clone (or of another test) runs, the sweep falls to it, so its end comes first. Bounded
  // by what only a hang reaches: a whole unprivileged pass takes minutes on a loaded machine.
  EXPECT_TRUE(eventually([&] { return clone.folders_left().empty() || an_unprivileged_pass_runs(); }, sweep_limit) &&
              eventually([&] { return !an_unprivileged_pass_runs(); }, seconds(3600)) &&
              eventually([&] { return clone.folders_left().empty(); }, sweep_limit))
      << "left: " << clone.folders_left() << "\n"
      << said();
  if (stop.signal == SIGKILL) {
    // What the run started ends within seconds (a worker of its own session ends it), and
    // only then goes the temporary directory: a while later nothing runs there, nor has
    // anything made it again.
    EXPECT_TRUE(eventually([&] { return processes_of_the_run(clone).empty(); }, seconds(20)))
        << "left running:\n"
        << processes_of_the_run(clone) << said();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::cout << stop.name << ", " << program_name << " hanging: nothing of the run left after " << took.count()
              << " ms\n";
    std::this_thread::sleep_for(seconds(3));
    EXPECT_EQ(processes_of_the_run(clone), "") << said();
    EXPECT_EQ(joined(entries(clone.tmp)), joined(found)) << said();
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  kill_processes_naming(clone.top);
}

// scripts/test stopped in each step that runs tests: the ctest step, the run of the
// programs whole, and the GUI step (as root after its unprivileged pass, whose programs
// make their folders in /tmp).
void stop_the_test_command(const std::vector<stop_kind> &stops) {
  struct step_case {
    const char *step;
    const char *program;  // the stand-in that hangs in that step
    int hang_from;        // from which of its runs on
  };
  const step_case cases[] = {
      {"test", "plain", 1},
      {"run whole", "plain", 2},
      {"test, label gui", "window", 1},
  };
  for (const step_case &c : cases) {
    SCOPED_TRACE(c.step);
    for (const stop_kind &stop : stops) {
      stopped_clone clone;
      clone.hang(c.program, c.hang_from);
      stop_and_check(clone, {"bash", clone.top + "/scripts/test"}, c.program, stop);
    }
  }
}

TEST(interrupted_run, the_test_command_leaves_the_temporary_directory_as_found) {
  stop_the_test_command({interrupt, hang_up, term});
}

TEST(killed_run, the_test_command_leaves_nothing_running_and_its_folder_gone) {
  stop_the_test_command({kill_group, kill_alone});
}

// scripts/repeat-tests stopped while it repeats a program whole and while ctest runs the
// tests a regex names.
void stop_repeat_tests(const std::vector<stop_kind> &stops) {
  for (const char *argument : {"plain", "^plain\\."}) {
    SCOPED_TRACE(argument);
    for (const stop_kind &stop : stops) {
      stopped_clone clone;
      clone.hang("plain", 2);
      stop_and_check(clone, {"python3", clone.top + "/scripts/repeat-tests", "-n", "3", argument}, "plain", stop);
    }
  }
}

TEST(interrupted_run, repeat_tests_leaves_the_temporary_directory_as_found) {
  stop_repeat_tests({interrupt, hang_up, term});
}

TEST(killed_run, repeat_tests_leaves_nothing_running_and_its_folder_gone) {
  stop_repeat_tests({kill_group, kill_alone});
}

// scripts/test-programs-whole stopped while it runs the programs, run alone and as
// root's unprivileged pass (scripts/as-test-user, its programs' TMPDIR unset). KILL to
// root's pass ends scripts/as-test-user too, whose sweep of the test user's leftovers in
// /tmp then falls to the next pass (README): its KILL rows are the run alone's.
void stop_the_run_of_the_programs_whole(const std::vector<stop_kind> &stops, bool with_the_unprivileged_pass) {
  for (const bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "the unprivileged pass" : "alone");
    if (unprivileged && !with_the_unprivileged_pass) continue;
    if (unprivileged && !is_root()) {
      std::cout << "(the unprivileged pass's rows not run: only root runs it)\n";
      continue;
    }
    for (const stop_kind &stop : stops) {
      stopped_clone clone;
      clone.hang("plain", 1);
      std::vector<std::string> command = {"python3", clone.top + "/scripts/test-programs-whole", "build/asan", "2"};
      if (unprivileged) {
        command = {"bash",
                   clone.top + "/scripts/as-test-user",
                   clone.top + "/build/asan/unprivileged",
                   "python3",
                   clone.top + "/scripts/test-programs-whole",
                   "--system-tmpdir",
                   "--logs",
                   clone.top + "/build/asan/unprivileged/whole_programs",
                   clone.top + "/build/asan",
                   "2"};
      }
      stop_and_check(clone, command, "plain", stop, unprivileged ? seconds(120) : seconds(10));
    }
  }
}

TEST(interrupted_run, the_run_of_the_programs_whole_leaves_the_temporary_directory_as_found) {
  stop_the_run_of_the_programs_whole({interrupt, hang_up, term}, true);
}

TEST(killed_run, the_run_of_the_programs_whole_leaves_nothing_running_and_its_folder_gone) {
  stop_the_run_of_the_programs_whole({kill_group, kill_alone}, false);
}

// Whether the run's processes end (within seconds of the end of the command).
void check_nothing_running(const stopped_clone &clone, const std::string &said) {
  EXPECT_TRUE(eventually([&] { return processes_of_the_run(clone).empty(); }, seconds(20)))
      << "left running:\n"
      << processes_of_the_run(clone) << said;
}

// Whether the run's processes are gone and its temporary directory is as found (the
// scratch folders of its stand-ins gone with it), now and again a while later: nothing
// that outlived the run made it again.
void check_nothing_left(const stopped_clone &clone, const std::set<std::string> &found, const std::string &said) {
  check_nothing_running(clone, said);
  EXPECT_TRUE(eventually([&] { return entries(clone.tmp) == found; }, seconds(10)))
      << "left in the temporary directory: " << joined(entries(clone.tmp)) << "\n"
      << said;
  std::this_thread::sleep_for(seconds(3));
  EXPECT_EQ(processes_of_the_run(clone), "") << said;
  EXPECT_EQ(joined(entries(clone.tmp)), joined(found)) << said;
  EXPECT_EQ(clone.folders_left(), "") << said;
}

// Waits at most limit for the command pid to end -> its wait status, or -1.
int ended(pid_t pid, seconds limit) {
  int status = -1;
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
  return status;
}

// scripts/test whose output's reader goes away a few tests into its ctest step
// (`scripts/test 2>&1 | head -n 190`, a pager quit early, a CI agent that died while it
// streamed the log), while one test hangs and the others go on ending: ctest dies at its
// next line, and the command ends as on a hang-up, exiting 141 (or dying of SIGPIPE),
// with the tests ctest ran and what they made; no later step runs.
TEST(interrupted_run, the_test_command_whose_output_is_gone_ends_with_its_tests) {
  stopped_clone clone;
  clone.hang("plain", 1);
  // Enough for ctest to go on writing for seconds after the reader is gone.
  clone.add_quick_tests(300);
  const std::set<std::string> found = entries(clone.tmp);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const pid_t pid = start_as_terminal_job(clone, {"bash", clone.top + "/scripts/test"}, "", ends[1]);
  ASSERT_GT(pid, 0);
  close(ends[1]);
  // A few tests into the step: one passed, and the hanging one runs.
  std::string read_so_far;
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const bool into_the_step = eventually(
      [&] {
        char block[4096];
        const ssize_t got = read(ends[0], block, sizeof block);
        if (got > 0) read_so_far.append(block, got);
        return got == 0 ||
               (read_so_far.find("Passed") != std::string::npos && clone.hanging().find("plain") != std::string::npos);
      },
      seconds(60));
  close(ends[0]);
  EXPECT_TRUE(into_the_step && read_so_far.find("Passed") != std::string::npos) << read_so_far;
  const int status = ended(pid, seconds(60));
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 141) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE))
      << "status " << status << "\n"
      << read_so_far;
  check_nothing_left(clone, found, read_so_far);
  EXPECT_EQ(run_program({"cat", clone.notes + "/runs-plain"}).output, "plain\n") << "a later step ran";
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  kill_processes_naming(clone.top);
}

// A run started with the hang-up ignored (`nohup scripts/test >log 2>&1 &`), whose process
// group then gets HUP while a step runs (the terminal closed, the ssh session logged
// out): the hang-up stays ignored, as the shell leaves it, in every script of the run;
// the step and the run pass (exit 0) and leave the temporary directory as found. KILL to
// the command alone still ends everything.
TEST(interrupted_run, a_run_under_nohup_passes_a_hang_up_by) {
  struct nohup_case {
    const char *name;
    std::vector<std::string> command;  // the interpreter, the script's name, its arguments
    int hold_from;                     // the run of the stand-in "plain" that the hang-up meets
  };
  const nohup_case cases[] = {
      {"scripts/test, its ctest step", {"bash", "test"}, 1},
      {"scripts/test, its run of the programs whole", {"bash", "test"}, 2},
      {"repeat-tests, a program whole", {"python3", "repeat-tests", "-n", "3", "plain"}, 2},
      {"repeat-tests, a ctest regex", {"python3", "repeat-tests", "-n", "3", "^plain\\."}, 2},
  };
  for (const nohup_case &c : cases) {
    SCOPED_TRACE(c.name);
    stopped_clone clone;
    clone.hold("plain", c.hold_from);
    const std::set<std::string> found = entries(clone.tmp);
    std::vector<std::string> command = {"nohup", c.command[0], clone.top + "/scripts/" + c.command[1]};
    command.insert(command.end(), c.command.begin() + 2, c.command.end());
    const std::string output = clone.scratch.file("command.out");
    const pid_t pid = start_as_terminal_job(clone, command, output);
    ASSERT_GT(pid, 0);
    auto said = [&] { return run_program({"cat", output}).output; };
    EXPECT_TRUE(eventually([&] { return clone.hanging().find("plain") != std::string::npos; }, seconds(60))) << said();
    kill(-pid, SIGHUP);
    // Time for a script that would take the hang-up to act on it.
    std::this_thread::sleep_for(seconds(1));
    clone.go();
    const int status = ended(pid, seconds(120));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << said();
    EXPECT_EQ(said().find("stopped by signal"), std::string::npos) << said();
    check_nothing_left(clone, found, said());
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    kill_processes_naming(clone.top);
  }
  // The command itself killed ends its steps all the same: the workers take their
  // lifeline's end as a hang-up, whatever the command ignores.
  for (const int hang_from : {1, 2}) {
    SCOPED_TRACE(hang_from == 1 ? "KILL in the ctest step" : "KILL in the run of the programs whole");
    stopped_clone clone;
    clone.hang("plain", hang_from);
    stop_and_check(clone, {"nohup", "bash", clone.top + "/scripts/test"}, "plain", kill_alone);
  }
}

// The process ids of the session leaders at work in the clone whose arguments hold
// part: the workers of the scripts (scripts/test-programs-whole's work_apart), not their
// fronts.
std::vector<pid_t> workers_naming(const stopped_clone &clone, const std::string &part) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = atoi(entry->d_name);
    if (pid <= 0 || getsid(pid) != pid || command_line(pid).find(part) == std::string::npos) continue;
    char cwd[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (length > 0 && std::string(cwd, length).rfind(clone.top, 0) == 0) found.push_back(pid);
  }
  if (proc) closedir(proc);
  return found;
}

// The worker of scripts/test's ctest step (scripts/run-ctest's) killed alone, while a
// test runs: its front says so, and ctest ends with the tests it runs at once; the step
// is named failed, the steps after it run, and the run leaves nothing.
TEST(killed_run, the_ctest_steps_worker_killed_alone_is_named_and_its_tests_end) {
  stopped_clone clone;
  clone.hold("plain", 1);
  const std::set<std::string> found = entries(clone.tmp);
  const std::string output = clone.scratch.file("command.out");
  const pid_t pid = start_as_terminal_job(clone, {"bash", clone.top + "/scripts/test"}, output);
  ASSERT_GT(pid, 0);
  auto said = [&] { return run_program({"cat", output}).output; };
  EXPECT_TRUE(eventually([&] { return clone.hanging().find("plain") != std::string::npos; }, seconds(60))) << said();
  const std::vector<pid_t> workers = workers_naming(clone, "scripts/run-ctest");
  EXPECT_EQ(workers.size(), 1u) << said();
  if (workers.size() == 1) {
    kill(workers[0], SIGKILL);
    EXPECT_TRUE(eventually([&] { return said().find("killed by signal 9") != std::string::npos; }, seconds(20)))
        << said();
    EXPECT_NE(said().find("run-ctest: its worker (process " + std::to_string(workers[0]) +
                          ") was killed by signal 9; what it had started is ended\n"),
              std::string::npos)
        << said();
  }
  EXPECT_EQ(clone.held().size(), 1u);
  for (const pid_t held : clone.held()) {
    EXPECT_TRUE(eventually([&] { return !running(held); }, seconds(20))) << "the held test runs on\n" << said();
  }
  clone.go();
  const int status = ended(pid, seconds(120));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << said();
  const std::string end = "== failed steps (the steps after each still ran):\n   test\n";
  EXPECT_EQ(said().substr(said().size() - std::min(said().size(), end.size())), end) << said();
  check_nothing_left(clone, found, said());
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  kill_processes_naming(clone.top);
}

// The stop signals process pid has pending (sent to it, not yet handled), as a mask of
// bit (signal - 1).
unsigned long long pending_stops(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// ^C and a TERM that reach a script's worker together (a second stop while the first is
// handled): the worker is held stopped while both are sent, so that both are pending when
// it goes on. The run ends as on the first, with its status, leaving nothing running, and
// says nothing of the second: no traceback. (scripts/run-ctest, run alone, leaves the
// scratch folder of the test it ended to the temporary directory that scripts/test gives
// it.)
TEST(interrupted_run, two_stops_at_once_end_each_script_without_a_traceback) {
  struct script_case {
    const char *worker;  // what the worker's arguments hold
    std::vector<std::string> command;
    bool sweeps;  // whether it makes and removes a temporary directory of its own
  };
  const script_case cases[] = {
      {"scripts/run-ctest", {"python3", "scripts/run-ctest", "--test-dir", "build/asan", "-R", "^plain\\."}, false},
      {"scripts/test-programs-whole", {"python3", "scripts/test-programs-whole", "build/asan", "2"}, true},
      {"scripts/repeat-tests", {"python3", "scripts/repeat-tests", "-n", "3", "plain"}, true},
  };
  const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
  for (const script_case &c : cases) {
    SCOPED_TRACE(c.worker);
    stopped_clone clone;
    clone.hang("plain", 1);
    const std::set<std::string> found = entries(clone.tmp);
    const std::string output = clone.scratch.file("command.out");
    std::vector<std::string> command = c.command;
    command[1] = clone.top + "/" + command[1];
    const pid_t pid = start_as_terminal_job(clone, command, output);
    ASSERT_GT(pid, 0);
    auto said = [&] { return run_program({"cat", output}).output; };
    EXPECT_TRUE(eventually([&] { return clone.hanging().find("plain") != std::string::npos; }, seconds(60)))
        << said();
    const std::vector<pid_t> workers = workers_naming(clone, c.worker);
    ASSERT_EQ(workers.size(), 1u) << said();
    const pid_t worker = workers[0];
    kill(worker, SIGSTOP);
    EXPECT_TRUE(eventually([&] { return process_state(worker) == 'T'; }, seconds(60))) << said();
    kill(worker, SIGINT);
    kill(worker, SIGTERM);
    EXPECT_EQ(pending_stops(worker) & both, both) << said();
    kill(worker, SIGCONT);
    const int status = ended(pid, seconds(120));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << "status " << status << "\n" << said();
    EXPECT_EQ(said().find("Traceback"), std::string::npos) << said();
    EXPECT_EQ(said().find("race condition"), std::string::npos) << said();
    if (c.sweeps) {
      check_nothing_left(clone, found, said());
    } else {
      check_nothing_running(clone, said());
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    kill_processes_naming(clone.top);
  }
}

// VELLMORA_LIFELINE given by hand as a standard stream, which is no lifeline whatever it
// is (standard input a pipe that ends, standard output and error the pipe of the
// output): scripts/run-ctest runs ctest to its end, its whole output shown.
TEST(interrupted_run, a_standard_stream_is_never_taken_as_the_lifeline) {
  stopped_clone clone;
  for (const char *descriptor : {"0", "1", "2"}) {
    SCOPED_TRACE(descriptor);
    std::vector<std::string> command = clone.environment();
    command.insert(command.end(),
                   {std::string("VELLMORA_LIFELINE=") + descriptor, "python3", clone.top + "/scripts/run-ctest",
                    "--test-dir", clone.top + "/build/asan", "-R", "^plain\\."});
    const program_result result = run_program(command, "a standard input that ends\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("100% tests passed, 0 tests failed out of 1"), std::string::npos) << result.output;
  }
  kill_processes_naming(clone.top);
}

// A temporary directory without room: each script that runs tests stops at once, before
// any test runs, with one line that names the directory and the want of room, never a
// traceback or a test's bare assertion, and leaves the directory as it was. The rooms: a
// full disk, and a small one of 20 MiB, which holds a few tests' scratch files but not
// what the suite needs at most (the check's figure: scripts/private-tmpdir says why). As
// root the directory is a file system of the test's own of that size, in a mount
// namespace of the command's own; for anyone else a stand-in head, the writer of the
// check, fails as it fails on a full disk (the small room's rows need root).
TEST(interrupted_run, a_temporary_directory_without_room_stops_each_script_at_once) {
  const int check_mib = 64;
  struct room_case {
    const char *name;
    const char *size;  // of the file system, as root
    bool filled;
  };
  const room_case rooms[] = {{"a full disk", "1m", true}, {"20 MiB", "20m", false}};
  struct script_case {
    const char *name;
    std::vector<std::string> command;  // after the interpreter, the script's path and its arguments
  };
  const script_case cases[] = {
      {"test", {"bash", "test"}},
      {"repeat-tests", {"python3", "repeat-tests", "-n", "1", "plain"}},
      {"test-programs-whole", {"python3", "test-programs-whole", "build/asan"}},
  };
  const char mount_then_run[] =
      "folder=$1 size=$2 filled=$3\n"
      "shift 3\n"
      "mount -t tmpfs -o size=\"$size\" vellmora-small \"$folder\" || exit 125\n"
      "[ \"$filled\" = 0 ] || head -c 2m /dev/zero >\"$folder/filler\" 2>/dev/null\n"
      "\"$@\"\n"
      "status=$?\n"
      "echo \"in the directory after it: $(ls -A \"$folder\")\"\n"
      "exit \"$status\"\n";
  for (const room_case &room : rooms) {
    SCOPED_TRACE(room.name);
    if (!room.filled && !is_root()) {
      std::cout << "(the rows of a room of " << room.name << " not run: only root mounts one)\n";
      continue;
    }
    for (const script_case &c : cases) {
      SCOPED_TRACE(c.name);
      stopped_clone clone;
      std::vector<std::string> command = clone.environment();
      command.insert(command.end(), {c.command[0], clone.top + "/scripts/" + c.command[1]});
      command.insert(command.end(), c.command.begin() + 2, c.command.end());
      if (c.name == std::string("test-programs-whole")) command.back() = clone.top + "/build/asan";
      std::string after_it;
      if (is_root()) {
        command.insert(command.begin(), {"unshare", "--mount", "--propagation", "private", "bash", "-c", mount_then_run,
                                         "mount_then_run", clone.tmp, room.size, room.filled ? "1" : "0"});
        after_it = std::string("in the directory after it: ") + (room.filled ? "filler" : "") + "\n";
      } else {
        clone.scratch.write_file("clone \xc3\xa4/bin/head",
                                 "#!/bin/bash\n"
                                 "[ \"$1\" = -c ] || exec /usr/bin/head \"$@\"\n"
                                 "echo \"head: error writing 'standard output': No space left on device\" >&2\n"
                                 "exit 1\n");
        chmod((clone.top + "/bin/head").c_str(), 0755);
      }
      const auto began = std::chrono::steady_clock::now();
      const program_result result = run_program(command);
      EXPECT_LT(std::chrono::steady_clock::now() - began, seconds(60));
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_EQ(result.output, std::string(c.name) + ": the temporary directory " + clone.tmp +
                                   " has no room for the tests' files: a file of " + std::to_string(check_mib) +
                                   " MiB cannot be written in it (No space left on device)\n" + after_it);
      EXPECT_EQ(clone.folders_left(), "");
      EXPECT_EQ(run_program({"cat", clone.notes + "/runs-plain"}).output, "") << "a test ran";
      EXPECT_EQ(joined(entries(clone.tmp)), "found here ");
      kill_processes_naming(clone.top);
    }
  }
}

// The socket of display ":N" and its inode, or 0 when there is none.
ino_t socket_inode(const std::string &display) {
  struct stat status;
  return stat(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), &status) == 0 ? status.st_ino : 0;
}

// A test's own X server, stopped by the test (KILL: the display lost at once) and left
// behind by its test program, ended by a time-out's KILL or by ^C: its socket goes (the
// same file is gone: a server started since may have taken the number), and so does the
// server.
TEST(own_x_server_end, its_socket_goes_however_it_ends) {
  {
    SCOPED_TRACE("stopped by the test");
    own_x_server server;
    const std::string display = server.start();
    ASSERT_NE(display, "") << server.why();
    const ino_t socket = socket_inode(display);
    ASSERT_NE(socket, 0u);
    server.stop();
    EXPECT_NE(socket_inode(display), socket) << "the socket of " << display << " is left";
  }
  for (const int signal : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(signal == SIGKILL ? "its program killed" : "its program interrupted");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t program = fork();
    if (program == 0) {
      // A group of its own, which the server joins: what is left of it is ended below. ^C
      // ends it whatever this test was given (a test run from a shell's background job
      // ignores it).
      setpgid(0, 0);
      ::signal(SIGINT, SIG_DFL);
      close(ends[0]);
      own_x_server server;
      const std::string display = server.start();
      if (::write(ends[1], (display + "\n").data(), display.size() + 1) < 0) _exit(1);
      pause();
      _exit(0);
    }
    close(ends[1]);
    std::string display;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') display += c;
    close(ends[0]);
    ASSERT_NE(display, "");
    const ino_t socket = socket_inode(display);
    ASSERT_NE(socket, 0u);
    kill(program, signal);
    waitpid(program, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return socket_inode(display) != socket; }, seconds(10)))
        << "the socket of " << display << " is left";
    EXPECT_TRUE(eventually([&] { return kill(-program, 0) != 0; }, seconds(10))) << "its X server is left";
    kill(-program, SIGKILL);
    if (socket_inode(display) == socket) unlink(("/tmp/.X11-unix/X" + display.substr(1)).c_str());
  }
}

}  // namespace
