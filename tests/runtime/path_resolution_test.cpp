#include "runtime/path_resolution.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/other_user.h"
#include "support/scratch_directory.h"

namespace {

// The system's own look-up of an existing name, as the oracle of the walk.
std::string real_path(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

// A tree of directories, files and links (the saver's own, so the rule lets each pass):
//   d/  d/inner/  d/file
//   up -> d/inner       rel -> d/file       abs -> <scratch>/d/file    chain -> rel
//   dir -> d            dangling -> d/new   loop -> loop2 -> loop
//   l1 -> d, l2 -> l1, ... l40 -> l39       too_many -> l40/file
void make_tree(const scratch_directory &dir) {
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("d/inner").c_str(), 0700), 0);
  dir.write_file("d/file", "x");
  const std::pair<const char *, std::string> links[] = {
      {"up", "d/inner"},     {"rel", "d/file"}, {"abs", dir.file("d/file")}, {"chain", "rel"},         {"dir", "d"},
      {"dangling", "d/new"}, {"loop", "loop2"}, {"loop2", "loop"},           {"too_many", "l40/file"},
  };
  for (const auto &[name, held] : links) ASSERT_EQ(symlink(held.c_str(), dir.file(name).c_str()), 0) << name;
  std::string previous = "d";
  for (int i = 1; i <= 40; i++) {
    const std::string link = "l" + std::to_string(i);
    ASSERT_EQ(symlink(previous.c_str(), dir.file(link).c_str()), 0);
    previous = link;
  }
}

struct walk_case {
  const char *path;  // under the scratch directory
  // The name found, under the scratch directory as the system names it; null when the
  // walk stops.
  const char *found;
  int error;
};

const walk_case walk_cases[] = {
    {"d/file", "d/file", 0},
    {"rel", "d/file", 0},
    {"abs", "d/file", 0},
    {"chain", "d/file", 0},
    {"dir/file", "d/file", 0},
    {"dir//./inner/", "d/inner", 0},
    // ".." steps back over the directory a link reached, not over the link.
    {"up/../file", "d/file", 0},
    {"dir/inner/../file", "d/file", 0},
    // A last name that is not there yet, straight or at the end of a link.
    {"dir/new", "d/new", 0},
    {"dangling", "d/new", 0},
    // Forty links in one walk are followed, the forty-first is one too many.
    {"l40/file", "d/file", 0},
    {"too_many", nullptr, ELOOP},
    {"loop", nullptr, ELOOP},
    {"missing/file", nullptr, ENOENT},
    {"d/file/x", nullptr, ENOTDIR},
    {"rel/", nullptr, ENOTDIR},
};

// The walk finds the name that the system's own look-up finds, with no link left in it,
// and stops where the system would.
TEST(path_resolution, finds_the_name_the_system_finds) {
  scratch_directory dir;
  make_tree(dir);
  const std::string root = real_path(dir.path());
  for (const walk_case &c : walk_cases) {
    SCOPED_TRACE(c.path);
    char name[PATH_MAX];
    EXPECT_EQ(krel_resolve_path(dir.file(c.path).c_str(), name), c.error);
    if (!c.found) continue;
    EXPECT_EQ(std::string(name), root + "/" + c.found);
    if (std::string(c.found) != "d/new") {
      EXPECT_EQ(real_path(dir.file(c.path)), name);
    }
  }
}

// A relative path is walked from the current directory and stays relative; "." and ".."
// climb as the system climbs.
TEST(path_resolution, a_relative_path_stays_relative) {
  scratch_directory dir;
  make_tree(dir);
  char saved[PATH_MAX];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  ASSERT_EQ(chdir(dir.file("d/inner").c_str()), 0);
  const struct {
    const char *path;
    const char *found;
  } cases[] = {{"../../up/../file", "../../d/file"}, {".", "."}, {"./x", "x"}, {"../../rel", "../../d/file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char name[PATH_MAX];
    EXPECT_EQ(krel_resolve_path(c.path, name), 0);
    EXPECT_STREQ(name, c.found);
  }
  char name[PATH_MAX];
  EXPECT_EQ(krel_resolve_path("", name), ENOENT);
  EXPECT_EQ(krel_resolve_path(nullptr, name), ENOENT);
  ASSERT_EQ(chdir(saved), 0);
}

// The refusal names the link that another user planted, wherever it stands in the path.
TEST(path_resolution, a_refusal_names_the_planted_link) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "making a link as another user needs root";
  scratch_directory dir;
  make_tree(dir);
  const std::string shared = dir.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_TRUE(make_link_as(nobody_user, dir.file("d"), shared + "/x"));
  ASSERT_EQ(symlink((shared + "/x/inner").c_str(), dir.file("through").c_str()), 0);
  for (const char *path : {"shared/x/file", "through/../file"}) {
    SCOPED_TRACE(path);
    char name[PATH_MAX];
    krel_refused_link refused;
    EXPECT_EQ(krel_resolve_path(dir.file(path).c_str(), name, &refused), EACCES);
    EXPECT_EQ(std::string(refused.name), real_path(shared) + "/x");
    EXPECT_EQ(refused.owner, nobody_user);
  }
}

}  // namespace

namespace {

// A process's open file through /proc (where /dev/stdout leads) names a pipe that no
// path reaches: the walk follows the links up to it and leaves that last one for the
// open; a link of /proc on the way to a directory is followed as any other.
TEST(path_resolution, a_link_of_proc_to_an_open_file_is_left_for_the_open) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string expected = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pipe_ends[1]);
  char name[PATH_MAX];
  bool system_link = false;
  EXPECT_EQ(krel_resolve_path(("/proc/self/fd/" + std::to_string(pipe_ends[1])).c_str(), name, nullptr, &system_link),
            0);
  EXPECT_EQ(std::string(name), expected);
  EXPECT_TRUE(system_link);
  close(pipe_ends[0]);
  close(pipe_ends[1]);

  EXPECT_EQ(krel_resolve_path("/proc/self/cwd/.", name, nullptr, &system_link), 0);
  EXPECT_EQ(std::string(name), real_path("."));
  EXPECT_FALSE(system_link);
}

}  // namespace
