// scripts/test on a clone of its own whose build and test tools are stand-ins (cmake,
// ctest, the run of the whole programs and the unprivileged pass note what they were
// asked and fail where told): every step runs whichever failed before it, the end
// names each step that failed and exits 1, and TERM to the command alone ends it at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/terminal_job.h"

namespace {

// The stand-ins: each notes its arguments in the journal and fails when they hold the
// text in FAIL_WHEN.
const char noting_tool[] =
    "#!/bin/bash\n"
    "echo \"${0##*/} $*\" >>\"$JOURNAL\"\n"
    "[ \"$1\" != -S ] || mkdir -p \"$4\"\n"
    "[ -z \"$FAIL_WHEN\" ] || [[ \"${0##*/} $*\" != *\"$FAIL_WHEN\"* ]]\n";

class test_command : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *dir : {"", "/scripts", "/bin"}) mkdir((top + dir).c_str(), 0755);
    for (const char *name : {"test", "private-tmpdir", "begin", "owner-check", "build-lock"}) {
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
    // Root's pass runs its command as it is.
    write_tool("scripts/as-test-user", "#!/bin/bash\nshift\nexec \"$@\"\n");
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
    const char *fail_when;  // the stand-in call that fails
    const char *step;       // the step named as failed, or "" when none fails
  };
  const failing_case cases[] = {
      {"", ""},
      {"--build build/asan", "build (address and undefined-behaviour sanitizers)"},
      {"-L gui", "test, label gui (each on a virtual X server of its own)"},
      {"--build build/tsan", "build (thread sanitizer)"},
  };
  for (const failing_case &c : cases) {
    SCOPED_TRACE(c.fail_when);
    scratch.write_file("journal", "");
    program_result result = test(c.fail_when);
    const std::string journal = scratch.read_file("journal");
    // The last step ran, whatever failed before it.
    EXPECT_NE(journal.find("cmake --build build/release-check"), std::string::npos) << journal << result.output;
    EXPECT_NE(journal.find("ctest --test-dir build/tsan"), std::string::npos) << journal;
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

// TERM sent to scripts/test alone (a task manager, a kill by its id) while it runs the
// test programs whole: it ends within seconds, with that step's programs.
TEST_F(test_command, a_term_to_the_command_alone_ends_its_run_whole_step) {
  scratch.write_file("journal", "");
  const pid_t command = fork();
  if (command == 0) {
    become_terminal_job("");
    const std::string path = "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin";
    const std::string journal = "JOURNAL=" + scratch.file("journal");
    const std::string script = top + "/scripts/test";
    execl("/usr/bin/env", "env", path.c_str(), journal.c_str(), "HANG=1", "bash", script.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(command, 0);
  setpgid(command, command);
  // Polls every 50 ms for at most 30 s -> whether the condition held.
  auto waited = [](const std::function<bool()> &condition) {
    for (int i = 0; i < 600; i++) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(waited([&] { return scratch.read_file("journal").find("test-programs-whole") != std::string::npos; }));
  kill(command, SIGTERM);
  int status = 0;
  EXPECT_TRUE(waited([&] { return waitpid(command, &status, WNOHANG) == command; }))
      << "scripts/test went on for 30 s after TERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  EXPECT_TRUE(waited([&] { return kill(-command, 0) != 0; })) << "a process of the step is left";
  kill(-command, SIGKILL);
  waitpid(command, nullptr, WNOHANG);
}

}  // namespace
