/*
 * Exercises the file helpers on real directories, each test inside its own scratch directory.
 * Results are checked with independent lstat() and readdir() helpers as well as the return codes,
 * and the error buffer is expected to name the path that failed or to stay empty. The probe for
 * writeable directories creates a randomly named test file, so several tests also check that none
 * is left over.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/random.h"
#include "runtime/string_buffer.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

bool is_dir(const std::string &path) {
  struct stat st;
  // lstat() does not follow links, so a symbolic link to a directory does not count as one.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> entries(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  // A directory that cannot be opened looks empty here, so an empty result alone does not prove
  // that it exists.
  if (!dir) return names;
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

struct mkdir_case {
  const char *path;                   // below the scratch directory
  std::vector<const char *> created;  // directories that must exist afterwards
  std::vector<const char *> absent;   // names that must not
};

// The part after the last separator is not created: "a/b/c" makes a and a/b, while "a/b/c/" makes
// all three. Doubled separators are tolerated, and a backslash separates like a slash.
const mkdir_case mkdir_cases[] = {
    {"a/b/c", {"a", "a/b"}, {"a/b/c"}},   {"a/b/c/", {"a", "a/b", "a/b/c"}, {}}, {"x//y/", {"x", "x/y"}, {}},
    {"p\\q\\r", {"p", "p/q"}, {"p/q/r"}}, {"file-only", {}, {"file-only"}},
};

TEST(recursive_mkdir, creates_the_directories_before_each_separator) {
  for (const mkdir_case &c : mkdir_cases) {
    // A new directory per row keeps one row's results from satisfying or spoiling another's.
    scratch_directory dir;
    krel_string_buffer error;
    std::string path = dir.path() + "/" + c.path;
    EXPECT_EQ(krel_recursive_mkdir(path.c_str(), 0700, &error), 1) << c.path;
    EXPECT_STREQ(error.data, "") << c.path;
    for (const char *name : c.created) EXPECT_TRUE(is_dir(dir.file(name))) << c.path << ": " << name;
    for (const char *name : c.absent) EXPECT_FALSE(krel_file_exists(dir.file(name).c_str())) << c.path << ": " << name;
  }
}

TEST(recursive_mkdir, absolute_path_with_empty_component) {
  scratch_directory dir;
  std::string path = dir.path() + "//x/";
  EXPECT_EQ(krel_recursive_mkdir(path.c_str(), 0700, nullptr), 1);
  EXPECT_TRUE(is_dir(dir.file("x")));
  // Directories that already exist count as success.
  EXPECT_EQ(krel_recursive_mkdir(path.c_str(), 0700, nullptr), 1);
}

TEST(recursive_mkdir, file_in_the_way_fails_at_the_next_level) {
  scratch_directory dir;
  dir.write_file("plain", "x");
  krel_string_buffer error;
  std::string path = dir.path() + "/plain/sub/leaf";
  EXPECT_EQ(krel_recursive_mkdir(path.c_str(), 0700, &error), 0);
  // The existing name "plain" is passed over although it is a file; the failure shows when "sub"
  // is to be created below it, and "leaf" is never reached.
  EXPECT_EQ(std::string(error.data), dir.path() + "/plain/sub");
}

TEST(recursive_mkdir, null_path_is_reported) {
  report_recorder reports;
  EXPECT_EQ(krel_recursive_mkdir(nullptr, 0700, nullptr), 0);
  EXPECT_EQ(reports.count_text("Error in krel_recursive_mkdir(), NULL path."), 1u);
}

TEST(writeable_directory, creates_and_leaves_nothing_behind) {
  scratch_directory dir;
  krel_string_buffer error;
  // No trailing slash, yet "sub" itself is created, unlike with krel_recursive_mkdir() alone.
  std::string path = dir.path() + "/cfg/sub";
  EXPECT_EQ(krel_create_and_check_writeable_directory(path.c_str(), 0700, &error), 1);
  EXPECT_TRUE(is_dir(path));
  EXPECT_TRUE(entries(path).empty());
  EXPECT_STREQ(error.data, "");
}

// Root may write anywhere, so as root the probe runs in a child that gives up its
// privileges first.
TEST(writeable_directory, read_only_directory_fails_without_test_file) {
  scratch_directory dir;
  std::string path = dir.file("ro");
  ASSERT_EQ(mkdir(path.c_str(), 0555), 0);
  // The child may run under another user id and must be able to pass through the scratch directory
  // to reach "ro".
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid() the process no longer has the right to change
    // it. Exit code 3 means the privileges could not be dropped.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    krel_string_buffer error;
    int result = krel_create_and_check_writeable_directory(path.c_str(), 0700, &error);
    // rfind() from position 0 is a prefix test; the rest of the name is random.
    bool named = std::string(error.data).rfind(path + "/xx", 0) == 0;
    // _exit() skips destructors and the test framework's exit work, so the child does not clean up
    // the scratch directory the parent still uses.
    _exit(result != 0 ? 1 : !named ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: probe succeeded, 2: error did not name the test file";
  EXPECT_TRUE(entries(path).empty());
}

// Someone who can write into a shared directory plants a symbolic link under the test
// file's name; the probe must neither follow it nor write through it.
TEST(writeable_directory, refuses_a_symbolic_link_in_place_of_its_test_file) {
  scratch_directory dir;
  std::string path = dir.file("shared");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  std::string target = dir.file("victim");

  // A private generator with the same seed as the global one below yields the same six characters,
  // so the test knows the name the probe will draw first.
  Random predicted;
  predicted.seed(4242);
  krel_string_buffer name;
  name.append("xx");
  predicted.append_base32(&name, 6);
  name.append(".qqq");
  std::string planted = path + "/" + name.data;
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  {
    // The lock covers the seeding only and is released at the end of the block, before the probe
    // runs.
    std::lock_guard<std::mutex> hold(krel_global_random_lock);
    krel_global_random.seed(4242);
  }

  krel_string_buffer error;
  EXPECT_EQ(krel_create_and_check_writeable_directory(path.c_str(), 0700, &error), 0);
  EXPECT_EQ(std::string(error.data), planted);
  // Following the dangling link would have created its target.
  EXPECT_FALSE(krel_file_exists(target.c_str()));
  struct stat st;
  // The link must still be there too: the probe may not delete what it did not create.
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A draw later the name differs, and the probe goes through.
  EXPECT_EQ(krel_create_and_check_writeable_directory(path.c_str(), 0700, nullptr), 1);
}

TEST(writeable_directory, empty_path_tests_the_current_directory) {
  scratch_directory dir;
  char previous[4096];
  ASSERT_NE(krel_getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(krel_chdir(dir.path().c_str()), 0);
  int result = krel_create_and_check_writeable_directory("", 0700, nullptr);
  // Listed before changing back, since "." depends on the current directory. That directory
  // belongs to the whole process, so it is restored before the results are checked.
  std::vector<std::string> left = entries(".");
  ASSERT_EQ(krel_chdir(previous), 0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(left.empty());
}

TEST(own_directory, tells_private_directories_from_others) {
  scratch_directory dir;
  std::string mine = dir.file("mine");
  std::string open_to_all = dir.file("open");
  std::string link = dir.file("link");
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open_to_all.c_str(), 0700), 0);
  // Set with chmod() because the mode given to mkdir() is reduced by the umask.
  ASSERT_EQ(chmod(open_to_all.c_str(), 01777), 0);
  ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
  dir.write_file("file", "x");
  EXPECT_EQ(krel_is_own_directory(mine.c_str()), 1);
  EXPECT_EQ(krel_is_own_directory(open_to_all.c_str()), 0);
  // The link leads to a directory that passes, but the link itself is judged and refused.
  EXPECT_EQ(krel_is_own_directory(link.c_str()), 0);
  EXPECT_EQ(krel_is_own_directory(dir.file("file").c_str()), 0);
  EXPECT_EQ(krel_is_own_directory(dir.file("missing").c_str()), 0);
  EXPECT_EQ(krel_is_own_directory(nullptr), 0);
  // The root directory normally belongs to root, so this only holds for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(krel_is_own_directory("/"), 0);
  }
}

TEST(file_tests, stat_wrappers) {
  scratch_directory dir;
  std::string file = dir.write_file("f", "12345");
  std::string link = dir.file("l");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(krel_file_exists(file.c_str()), 1);
  // Unlike the check for an own directory, this one follows the link to the file.
  EXPECT_EQ(krel_is_regular_file(link.c_str()), 1);
  EXPECT_EQ(krel_is_directory(dir.path().c_str()), 1);
  EXPECT_EQ(krel_is_directory(file.c_str()), 0);
  EXPECT_EQ(krel_file_exists(dir.file("none").c_str()), 0);
  EXPECT_EQ(krel_file_exists(nullptr), 0);

  // The sevens are markers: a failed call must leave the fields as they were.
  krel_file_info info{7, 7, 7, 7};
  EXPECT_EQ(krel_filename_get_file_info(dir.file("none").c_str(), &info), 0);
  EXPECT_EQ(info.size, 7);
  EXPECT_EQ(info.is_directory, 7);
  ASSERT_EQ(krel_filename_get_file_info(file.c_str(), &info), 1);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.is_regular_file, 1);
  EXPECT_EQ(info.is_directory, 0);
  EXPECT_GT(info.mtime, 0);
  ASSERT_EQ(krel_filename_get_file_info(dir.path().c_str(), &info), 1);
  EXPECT_EQ(info.is_regular_file, 0);
  EXPECT_EQ(info.is_directory, 1);

  report_recorder reports;
  EXPECT_EQ(krel_filename_get_file_info(file.c_str(), nullptr), 0);
  EXPECT_EQ(reports.count_text("Error in krel_filename_get_file_info(), NULL dest."), 1u);

  // Unlinking removes the link and not the file behind it; a second attempt finds nothing and
  // returns -1.
  EXPECT_EQ(krel_unlink(link.c_str()), 0);
  EXPECT_EQ(krel_unlink(link.c_str()), -1);
  EXPECT_EQ(krel_file_exists(file.c_str()), 1);
}

}  // namespace
