// scripts/test on a clone of its own whose build and test tools are stand-ins (cmake,
// ctest, the run of the whole programs and the unprivileged pass note what they were
// asked and fail where told): every step runs whichever failed before it (a GUI step
// whose output folder cannot be made too), the end names each step that failed and
// exits 1, and TERM to the command alone ends it at once, with what its step started.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/installed_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/terminal_job.h"

namespace {

// The stand-ins: each notes its arguments in the journal and fails when they hold the
// text in FAIL_WHEN. When they hold the text in HANG_WHEN, it starts two processes that
// would run for minutes, one in its process group and one in a session of its own (as a
// GUI test's launcher starts its X server and its keeper), notes their ids ("started
// ID") and waits for them: as ctest does, TERM ends it alone.
const char noting_tool[] =
    "#!/bin/bash\n"
    "echo \"${0##*/} $*\" >>\"$JOURNAL\"\n"
    "[ \"$1\" != -S ] || mkdir -p \"$4\"\n"
    "if [ -n \"$HANG_WHEN\" ] && [[ \"${0##*/} $*\" == *\"$HANG_WHEN\"* ]]; then\n"
    "  sleep 300 &\n"
    "  echo \"started $!\" >>\"$JOURNAL\"\n"
    "  setsid sleep 300 &\n"
    "  echo \"started $!\" >>\"$JOURNAL\"\n"
    "  wait\n"
    "fi\n"
    "[ -z \"$FAIL_WHEN\" ] || [[ \"${0##*/} $*\" != *\"$FAIL_WHEN\"* ]]\n";

class test_command : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *dir : {"", "/scripts", "/bin"}) mkdir((top + dir).c_str(), 0755);
    for (const char *name : {"test", "private-tmpdir", "begin", "owner-check", "build-lock", "run-ctest"}) {
      symlink((std::string(VELLMORA_SOURCE_DIR "/scripts/") + name).c_str(), (top + "/scripts/" + name).c_str());
    }
    write_tool("bin/cmake", noting_tool);
    write_tool("bin/ctest", noting_tool);
    write_tool("scripts/install-deps", "#!/bin/bash\n");
    write_tool("scripts/test-programs-whole",
               "#!/usr/bin/env python3\nimport os, sys\n"
               "with open(os.environ['JOURNAL'], 'a') as journal:\n"
               "    journal.write(' '.join(['test-programs-whole', *sys.argv[1:]]) + '\\n')\n"
               "if os.environ.get('HANG'):\n"
               "    import time\n"
               "    time.sleep(300)\n");
    // Root's pass runs its command as it is, in the folder it is given.
    write_tool("scripts/as-test-user", "#!/bin/bash\nmkdir -p \"$1\"\nshift\nexec \"$@\"\n");
  }

  void write_tool(const std::string &name, const std::string &text) {
    scratch.write_file("clone \xc3\xa4/" + name, text);
    chmod((top + "/" + name).c_str(), 0755);
  }

  program_result test(const std::string &fail_when) {
    return run_program({"env", "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin",
                        "JOURNAL=" + scratch.file("journal"), "FAIL_WHEN=" + fail_when, "bash", top + "/scripts/test"});
  }

  scratch_directory scratch;
  const std::string top = scratch.file("clone \xc3\xa4");
};

TEST_F(test_command, every_step_runs_and_the_failed_ones_are_named_at_the_end) {
  struct failing_case {
    const char *fail_when;   // the stand-in call that fails
    const char *in_the_way;  // a file made where the build makes a folder, or ""
    const char *step;        // the step named as failed, or "" when none fails
  };
  const char gui_step[] = "test, label gui (each on a virtual X server of its own)";
  const failing_case cases[] = {
      {"", "", ""},
      {"--build build/asan", "", "build (address and undefined-behaviour sanitizers)"},
      {"-L gui", "", gui_step},
      {"--build build/tsan", "", "build (thread sanitizer)"},
      // The GUI step's output folder cannot be made (as on a full disk): the step fails
      // without running its tests, and the steps after it run.
      {"", "build/asan/test output \xc3\xa9", gui_step},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(std::string(c.fail_when) + c.in_the_way);
    scratch.write_file("journal", "");
    run_program({"rm", "-rf", top + "/build"});
    if (*c.in_the_way) {
      ASSERT_EQ(run_program({"mkdir", "-p", top + "/build/asan"}).status, 0);
      scratch.write_file("clone \xc3\xa4/" + std::string(c.in_the_way), "");
    }
    program_result result = test(c.fail_when);
    const std::string journal = scratch.read_file("journal");
    // The last step ran, whatever failed before it.
    EXPECT_NE(journal.find("cmake --build build/release-check"), std::string::npos) << journal << result.output;
    EXPECT_NE(journal.find("ctest --test-dir build/tsan"), std::string::npos) << journal;
    if (*c.in_the_way) {
      EXPECT_EQ(journal.find("-L gui"), std::string::npos) << journal;
    }
    if (*c.step == '\0') {
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(result.output.find("== failed"), std::string::npos) << result.output;
      continue;
    }
    EXPECT_EQ(result.status, 1) << result.output;
    const size_t named = result.output.find("== failed steps");
    ASSERT_NE(named, std::string::npos) << result.output;
    EXPECT_EQ(result.output.substr(named),
              std::string("== failed steps (the steps after each still ran):\n   ") + c.step + "\n")
        << result.output;
  }
}

