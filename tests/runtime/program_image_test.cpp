/*
 * Tests the size check on a boot file and the two ways of running an image: one forks a child and
 * returns to the caller, the other replaces the calling process. The images are short shell
 * scripts or plain bytes written to a scratch directory. Results are read from exit statuses, from
 * a file the script writes and from reports caught by a recorder, which has to exist before the
 * call under test.
 */
#include "runtime/program_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/files.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

TEST(boot_file, size_limit_is_100_bytes) {
  scratch_directory dir;
  report_recorder reports;
  std::string small = dir.write_file("small", std::string(99, 'x'));
  // Exactly 100 bytes is enough, and the content plays no part: a run of x is no program, yet it
  // passes.
  std::string enough = dir.write_file("enough", std::string(100, 'x'));
  EXPECT_EQ(krel_is_boot_file_bad(small.c_str()), 1);
  EXPECT_EQ(reports.count_text("krel_is_boot_file_bad() - image '" + small + "' is too small to be valid."), 1u);
  EXPECT_EQ(krel_is_boot_file_bad(enough.c_str()), 0);
  std::string missing = dir.file("missing");
  EXPECT_EQ(krel_is_boot_file_bad(missing.c_str()), 1);
  EXPECT_EQ(reports.count_text("krel_is_boot_file_bad() - cannot open image file '" + missing + "'."), 1u);
}

TEST(fork_exec, missing_image_fails_at_chmod) {
  scratch_directory dir;
  report_recorder reports;
  std::string missing = dir.file("missing");
  char *argv[] = {(char *)"missing", nullptr};
  EXPECT_EQ(krel_fork_exec(missing.c_str(), argv), 0);
  EXPECT_EQ(reports.count_text("Error in krel_fork_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
                               missing),
            1u);
  int status;
  // With no child to wait for, waitpid gives -1, so the failed call left no process behind.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

TEST(fork_exec, starts_the_image_with_its_arguments) {
  scratch_directory dir;
  report_recorder reports;
  // The text is written under a temporary name and then moved, so the output file appears whole or
  // not at all.
  std::string image = dir.write_file("image.sh", "#!/bin/sh\necho \"$1 $2\" > \"$3.tmp\" && mv \"$3.tmp\" \"$3\"\n");
  std::string out = dir.file("out");
  char *argv[] = {(char *)"image.sh", (char *)"one", (char *)"two words", out.data(), nullptr};
  ASSERT_EQ(krel_fork_exec(image.c_str(), argv), 1);
  int status = 0;
  pid_t child = wait(&status);
  EXPECT_GT(child, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read_file("out"), "one two words\n");
  struct stat st;
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(reports.count_text("krel_fork_exec() - trying to run image '" + image + "'"), 1u);
}

TEST(boot_exec, replaces_the_process) {
  scratch_directory dir;
  std::string image = dir.write_file("image.sh", "#!/bin/sh\nexit 42\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char *argv[] = {(char *)"image.sh", nullptr};
    krel_boot_exec(image.c_str(), argv);
    // Reached if the exec fails; 1 differs from the script's 42, and _exit keeps the child out of
    // the remaining tests.
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(boot_exec, failures_return_with_a_report) {
  scratch_directory dir;
  report_recorder reports;
  char *argv[] = {(char *)"x", nullptr};
  std::string missing = dir.file("missing");
  krel_boot_exec(missing.c_str(), argv);
  EXPECT_EQ(reports.count_text("Error in krel_boot_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
                               missing),
            1u);
  // The file exists, so chmod succeeds and the failure comes from exec: error 8 is ENOEXEC, no
  // known program format.
  std::string not_a_program = dir.write_file("data", std::string(200, '\x01'));
  krel_boot_exec(not_a_program.c_str(), argv);
  EXPECT_EQ(reports.count_text("Error in krel_boot_exec(), exec failed.  Return code -1, error code 8. Filename: " +
                               not_a_program),
            1u);
}

}  // namespace
