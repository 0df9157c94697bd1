#include "runtime/whole_file_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/scratch_directory.h"

namespace {

std::vector<std::string> entries(const scratch_directory &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum class ending { commit, discard, destroyed, write_refused };

struct ending_case {
  const char *name;
  ending how;
  bool target_existed;
  int committed;
  const char *target_after;  // null: no target
};

const ending_case ending_cases[] = {
    {"commit replaces", ending::commit, true, 1, "new content\n"},
    {"commit creates", ending::commit, false, 1, "new content\n"},
    {"discard keeps", ending::discard, true, 0, "old content\n"},
    {"discard creates nothing", ending::discard, false, 0, nullptr},
    {"end of scope keeps", ending::destroyed, true, 0, "old content\n"},
    {"refused write keeps", ending::write_refused, true, 0, "old content\n"},
};

// However a save ends, the target holds the old content or the new, and no temporary
// stays behind.
TEST(whole_file_save, target_is_old_or_new_and_no_temporary_stays) {
  for (const ending_case &c : ending_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    std::string target = dir.file("settings.cfg");
    if (c.target_existed) dir.write_file("settings.cfg", "old content\n");
    int committed = 0;
    if (c.how == ending::write_refused) {
      // The file system lets no file grow beyond 4 bytes.
      child_outcome outcome = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4, 4};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        krel_whole_file_save save;
        FILE *file = save.begin(target.c_str());
        if (!file) _exit(3);
        fputs("new content\n", file);
        _exit(save.commit());
      });
      committed = outcome.exit_status;
    } else {
      krel_whole_file_save save;
      FILE *file = save.begin(target.c_str());
      ASSERT_NE(file, nullptr);
      fputs("new content\n", file);
      // Nothing reaches the target before the commit.
      EXPECT_EQ(dir.read_file("settings.cfg"), c.target_existed ? "old content\n" : "");
      if (c.how == ending::commit) committed = save.commit();
      if (c.how == ending::discard) save.discard();
    }
    EXPECT_EQ(committed, c.committed);
    if (c.target_after) {
      EXPECT_EQ(dir.read_file("settings.cfg"), c.target_after);
      EXPECT_EQ(entries(dir), std::vector<std::string>{"settings.cfg"});
    } else {
      EXPECT_TRUE(entries(dir).empty());
    }
  }
}

// Two saves of one file at once write into temporaries of their own; the later commit
// wins whole.
TEST(whole_file_save, overlapping_saves_do_not_mix) {
  scratch_directory dir;
  std::string target = dir.file("shared.cfg");
  krel_whole_file_save first;
  krel_whole_file_save second;
  FILE *a = first.begin(target.c_str());
  FILE *b = second.begin(target.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  fputs("first, a longer text than the other\n", a);
  fputs("second\n", b);
  EXPECT_EQ(entries(dir).size(), 2u);
  EXPECT_EQ(second.commit(), 1);
  EXPECT_EQ(first.commit(), 1);
  EXPECT_EQ(dir.read_file("shared.cfg"), "first, a longer text than the other\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"shared.cfg"});
}

TEST(whole_file_save, nothing_to_save_into_fails_cleanly) {
  scratch_directory dir;
  krel_whole_file_save save;
  EXPECT_EQ(save.commit(), 0);
  EXPECT_EQ(save.begin(dir.file("missing/x.cfg").c_str()), nullptr);
  EXPECT_EQ(save.begin(""), nullptr);
  EXPECT_EQ(save.begin(nullptr), nullptr);
  EXPECT_EQ(save.commit(), 0);
  // A second begin drops the first temporary.
  ASSERT_NE(save.begin(dir.file("x.cfg").c_str()), nullptr);
  FILE *file = save.begin(dir.file("y.cfg").c_str());
  ASSERT_NE(file, nullptr);
  fputs("y", file);
  EXPECT_EQ(save.commit(), 1);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"y.cfg"});
}

}  // namespace

struct error_case {
  const char *name;
  // Runs one save of target; returns what commit gave (begin failing gives 0).
  int (*save)(krel_whole_file_save *save, const std::string &target);
  int error;
};

int write_and_commit(krel_whole_file_save *save, const std::string &target) {
  FILE *file = save->begin(target.c_str());
  if (!file) return 0;
  fputs("new content\n", file);
  return save->commit();
}

const error_case error_cases[] = {
    {"saved", write_and_commit, 0},
    {"full disk",
     [](krel_whole_file_save *save, const std::string &target) {
       full_disk disk;
       return write_and_commit(save, target);
     },
     ENOSPC},
    {"no directory",
     [](krel_whole_file_save *save, const std::string &target) {
       return write_and_commit(save, target + ".d/settings.cfg");
     },
     ENOENT},
    {"target is a directory",
     [](krel_whole_file_save *save, const std::string &target) {
       std::filesystem::create_directory(target);
       return write_and_commit(save, target);
     },
     EISDIR},
};

// Why a save failed, for the player: the errno of the first call that failed, whichever
// step it was, and none after a save that succeeded.
TEST(whole_file_save, a_failed_save_keeps_the_errno_of_its_first_failure) {
  for (const error_case &c : error_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    krel_whole_file_save save;
    EXPECT_EQ(c.save(&save, dir.file("settings.cfg")), c.error ? 0 : 1);
    EXPECT_EQ(save.error(), c.error);
  }
}