// A build folder above a build directory that the user cannot write (a build/ that root
// made in the user's clone, above its build/asan or where it was removed) stops the
// command before anything is built, naming that folder and the command that removes it:
// the build directory can neither be made in it nor removed from it. Run by root, the
// command runs as the unprivileged user nobody, and the folders are root's.
TEST_F(test_command, a_build_folder_above_that_the_user_cannot_write_is_named) {
  const bool as_nobody = geteuid() == 0;
  chmod(scratch.path().c_str(), 0755);
  scratch.write_file("journal", "");
  chmod(scratch.file("journal").c_str(), 0666);
  const std::vector<std::vector<const char *>> cases = {{"build"}, {"build", "build/asan"}};
  for (const std::vector<const char *> &folders : cases) {
    SCOPED_TRACE(folders.back());
    for (const char *folder : folders) mkdir((top + "/" + folder).c_str(), 0755);
    if (!as_nobody) {
      for (const char *folder : folders) chmod((top + "/" + folder).c_str(), 0555);
    }
    std::vector<std::string> command = {"env", "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin",
                                        "JOURNAL=" + scratch.file("journal"), "bash", top + "/scripts/test"};
    if (as_nobody) command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    program_result result = run_program(command);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("test: build holds "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("(build itself among them)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(std::string(as_nobody ? "sudo " : "") + "rm -rf '" + top + "/build'\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(scratch.read_file("journal"), "") << result.output;
    run_program({"chmod", "-R", "u+w", top + "/build"});
    run_program({"rm", "-rf", top + "/build"});
  }
}

// TERM sent to scripts/test alone (a task manager, a kill by its id) while it runs the
// test programs whole or runs ctest: it ends within seconds, with every process the step
// started, those that left its process group too. Root runs the GUI tests as an
// unprivileged user too when asked (the stand-in runs them as root).
TEST_F(test_command, a_term_to_the_command_alone_ends_each_long_step) {
  struct long_step {
    const char *name;
    std::vector<std::string> settings;  // what makes the step run for minutes
    const char *started;                // the journal's line once the step runs
    int processes;                      // the processes it notes that it started
  };
  std::vector<long_step> steps = {
      {"run whole", {"HANG=1"}, "test-programs-whole", 0},
      {"test", {"HANG_WHEN=-LE gui"}, "started ", 2},
      {"test, label gui", {"HANG_WHEN=-L gui"}, "started ", 2},
      {"test, label threads", {"HANG_WHEN=-L threads"}, "started ", 2},
  };
  // Its ctest runs in a folder of the user's, without --test-dir.
  if (geteuid() == 0) {
    steps.push_back(
        {"test, label gui, as an unprivileged user", {"VELLMORA_TEST_UNPRIVILEGED_GUI=1", "HANG_WHEN=ctest -j"},
         "started ", 2});
  }
  // Polls every 50 ms for at most 30 s -> whether the condition held.
  auto waited = [](const std::function<bool()> &condition) {
    for (int i = 0; i < 600; i++) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  for (const long_step &step : steps) {
    SCOPED_TRACE(step.name);
    scratch.write_file("journal", "");
    std::vector<std::string> arguments = {"env", "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin",
                                          "JOURNAL=" + scratch.file("journal")};
    arguments.insert(arguments.end(), step.settings.begin(), step.settings.end());
    arguments.insert(arguments.end(), {"bash", top + "/scripts/test"});
    const prepared_program test_command(arguments);
    const pid_t command = fork();
    if (command == 0) {
      become_terminal_job("");
      exec_prepared(test_command);
    }
    ASSERT_GT(command, 0);
    setpgid(command, command);
    // The ids the step noted -> as many as it starts.
    auto started = [&] {
      std::vector<pid_t> ids;
      const std::string journal = scratch.read_file("journal");
      for (size_t at = 0; (at = journal.find("\nstarted ", at)) != std::string::npos; at++) {
        ids.push_back(atoi(journal.c_str() + at + 9));
      }
      return ids;
    };
    const bool step_runs = waited([&] {
      return scratch.read_file("journal").find(step.started) != std::string::npos &&
             started().size() == static_cast<size_t>(step.processes);
    });
    const auto term = std::chrono::steady_clock::now();
    kill(command, SIGTERM);
    int status = 0;
    EXPECT_TRUE(step_runs) << scratch.read_file("journal");
    EXPECT_TRUE(waited([&] { return waitpid(command, &status, WNOHANG) == command; }))
        << "scripts/test went on for 30 s after TERM";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - term);
    std::cout << "TERM to the end of scripts/test in its step \"" << step.name << "\": " << took.count() << " ms\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_TRUE(waited([&] { return kill(-command, 0) != 0; })) << "a process of the step is left";
    for (pid_t id : started()) {
      EXPECT_TRUE(waited([&] { return !running(id); })) << "process " << id << " the step started is left";
      kill(id, SIGKILL);
    }
    kill(-command, SIGKILL);
    waitpid(command, nullptr, WNOHANG);
  }
}

}  // namespace
