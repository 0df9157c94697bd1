// scripts/repeat-tests on a small CMake project of its own (GoogleTest programs with
// ctest's test discovery, as this project's are): what it repeats is what the sources
// now say, a program that is not built is named as such, and a build directory never
// configured is configured first.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_directory.h"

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

// On a clone that was never configured it configures build/asan as scripts/test does,
// then builds and runs what it was asked to.
TEST(repeat_tests_clone, an_unconfigured_clone_is_configured_then_built) {
  scratch_directory scratch;
  scratch.write_file("CMakeLists.txt", project);
  scratch.write_file("sample_test.cpp", test_source("sample", "EXPECT_EQ(1, 1)"));
  scratch.write_file("other_test.cpp", test_source("other", "EXPECT_EQ(2, 2)"));
  scratch.write_file("broken_test.cpp", test_source("broken", "EXPECT_EQ(3, 3)"));
  mkdir(scratch.file("scripts").c_str(), 0755);
  for (const char *name : {"repeat-tests", "test-programs-whole", "build-lock"}) {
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

}  // namespace
