// scripts/test on a clone of its own whose build and test tools are stand-ins (cmake,
// ctest, the run of the whole programs and the unprivileged pass note what they were
// asked and fail where told): every step runs whichever failed before it, and the end
// names each step that failed and exits 1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_directory.h"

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
    for (const char *name : {"test", "begin", "owner-check", "build-lock"}) {
      symlink((std::string(VELLMORA_SOURCE_DIR "/scripts/") + name).c_str(), (top + "/scripts/" + name).c_str());
    }
    write_tool("bin/cmake", noting_tool);
    write_tool("bin/ctest", noting_tool);
    write_tool("scripts/install-deps", "#!/bin/bash\n");
    write_tool("scripts/test-programs-whole",
               "#!/usr/bin/env python3\nimport os, sys\n"
               "with open(os.environ['JOURNAL'], 'a') as journal:\n"
               "    journal.write(' '.join(['test-programs-whole', *sys.argv[1:]]) + '\\n')\n");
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

}  // namespace
