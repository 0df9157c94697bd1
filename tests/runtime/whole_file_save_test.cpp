#include "runtime/whole_file_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/planted_file.h"
#include "support/scratch_directory.h"

namespace {

std::vector<std::string> entries(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries(const scratch_directory &dir) {
  return entries(dir.path());
}

// One whole save of text to path: what commit answered, or -1 when begin refused.
int save_text(const std::string &path, const char *text) {
  krel_whole_file_save save;
  FILE *file = save.begin(path.c_str());
  if (!file) return -1;
  fputs(text, file);
  return save.commit();
}

std::string link_text(const std::string &path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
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

// Links to save through: "links" holds the links, "files" the files they lead to. Each
// link is saved through and stays as it was; the file at the end gets the content.
struct link_case {
  const char *name;
  std::vector<std::pair<const char *, const char *>> links;  // link in "links", what it holds
  const char *saved_through;                                 // the link the save is given
  const char *end_file;                                      // in "files"; null: the save is refused
  bool end_existed;
};

const link_case link_cases[] = {
    {"relative link to another directory", {{"log", "../files/real"}}, "log", "real", true},
    {"absolute link", {{"log", "@/files/real"}}, "log", "real", true},
    {"chain of links", {{"log", "step"}, {"step", "../files/real"}}, "log", "real", true},
    {"link to a file not made yet", {{"log", "../files/new"}}, "log", "new", false},
    {"loop of links", {{"log", "step"}, {"step", "log"}}, "log", nullptr, false},
};

TEST(whole_file_save, a_link_is_saved_through_and_stays) {
  for (const link_case &c : link_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const std::string links = dir.file("links");
    const std::string files = dir.file("files");
    ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
    if (c.end_existed) dir.write_file(std::string("files/") + c.end_file, "old content\n");
    for (const auto &[name, held] : c.links) {
      const std::string target = held[0] == '@' ? dir.path() + (held + 1) : held;
      ASSERT_EQ(symlink(target.c_str(), (links + "/" + name).c_str()), 0);
    }
    const int result = save_text(links + "/" + c.saved_through, "new content\n");
    std::vector<std::string> link_names;
    for (const auto &[name, held] : c.links) {
      link_names.push_back(name);
      EXPECT_EQ(link_text(links + "/" + name), held[0] == '@' ? dir.path() + (held + 1) : held) << name;
    }
    std::sort(link_names.begin(), link_names.end());
    EXPECT_EQ(entries(links), link_names);
    if (c.end_file) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(dir.read_file(std::string("files/") + c.end_file), "new content\n");
      EXPECT_EQ(entries(files), std::vector<std::string>{c.end_file});
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(entries(files).empty());
    }
  }
}

// A FIFO, a device or a socket is never opened by a save, nor replaced; neither is a
// directory, and neither is such a node behind a link.
struct node_case {
  const char *name;
  planted_file_kind kind;
  bool behind_link;
};

const node_case node_cases[] = {
    {"fifo", planted_file_kind::fifo, false},
    {"device", planted_file_kind::device, false},
    {"socket", planted_file_kind::socket, false},
    {"fifo behind a link", planted_file_kind::fifo, true},
    {"device behind a link", planted_file_kind::device, true},
};

TEST(whole_file_save, what_is_not_a_regular_file_is_never_replaced) {
  for (const node_case &c : node_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    planted_file node(dir.file("node"), c.kind);
    if (!node.made()) {
      ADD_FAILURE() << node.why();
      continue;
    }
    std::string path = dir.file("node");
    if (c.behind_link) {
      ASSERT_EQ(symlink("node", dir.file("link").c_str()), 0);
      path = dir.file("link");
    }
    EXPECT_EQ(save_text(path, "new content\n"), -1);
    EXPECT_TRUE(node.unchanged());
    EXPECT_EQ(entries(dir).size(), c.behind_link ? 2u : 1u);
  }

  scratch_directory dir;
  const std::string directory = dir.file("d");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  EXPECT_EQ(save_text(directory, "new content\n"), -1);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"d"});
  EXPECT_TRUE(entries(directory).empty());

  // A node put in the file's place while the save was being written stays too.
  const std::string path = dir.file("settings.cfg");
  dir.write_file("settings.cfg", "old content\n");
  krel_whole_file_save save;
  FILE *file = save.begin(path.c_str());
  ASSERT_NE(file, nullptr);
  fputs("new content\n", file);
  ASSERT_EQ(unlink(path.c_str()), 0);
  planted_file fifo(path, planted_file_kind::fifo);
  ASSERT_TRUE(fifo.made()) << fifo.why();
  EXPECT_EQ(save.commit(), 0);
  EXPECT_TRUE(fifo.unchanged());
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"d", "settings.cfg"}));
}

// A replaced file keeps its permission bits whatever the process's file mode mask, and
// its owner where the process may set it (root may).
struct kept_case {
  const char *name;
  mode_t mode;
  bool other_owner;
};

const kept_case kept_cases[] = {
    {"private", 0600, false},         {"group readable", 0640, false}, {"read-only", 0444, false},
    {"readable by all", 0664, false}, {"another user's", 0640, true},
};

TEST(whole_file_save, a_replaced_file_keeps_its_mode_and_owner) {
  const mode_t saved_mask = umask(022);
  for (const kept_case &c : kept_cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && geteuid() != 0) continue;
    scratch_directory dir;
    const std::string path = dir.write_file("settings.cfg", "old content\n");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    constexpr uid_t other = 4321;
    if (c.other_owner) {
      ASSERT_EQ(chown(path.c_str(), other, other), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(save_text(path, "new content\n"), 1);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(dir.read_file("settings.cfg"), "new content\n");
  }
  umask(saved_mask);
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
