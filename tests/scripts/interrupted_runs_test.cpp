// The scripts that run tests (scripts/test, scripts/repeat-tests,
// scripts/test-programs-whole and root's unprivileged pass), stopped as a terminal or a
// task manager stops them while a test runs that has made its scratch folder (a key file,
// a FIFO, a folder closed to itself): the temporary directory is left as it was found.
// And a test's own X server leaves no socket in /tmp/.X11-unix, however it ends.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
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
// stopped; else it removes its folder and passes.
const char test_program[] =
    "#!/bin/bash\n"
    "notes=$1 name=${0##*/}\n"
    "folder=$(mktemp -d \"${TMPDIR:-/tmp}/vellmora-test-XXXXXX\") || exit 1\n"
    "echo \"$folder\" >>\"$notes/folders\"\n"
    "mkdir \"$folder/keys\" && echo secret >\"$folder/keys/private.key\" && chmod 500 \"$folder/keys\"\n"
    "mkfifo \"$folder/fifo\"\n"
    "echo \"$name\" >>\"$notes/runs-$name\"\n"
    "hang_from=$(cat \"$notes/hang-$name\" 2>/dev/null)\n"
    "if [ -n \"$hang_from\" ] && [ \"$(wc -l <\"$notes/runs-$name\")\" -ge \"$hang_from\" ]; then\n"
    "  echo \"$name\" >>\"$notes/hanging\"\n"
    "  exec -a \"$0 hanging\" sleep 300\n"
    "fi\n"
    "chmod 700 \"$folder/keys\" && rm -rf \"$folder\"\n";

// A clone at a path with a blank and a non-ASCII letter, in a folder closed to others,
// holding copies of the scripts (the test user may not enter the source tree), a
// stand-in cmake and install-deps, and a build directory whose ctest list names two
// stand-in test programs: "plain" and "window" (labelled gui). Its runs get a fresh
// temporary directory holding one file of its own.
class stopped_clone {
 public:
  stopped_clone() {
    chmod(scratch.path().c_str(), 0700);
    for (const std::string &dir :
         {top, top + "/scripts", top + "/bin", top + "/build", top + "/build/asan", notes, tmp}) {
      mkdir(dir.c_str(), 0755);
    }
    // The test user's programs note here too.
    chmod(notes.c_str(), 0777);
    for (const char *name : {"folders", "hanging", "runs-plain", "runs-window"}) write(notes + "/" + name, "", 0666);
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

// How a terminal or a task manager stops a command.
struct stop_kind {
  const char *name;
  int signal;
  bool whole_group;  // the terminal's ^C or hang-up; else a kill by the command's id
};
const stop_kind interrupt{"^C", SIGINT, true};
const stop_kind hang_up{"the terminal closed", SIGHUP, true};
const stop_kind term{"TERM by its id", SIGTERM, false};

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
  std::vector<std::string> argv = clone.environment();
  argv.insert(argv.end(), command.begin(), command.end());
  const std::string top = clone.top;
  const pid_t pid = fork();
  if (pid == 0) {
    become_terminal_job(output.c_str());
    if (chdir(top.c_str()) != 0) _exit(126);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  setpgid(pid, pid);
  auto said = [&] { return run_program({"cat", output}).output; };
  const bool hung = eventually([&] { return clone.hanging().find(program_name) != std::string::npos; }, seconds(60));
  EXPECT_TRUE(hung) << said();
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
  // Its own end, or its keeper's at once after it.
  EXPECT_TRUE(eventually([&] { return entries(clone.tmp) == found; }, seconds(10)))
      << "left in the temporary directory: " << joined(entries(clone.tmp)) << "\n"
      << said();
  EXPECT_TRUE(eventually([&] { return clone.folders_left().empty(); }, sweep_limit))
      << "left: " << clone.folders_left() << "\n"
      << said();
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  kill_processes_naming(clone.top);
}

// scripts/test stopped in each step that runs tests: the ctest step, the run of the
// programs whole, and the GUI step (as root after its unprivileged pass, whose programs
// make their folders in /tmp).
TEST(interrupted_run, the_test_command_leaves_the_temporary_directory_as_found) {
  struct step_case {
    const char *step;
    const char *program;  // the stand-in that hangs in that step
    int hang_from;        // from which of its runs on
    std::vector<stop_kind> stops;
  };
  const step_case cases[] = {
      {"test", "plain", 1, {interrupt, hang_up, term}},
      {"run whole", "plain", 2, {interrupt, hang_up, term}},
      {"test, label gui", "window", 1, {interrupt, hang_up, term}},
  };
  for (const step_case &c : cases) {
    SCOPED_TRACE(c.step);
    for (const stop_kind &stop : c.stops) {
      stopped_clone clone;
      clone.hang(c.program, c.hang_from);
      stop_and_check(clone, {"bash", clone.top + "/scripts/test"}, c.program, stop);
    }
  }
}

// scripts/repeat-tests stopped while it repeats a program whole and while ctest runs the
// tests a regex names.
TEST(interrupted_run, repeat_tests_leaves_the_temporary_directory_as_found) {
  for (const char *argument : {"plain", "^plain\\."}) {
    SCOPED_TRACE(argument);
    for (const stop_kind &stop : {interrupt, hang_up, term}) {
      stopped_clone clone;
      clone.hang("plain", 2);
      stop_and_check(clone, {"python3", clone.top + "/scripts/repeat-tests", "-n", "3", argument}, "plain", stop);
    }
  }
}

// scripts/test-programs-whole stopped while it runs the programs, run alone and as
// root's unprivileged pass (scripts/as-test-user, its programs' TMPDIR unset).
TEST(interrupted_run, the_run_of_the_programs_whole_leaves_the_temporary_directory_as_found) {
  for (const bool unprivileged : {false, true}) {
    SCOPED_TRACE(unprivileged ? "the unprivileged pass" : "alone");
    if (unprivileged && !is_root()) {
      std::cout << "(the unprivileged pass's rows not run: only root runs it)\n";
      continue;
    }
    for (const stop_kind &stop : {interrupt, hang_up, term}) {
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
      // A group of its own, which the server joins: what is left of it is ended below.
      setpgid(0, 0);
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
