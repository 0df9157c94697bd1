// scripts/repeat-tests on a small CMake project of its own (GoogleTest programs with
// ctest's test discovery, as this project's are): what it repeats is what the sources
// now say, a program that is not built is named as such, and a build directory never
// configured is configured first, and with the ordinary scheduling policy when it was
// started at real-time priority; ^C, TERM or a hang-up ends it, and what it runs, with one
// line; and root in a clone of another user's is refused by it, as by every script that
// builds or runs tests, before anything is built.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/terminal_job.h"

namespace {

const char project[] = R"(cmake_minimum_required(VERSION 3.20)
project(repeat_check CXX)
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()
foreach(name sample other broken)
  add_executable(${name}_test ${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE GTest::gtest_main)
  gtest_discover_tests(${name}_test)
endforeach()
)";

std::string test_source(const char *suite, const char *expectation) {
  return std::string("#include <gtest/gtest.h>\nTEST(") + suite + ", holds) { " + expectation + "; }\n";
}

class repeat_tests_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.write_file("CMakeLists.txt", project);
    scratch.write_file("sample_test.cpp", test_source("sample", "EXPECT_EQ(1, 1)"));
    scratch.write_file("other_test.cpp", test_source("other", "EXPECT_EQ(2, 2)"));
    scratch.write_file("broken_test.cpp", test_source("broken", "EXPECT_EQ(3, 3)") + "does not compile\n");
    build = scratch.file("build");
    program_result configured = run_program({"cmake", "-S", scratch.path(), "-B", build, "-G", "Ninja"});
    ASSERT_EQ(configured.status, 0) << configured.output;
    program_result built = run_program({"cmake", "--build", build, "--target", "sample_test"});
    ASSERT_EQ(built.status, 0) << built.output;
  }

  program_result repeat(const std::vector<std::string> &arguments) {
    std::vector<std::string> command = {"python3", VELLMORA_SOURCE_DIR "/scripts/repeat-tests", "-n", "2", "--build",
                                        build};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(command);
  }

  scratch_directory scratch;
  std::string build;
};

// A test changed to fail after its program was built fails, named by its program or by
// a regex of its tests' names; changed back, it passes again.
TEST_F(repeat_tests_tool, a_test_changed_after_its_build_runs_as_it_now_is) {
  for (const char *argument : {"sample_test", "^sample\\."}) {
    SCOPED_TRACE(argument);
    scratch.write_file("sample_test.cpp", test_source("sample", "EXPECT_EQ(1, 1)"));
    program_result passing = repeat({argument});
    EXPECT_EQ(passing.status, 0) << passing.output;
    EXPECT_NE(passing.output.find(std::string(argument) + ": 2 of 2 passed"), std::string::npos) << passing.output;

    scratch.write_file("sample_test.cpp", test_source("sample", "EXPECT_EQ(1, 2)"));
    program_result failing = repeat({argument});
    EXPECT_EQ(failing.status, 1) << failing.output;
    EXPECT_NE(failing.output.find(std::string(argument) + ": run 1 of 2 FAILED"), std::string::npos) << failing.output;
  }
}

// A program named that was never built is built and run; one whose build fails, and a
// regex that no built test matches, are said to be so, not reported as failing runs.
TEST_F(repeat_tests_tool, a_program_not_built_is_built_or_named) {
  struct named_case {
    const char *argument;
    int status;
    const char *says;
  };
  const named_case cases[] = {
      {"other_test", 0, "other_test: 2 of 2 passed"},
      {"broken_test", 1, "broken_test: NOT BUILT: the build of broken_test failed; its output: "},
      {"^nothing\\.", 1,
       "^nothing\\.: NO TESTS: no test program of that name is built, and no built test's name matches it; not "
       "built: 1 test programs"},
  };
  for (const named_case &c : cases) {
    SCOPED_TRACE(c.argument);
    program_result result = repeat({c.argument});
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("ctest exit status"), std::string::npos) << result.output;
  }
  program_result log = run_program({"cat", build + "/repeat_tests/build_broken_test.log"});
  EXPECT_NE(log.output.find("does not compile"), std::string::npos) << log.output;
}

