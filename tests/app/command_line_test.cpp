/*
 * Checks how krel_client_read_command_line turns an argument vector into the launcher_version
 * buffer and into debug log lines. The parameterized suite runs a table of argument lists and
 * looks only at the stored version, while the command_line_log tests also compare the log text or
 * the reports. launcher_version is global and outlives a test, so it is emptied before each call,
 * or a version left by an earlier test could pass for a new one.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/report.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"

namespace {

// The arguments include the executable name at index 0, as in main. An empty launcher_version
// means that nothing may be stored.
struct command_line_case {
  const char *name;
  std::vector<const char *> arguments;
  const char *launcher_version;
};

// The rows fix the order of the tests on an argument: flag first, then awaited version, then old
// launcher. So "-l -n" stores "-n" as the version, while in "-l -l 3.1" the second flag is again a
// flag and 3.1 is stored.
const command_line_case command_line_cases[] = {
    {"no_arguments", {"vellmora"}, ""},
    {"launcher_version", {"vellmora", "-l", "3.1"}, "3.1"},
    {"flag_in_upper_case", {"vellmora", "-L", "3.1"}, "3.1"},
    {"flag_as_last_argument", {"vellmora", "-l"}, ""},
    {"flag_tested_before_old_launcher", {"vellmora", "-l", "-n"}, "-n"},
    {"old_launcher", {"vellmora", "-n"}, "(old style launcher)"},
    {"flag_twice_then_version", {"vellmora", "-l", "-l", "3.1"}, "3.1"},
    {"later_version_wins", {"vellmora", "-n", "-l", "4"}, "4"},
    {"unknown_arguments_only_logged", {"vellmora", "--geometry", "3.1"}, ""},
    {"version_taken_once", {"vellmora", "-l", "3.1", "extra"}, "3.1"},
    // The program's own name is never an option.
    {"executable_named_like_the_flag", {"-l", "5"}, ""},
};

class command_line : public testing::TestWithParam<command_line_case> {
 protected:
  void SetUp() override { launcher_version[0] = 0; }
};

TEST_P(command_line, stores_the_launcher_version) {
  const command_line_case &c = GetParam();
  log_capture log;
  // The vector has no closing null pointer, unlike the argv of main, so the count alone must stop
  // the reader. With "-l" as the last argument there is no next element to look at.
  krel_client_read_command_line(static_cast<int>(c.arguments.size()), c.arguments.data());
  EXPECT_STREQ(launcher_version, c.launcher_version);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(arguments, command_line, testing::ValuesIn(command_line_cases),
                         [](const testing::TestParamInfo<command_line_case> &info) { return info.param.name; });

TEST(command_line_log, names_every_argument_by_its_kind) {
  report_state_guard state;
  log_capture log;
  launcher_version[0] = 0;
  const char *arguments[] = {"vellmora", "-l", "3.1", "-n", "x y"};
  krel_client_read_command_line(5, arguments);
  EXPECT_EQ(log.text(),
            "DEBUG - Command line executable name:  vellmora\n"
            "DEBUG - Command line launcher flag:    -l\n"
            "DEBUG - Command line launcher version: 3.1\n"
            "DEBUG - Command line old launcher:     -n\n"
            "DEBUG - Unknown command line arg:      x y\n");
  // "-n" comes after the version, so its text replaces the 3.1 stored two arguments earlier.
  EXPECT_STREQ(launcher_version, "(old style launcher)");
}

// Arguments are the system's bytes: a path is logged as the file system names it, a
// control byte cannot break the line, and the version the about screen shows is ASCII.
TEST(command_line_log, logs_the_bytes_of_each_argument_and_keeps_the_version_in_ascii) {
  report_state_guard state;
  log_capture log;
  launcher_version[0] = 0;
  // The pairs \xc3\xb8 and \xc3\xa9 are UTF-8 letters, while \xff can never occur in UTF-8.
  const char *arguments[] = {"/home/bj\xc3\xb8rn/jeu \xc3\xa9/vellmora", "-l", "3.1 \xc3\xa9", "bad\xff\nline"};
  krel_client_read_command_line(4, arguments);
  // Only the newline turns into a period; \xff and the UTF-8 pairs reach the log unchanged.
  EXPECT_EQ(log.text(),
            "DEBUG - Command line executable name:  /home/bj\xc3\xb8rn/jeu \xc3\xa9/vellmora\n"
            "DEBUG - Command line launcher flag:    -l\n"
            "DEBUG - Command line launcher version: 3.1 \xc3\xa9\n"
            "DEBUG - Unknown command line arg:      bad\xff.line\n");
  // The stored copy differs from the logged one: the two bytes of the accented letter become a
  // single plain e.
  EXPECT_STREQ(launcher_version, "3.1 e");
}

TEST(command_line_log, stays_quiet_at_debug_level_1_but_still_stores) {
  report_state_guard state;
  log_capture log;
  // The level governs logging only, so the version must be stored here too.
  krel_debug_level = 1;
  launcher_version[0] = 0;
  const char *arguments[] = {"vellmora", "-l", "3.1", "x"};
  krel_client_read_command_line(4, arguments);
  EXPECT_EQ(log.text(), "");
  EXPECT_STREQ(launcher_version, "3.1");
}

TEST(command_line_log, overlong_version_is_cut_to_256_characters_and_reported) {
  report_recorder reports;
  log_capture log;
  launcher_version[0] = 0;
  std::string version(300, 'v');
  const char *arguments[] = {"vellmora", "-l", version.c_str()};
  krel_client_read_command_line(3, arguments);
  // The size 257 in the report counts the terminating null, which leaves 256 characters: of the
  // 300 given, the last 44 are lost.
  EXPECT_EQ(std::string(launcher_version), version.substr(0, 256));
  EXPECT_EQ(reports.count_containing("Error in safe_strcpy(), overflow of dest, size 257"), 1u);
}

}  // namespace