// The census: a label's tests (-L) and the tests without it (-LE) run whole a number of
// times, side by side as scripts/test runs them, every run to its end; a test that failed
// in one run of three is named with its count, the run it first failed in and that
// output's reason, which its kept log holds whole. --fresh makes the build directory anew.
const char census_project[] = R"(cmake_minimum_required(VERSION 3.20)
project(census_check CXX)
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()
foreach(name steady flaky)
  add_executable(${name}_test ${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE GTest::gtest_main)
  gtest_discover_tests(${name}_test PROPERTIES LABELS census)
endforeach()
add_executable(plain_test plain_test.cpp)
target_link_libraries(plain_test PRIVATE GTest::gtest_main)
gtest_discover_tests(plain_test)
)";

// Fails at its second run of all: it counts its runs in a file where it runs.
const char flaky_source[] = R"(#include <gtest/gtest.h>
#include <cstdio>
TEST(flaky, holds_but_once) {
  int runs = 0;
  if (FILE *f = fopen("flaky_runs", "r")) {
    if (fscanf(f, "%d", &runs) != 1) runs = 0;
    fclose(f);
  }
  runs++;
  if (FILE *f = fopen("flaky_runs", "w")) {
    fprintf(f, "%d", runs);
    fclose(f);
  }
  EXPECT_NE(runs, 2) << "the second run fails";
}
TEST(flaky, holds) { EXPECT_EQ(1, 1); }
)";

TEST(repeat_tests_census, a_label_and_the_rest_run_whole_n_times_and_each_failure_is_counted) {
  scratch_directory scratch;
  scratch.write_file("CMakeLists.txt", census_project);
  scratch.write_file("steady_test.cpp", test_source("steady", "EXPECT_EQ(1, 1)"));
  scratch.write_file("plain_test.cpp", test_source("plain", "EXPECT_EQ(1, 1)"));
  scratch.write_file("flaky_test.cpp", flaky_source);
  const std::string build = scratch.file("build é");
  program_result configured = run_program({"cmake", "-S", scratch.path(), "-B", build, "-G", "Ninja"});
  ASSERT_EQ(configured.status, 0) << configured.output;

  // Nothing is built yet: the census builds what its labels run.
  program_result census = run_program({"python3", VELLMORA_SOURCE_DIR "/scripts/repeat-tests", "-n", "3", "-j", "2",
                                       "--build", build, "-L", "census", "-LE", "census"});
  EXPECT_EQ(census.status, 1) << census.output;
  const std::string kept = build + "/repeat_tests/census/L_census_idle/flaky.holds_but_once.log";
  for (const std::string &line : {
           std::string("-L census, idle: 3 runs of 3 tests in "),
           std::string("): 1 test failed\n  FAILED 1 of 3 runs: flaky.holds_but_once (first in run 2; its output: ") +
               kept + ")\n    | " + scratch.path() + "/flaky_test.cpp:14: Failure\n",
           std::string("    | the second run fails\n"),
           std::string("-LE census, idle: 3 runs of 1 test in "),
       }) {
    EXPECT_NE(census.output.find(line), std::string::npos) << line << "\n" << census.output;
  }
  EXPECT_NE(census.output.find("): no test failed\n"), std::string::npos) << census.output;
  EXPECT_EQ(census.output.find("FAILED 1 of 3 runs: flaky.holds\n"), std::string::npos) << census.output;
  program_result log = run_program({"cat", kept});
  EXPECT_NE(log.output.find("[  FAILED  ] flaky.holds_but_once"), std::string::npos) << log.output;

  // Made anew, the build holds nothing of the one before: the flaky test's count of its
  // runs starts again.
  program_result fresh = run_program(
      {"python3", VELLMORA_SOURCE_DIR "/scripts/repeat-tests", "-n", "1", "--fresh", "--build", build, "-L", "census"});
  EXPECT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_NE(fresh.output.find("-L census, idle: 1 run of 3 tests in "), std::string::npos) << fresh.output;
  EXPECT_NE(fresh.output.find("): no test failed\n"), std::string::npos) << fresh.output;
  EXPECT_EQ(run_program({"cat", build + "/flaky_runs"}).output, "1");
}

// Polls every 50 ms for at most 90 s -> whether the condition held.
bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 1800; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// ^C in its terminal, or TERM or HUP sent to it alone, while it runs a test (its program
// whole, or through ctest): it ends at once with that test and says so in one line, never
// with a traceback. KILL, to it alone or to its process group, ends it at once, and its
// worker then ends the test as on a hang-up, saying so.
TEST_F(repeat_tests_tool, a_stop_ends_it_and_its_test_with_one_line) {
  // The test notes its process id in the file MARKS, then runs for minutes.
  scratch.write_file("sample_test.cpp",
                     "#include <gtest/gtest.h>\n#include <unistd.h>\n#include <cstdio>\n#include <cstdlib>\n"
                     "TEST(sample, holds) {\n"
                     "  FILE *marks = fopen(getenv(\"MARKS\"), \"a\");\n"
                     "  fprintf(marks, \"%d\\n\", static_cast<int>(getpid()));\n"
                     "  fclose(marks);\n"
                     "  sleep(300);\n"
                     "}\n");
  struct stop_case {
    const char *what;
    int signal;
    bool to_its_group;  // the terminal's ^C reaches its whole process group
    const char *argument;
  };
  const stop_case cases[] = {
      {"^C, the program run whole", SIGINT, true, "sample_test"},
      {"^C, a run of ctest", SIGINT, true, "^sample\\."},
      {"TERM, the program run whole", SIGTERM, false, "sample_test"},
      {"TERM, a run of ctest", SIGTERM, false, "^sample\\."},
      {"HUP, a run of ctest", SIGHUP, false, "^sample\\."},
      {"KILL to its group, a run of ctest", SIGKILL, true, "^sample\\."},
      {"KILL, the program run whole", SIGKILL, false, "sample_test"},
  };
  const std::string marks = scratch.file("marks");
  const std::string output = scratch.file("output");
  for (const stop_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch.write_file("marks", "");
    const pid_t command = fork();
    if (command == 0) {
      become_terminal_job(output.c_str());
      setenv("MARKS", marks.c_str(), 1);
      execlp("python3", "python3", VELLMORA_SOURCE_DIR "/scripts/repeat-tests", "-n", "2", "--build", build.c_str(),
             c.argument, nullptr);
      _exit(127);
    }
    ASSERT_GT(command, 0);
    setpgid(command, command);
    const bool test_runs = eventually([&] { return atoi(scratch.read_file("marks").c_str()) > 0; });
    kill(c.to_its_group ? -command : command, c.signal);
    int status = 0;
    EXPECT_TRUE(test_runs) << scratch.read_file("output");
    EXPECT_TRUE(eventually([&] { return waitpid(command, &status, WNOHANG) == command; }))
        << "it went on after the stop";
    const bool killed = c.signal == SIGKILL;
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal) << status;
    }
    const pid_t test = atoi(scratch.read_file("marks").c_str());
    EXPECT_TRUE(eventually([&] { return !running(test); })) << "the test it ran is left";
    const std::string line = "repeat-tests: stopped by signal " + std::to_string(killed ? SIGHUP : c.signal) +
                             "; what it started is ended\n";
    // Its worker says so as it ends, after the test.
    eventually([&] { return scratch.read_file("output").find(line) != std::string::npos; });
    const std::string said = scratch.read_file("output");
    EXPECT_EQ(said.find("Traceback"), std::string::npos) << said;
    ASSERT_GE(said.size(), line.size()) << said;
    EXPECT_EQ(said.substr(said.size() - line.size()), line) << said;
    EXPECT_EQ(said.find(line), said.size() - line.size()) << said;
    if (test > 0) kill(test, SIGKILL);
    kill(-command, SIGKILL);
    waitpid(command, nullptr, WNOHANG);
  }
}

// On a clone that was never configured it configures build/asan as scripts/test does,
// then builds and runs what it was asked to.
TEST(repeat_tests_clone, an_unconfigured_clone_is_configured_then_built) {
  scratch_directory scratch;
  scratch.write_file("CMakeLists.txt", project);
  scratch.write_file("sample_test.cpp", test_source("sample", "EXPECT_EQ(1, 1)"));
  scratch.write_file("other_test.cpp", test_source("other", "EXPECT_EQ(2, 2)"));
  scratch.write_file("broken_test.cpp", test_source("broken", "EXPECT_EQ(3, 3)"));
  mkdir(scratch.file("scripts").c_str(), 0755);
  for (const char *name : {"repeat-tests", "test-programs-whole", "build-lock", "begin", "owner-check"}) {
    symlink((std::string(VELLMORA_SOURCE_DIR "/scripts/") + name).c_str(),
            scratch.file(std::string("scripts/") + name).c_str());
  }
  program_result result = run_program({"python3", scratch.file("scripts/repeat-tests"), "-n", "1", "sample_test"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("is not configured; configuring it as scripts/test does"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("sample_test: 1 of 1 passed"), std::string::npos) << result.output;
  program_result cache =
      run_program({"grep", "-x", "VELLMORA_SANITIZE:UNINITIALIZED=ON", scratch.file("build/asan/CMakeCache.txt")});
  EXPECT_EQ(cache.status, 0) << cache.output;
}

// Started at real-time priority, as the README's `sudo chrt -f 10 sudo -u "$USER"
// scripts/repeat-tests ...`, it configures and builds with the ordinary scheduling policy
// (a stand-in cmake notes its own), and runs its tests at real-time priority.
TEST(repeat_tests_clone, a_real_time_start_builds_with_the_ordinary_policy) {
  if (geteuid() != 0) GTEST_SKIP() << "a real-time scheduling policy needs root";
  scratch_directory scratch;
  scratch.write_file("CMakeLists.txt", project);
  scratch.write_file("sample_test.cpp",
                     "#include <gtest/gtest.h>\n#include <sched.h>\n"
                     "TEST(sample, holds) { EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO); }\n");
  scratch.write_file("other_test.cpp", test_source("other", "EXPECT_EQ(2, 2)"));
  scratch.write_file("broken_test.cpp", test_source("broken", "EXPECT_EQ(3, 3)"));
  for (const char *dir : {"scripts", "bin"}) mkdir(scratch.file(dir).c_str(), 0755);
  for (const char *name : {"repeat-tests", "test-programs-whole", "build-lock", "begin", "owner-check", "run-ctest"}) {
    symlink((std::string(VELLMORA_SOURCE_DIR "/scripts/") + name).c_str(),
            scratch.file(std::string("scripts/") + name).c_str());
  }
  program_result cmake = run_program({"sh", "-c", "command -v cmake"});
  ASSERT_EQ(cmake.status, 0) << cmake.output;
  scratch.write_file("bin/cmake", "#!/bin/bash\necho \"$(chrt -p $$ | sed -n 's/.*policy: //p') $1\" >>'" +
                                      scratch.file("journal") + "'\nexec " +
                                      cmake.output.substr(0, cmake.output.find('\n')) + " \"$@\"\n");
  chmod(scratch.file("bin/cmake").c_str(), 0755);
  program_result result = run_program({"chrt", "-f", "10", "env", "PATH=" + scratch.file("bin") + ":" + getenv("PATH"),
                                       "python3", scratch.file("scripts/repeat-tests"), "-n", "1", "sample_test"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("sample_test: 1 of 1 passed"), std::string::npos) << result.output;
  EXPECT_EQ(scratch.read_file("journal"), "SCHED_OTHER -S\nSCHED_OTHER --build\n");
}

// Run as root in a clone of another user's, every script that builds or runs tests
// (each of scripts/ that calls cmake or ctest: one added later too), and root's
// scripts/as-test-user, stops before it installs, lists, configures, builds or makes
// anything, and says how to run it as the owner: the same command, with the arguments it
// was given, quoted for a shell.
TEST(scripts_as_root, every_script_that_builds_or_runs_tests_refuses_another_users_clone) {
  if (geteuid() != 0) GTEST_SKIP() << "the refusal is root's";
  scratch_directory scratch;
  const std::string top = scratch.file("their clone \xc3\xa4");
  const std::string journal = scratch.file("journal");
  for (const std::string &dir : {top, top + "/scripts", top + "/bin"}) mkdir(dir.c_str(), 0755);
  scratch.write_file("their clone \xc3\xa4/CMakeLists.txt", project);
  // Stand-ins that note each call: the packages' installer, cmake and ctest.
  for (const char *name : {"scripts/install-deps", "bin/cmake", "bin/ctest"}) {
    scratch.write_file(std::string("their clone \xc3\xa4/") + name,
                       std::string("#!/bin/bash\necho ") + name + " \"$@\" >>'" + journal + "'\n");
    chmod((top + "/" + name).c_str(), 0755);
  }
  std::vector<std::string> builders;
  DIR *scripts = opendir(VELLMORA_SOURCE_DIR "/scripts");
  while (dirent *entry = scripts ? readdir(scripts) : nullptr) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name == "install-deps") continue;
    const std::string source = std::string(VELLMORA_SOURCE_DIR "/scripts/") + name;
    symlink(source.c_str(), (top + "/scripts/" + name).c_str());
    program_result text = run_program({"cat", source});
    if (text.output.find("cmake -S") != std::string::npos || text.output.find("cmake --build") != std::string::npos ||
        text.output.find("ctest") != std::string::npos || name == "as-test-user") {
      builders.push_back(name);
    }
  }
  if (scripts) closedir(scripts);
  ASSERT_GE(builders.size(), 7u);
  ASSERT_EQ(run_program({"chown", "-R", "65534:65534", top}).status, 0);

  const std::map<std::string, std::vector<std::string>> arguments = {
      {"repeat-tests", {"-n", "1", "sample_test", "^it's \xc3\xa9\\."}},
      {"test-programs-whole", {"build/asan"}},
      {"fuzz", {"none", "1"}},
      {"as-test-user", {"build/asan/unprivileged", "true"}}};
  // The arguments as the advice gives them.
  const std::map<std::string, std::string> advised = {{"repeat-tests", " -n 1 sample_test '^it'\\''s \xc3\xa9\\.'"},
                                                      {"test-programs-whole", " build/asan"},
                                                      {"fuzz", " none 1"},
                                                      {"as-test-user", " build/asan/unprivileged true"}};
  for (const std::string &name : builders) {
    SCOPED_TRACE(name);
    program_result head = run_program({"head", "-n", "1", top + "/scripts/" + name});
    // Nothing of the environment the test was given (a VELLMORA_* variable would be
    // named in the advice).
    std::vector<std::string> command = {"env",
                                        "-i",
                                        "PATH=" + top + "/bin:/usr/local/bin:/usr/bin:/bin",
                                        "HOME=" + top,
                                        head.output.find("python3") != std::string::npos ? "python3" : "bash",
                                        top + "/scripts/" + name};
    if (arguments.count(name)) {
      command.insert(command.end(), arguments.at(name).begin(), arguments.at(name).end());
    }
    program_result result = run_program(command);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("belongs to"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("sudo -u"), std::string::npos) << result.output;
    const std::string given = advised.count(name) ? advised.at(name) : "";
    EXPECT_NE(result.output.find("scripts/" + name + "'" + given + "\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("&& scripts/" + name + given + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(scratch.read_file("journal"), "");
    EXPECT_NE(access((top + "/build").c_str(), F_OK), 0) << "a build directory was made";
    remove(journal.c_str());
    run_program({"rm", "-rf", top + "/build"});
  }
}

}  // namespace
