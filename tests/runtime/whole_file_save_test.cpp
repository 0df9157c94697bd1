#include "runtime/whole_file_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/main_thread_saving.h"
#include "support/child_process.h"
#include "support/full_disk.h"
#include "support/other_user.h"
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

// The bound of an orderly end (orderly_exit.h) waits while the main thread saves: a
// save counts from the first call of its begin to its commit or discard. A begin that
// fails, a second begin and an object destroyed mid-save leave nothing counted, else the
// bound would wait on a save long over; another thread's save counts nothing.
TEST(whole_file_save, counts_as_the_main_thread_saving_from_its_begin_to_its_end) {
  scratch_directory dir;
  std::filesystem::create_directory(dir.file("a_directory"));
  {
    krel_whole_file_save save;
    EXPECT_EQ(save.begin(dir.file("missing/x.cfg").c_str()), nullptr);
    EXPECT_EQ(save.begin(dir.file("a_directory").c_str()), nullptr);
    EXPECT_EQ(krel_main_thread_saves_under_way(), 0);
    ASSERT_NE(save.begin(dir.file("x.cfg").c_str()), nullptr);
    EXPECT_EQ(krel_main_thread_saves_under_way(), 1);
    ASSERT_NE(save.begin(dir.file("y.cfg").c_str()), nullptr);
    EXPECT_EQ(krel_main_thread_saves_under_way(), 1);
    EXPECT_EQ(save.commit(), 1);
    EXPECT_EQ(krel_main_thread_saves_under_way(), 0);
    ASSERT_NE(save.begin(dir.file("x.cfg").c_str()), nullptr);
    save.discard();
    EXPECT_EQ(krel_main_thread_saves_under_way(), 0);
    ASSERT_NE(save.begin(dir.file("x.cfg").c_str()), nullptr);
  }
  EXPECT_EQ(krel_main_thread_saves_under_way(), 0);
  std::thread([&dir] {
    krel_whole_file_save save;
    ASSERT_NE(save.begin(dir.file("z.cfg").c_str()), nullptr);
    EXPECT_EQ(krel_main_thread_saves_under_way(), 0);
  }).join();
}

// Links to save through, in three directories: "links" (the saver's own, 0700),
// "shared" (sticky and open to all like /tmp, owned by another user) and "open" (open to
// all without the sticky bit); "files" holds the files they lead to. Each link stays as
// it was; the file at the end gets the content unless the save is refused, and then
// nothing is touched.
enum class link_maker { saver, other_user, directory_owner };

struct link_made {
  const char *name;  // "links/log", "shared/step" ...
  const char *held;  // '@': the scratch directory's path before the rest
  link_maker by;
};

struct link_case {
  const char *name;
  std::vector<link_made> links;
  const char *saved_through;
  const char *end_file;  // in "files"
  bool end_existed;
  int refused_with;  // the save's error when it is refused, 0 when it is saved
};

constexpr auto saver = link_maker::saver;
constexpr auto other_user = link_maker::other_user;
constexpr auto directory_owner = link_maker::directory_owner;

const link_case link_cases[] = {
    {"relative link to another directory", {{"links/log", "../files/real", saver}}, "links/log", "real", true, 0},
    {"absolute link", {{"links/log", "@/files/real", saver}}, "links/log", "real", true, 0},
    {"chain of links",
     {{"links/log", "step", saver}, {"links/step", "../files/real", saver}},
     "links/log",
     "real",
     true,
     0},
    {"link to a file not made yet", {{"links/log", "../files/new", saver}}, "links/log", "new", false, 0},
    {"loop of links", {{"links/log", "step", saver}, {"links/step", "log", saver}}, "links/log", "real", true, ELOOP},
    // In a sticky directory open to all, only the saver's links and its owner's count.
    {"another user's link in a shared directory",
     {{"shared/log", "../files/real", other_user}},
     "shared/log",
     "real",
     true,
     EACCES},
    {"another user's link to a file not made yet",
     {{"shared/log", "@/files/new", other_user}},
     "shared/log",
     "new",
     false,
     EACCES},
    {"another user's link further along a chain",
     {{"links/log", "../shared/step", saver}, {"shared/step", "../files/real", other_user}},
     "links/log",
     "real",
     true,
     EACCES},
    {"the saver's own link in a shared directory",
     {{"shared/log", "../files/real", saver}},
     "shared/log",
     "real",
     true,
     0},
    {"the directory owner's link in a shared directory",
     {{"links/log", "../shared/step", saver}, {"shared/step", "../files/real", directory_owner}},
     "links/log",
     "real",
     true,
     0},
    {"another user's link where the directory is not sticky",
     {{"open/log", "../files/real", other_user}},
     "open/log",
     "real",
     true,
     0},
    // The rule holds at a link that leads to a directory of the path as well.
    {"another user's link to a directory",
     {{"shared/dir", "../files", other_user}},
     "shared/dir/real",
     "real",
     true,
     EACCES},
    {"another user's link to a directory, toward a file not made yet",
     {{"shared/dir", "@/files", other_user}},
     "shared/dir/new",
     "new",
     false,
     EACCES},
    {"another user's link to a directory further along a chain",
     {{"links/log", "../shared/dir/real", saver}, {"shared/dir", "../files", other_user}},
     "links/log",
     "real",
     true,
     EACCES},
    {"the saver's own link to a directory in a shared directory",
     {{"shared/dir", "../files", saver}},
     "shared/dir/real",
     "real",
     true,
     0},
    {"the directory owner's link to a directory",
     {{"shared/dir", "@/files", directory_owner}},
     "shared/dir/real",
     "real",
     true,
     0},
};

// The owner of "shared", who is neither the saver nor the other user.
constexpr uid_t shared_directory_owner = 4321;

bool needs_other_users(const link_case &c) {
  return std::any_of(c.links.begin(), c.links.end(), [](const link_made &l) { return l.by != saver; });
}

TEST(whole_file_save, a_link_is_saved_through_and_stays_unless_another_user_planted_it) {
  int skipped = 0;
  for (const link_case &c : link_cases) {
    SCOPED_TRACE(c.name);
    if (needs_other_users(c) && !can_act_as_other_users()) {
      skipped++;
      continue;
    }
    scratch_directory dir;
    const std::string files = dir.file("files");
    ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("links").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("open").c_str(), 0700), 0);
    // chmod: the mode given to mkdir passes through the file mode mask.
    ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
    if (can_act_as_other_users()) {
      ASSERT_EQ(chown(dir.file("shared").c_str(), shared_directory_owner, shared_directory_owner), 0);
    }
    if (c.end_existed) dir.write_file(std::string("files/") + c.end_file, "old content\n");
    auto held_text = [&](const link_made &l) { return l.held[0] == '@' ? dir.path() + (l.held + 1) : l.held; };
    std::map<std::string, std::vector<std::string>> link_names;  // directory: names
    for (const link_made &l : c.links) {
      const std::string path = dir.file(l.name);
      if (l.by == saver) {
        ASSERT_EQ(symlink(held_text(l).c_str(), path.c_str()), 0) << l.name;
      } else {
        const uid_t user = l.by == other_user ? nobody_user : shared_directory_owner;
        ASSERT_TRUE(make_link_as(user, held_text(l), path)) << l.name;
      }
      const std::string name = l.name;
      link_names[name.substr(0, name.find('/'))].push_back(name.substr(name.find('/') + 1));
    }
    krel_whole_file_save save;
    const int result = [&] {
      FILE *file = save.begin(dir.file(c.saved_through).c_str());
      if (!file) return -1;
      fputs("new content\n", file);
      return save.commit();
    }();
    for (const link_made &l : c.links) EXPECT_EQ(link_text(dir.file(l.name)), held_text(l)) << l.name;
    for (auto &[directory, names] : link_names) {
      std::sort(names.begin(), names.end());
      EXPECT_EQ(entries(dir.file(directory)), names) << directory;
    }
    const std::string end_file = std::string("files/") + c.end_file;
    if (!c.refused_with) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(dir.read_file(end_file), "new content\n");
      EXPECT_EQ(entries(files), std::vector<std::string>{c.end_file});
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(save.error(), c.refused_with);
    if (c.end_existed) {
      EXPECT_EQ(dir.read_file(end_file), "old content\n");
      EXPECT_EQ(entries(files), std::vector<std::string>{c.end_file});
    } else {
      EXPECT_TRUE(entries(files).empty());
    }
  }
  if (skipped) GTEST_SKIP() << skipped << " rows with links of other users need root to make those links";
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
  std::string skipped;
  for (const node_case &c : node_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    planted_file node(dir.file("node"), c.kind);
    if (node.needs_privilege()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      continue;
    }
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
  if (!skipped.empty()) GTEST_SKIP() << "rows not run (making a device node needs root): " << skipped;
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

// A save by a user who may not give files away ("nobody", whose only group is nogroup,
// unless a row gives it another): the new file is the saver's. Where its group is not
// the old one, the new group is given nothing and everyone else no more than the old
// group had; a group the saver is in is kept, and so are its bits.
struct unkept_case {
  const char *name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  gid_t saver_also_in;  // a group the saver is in besides nogroup; 0: none
  gid_t group_after;
  mode_t mode_after;
};

constexpr gid_t root_group = 0;
constexpr uid_t someone = 4321;
constexpr gid_t staff = 4000;

const unkept_case unkept_cases[] = {
    {"the saver's own file of a group it is not in", nobody_user, root_group, 0640, 0, nobody_group, 0600},
    {"a group that reads less than everyone", nobody_user, root_group, 0604, 0, nobody_group, 0600},
    {"another user's file of a group it is not in", someone, root_group, 0664, 0, nobody_group, 0604},
    {"another user's file of a group the saver is in", someone, staff, 0660, staff, staff, 0660},
    {"the saver's own file of its own group", nobody_user, nobody_group, 0640, 0, nobody_group, 0640},
};

TEST(whole_file_save, a_file_whose_group_cannot_be_kept_gives_the_new_group_nothing) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "saving as another user needs root";
  for (const unkept_case &c : unkept_cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    const std::string saves = dir.file("saves");
    ASSERT_EQ(mkdir(saves.c_str(), 0700), 0);
    ASSERT_EQ(chown(saves.c_str(), nobody_user, nobody_group), 0);
    const std::string path = dir.write_file("saves/settings.cfg", "old content\n");
    ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::vector<gid_t> groups;
    if (c.saver_also_in) groups.push_back(c.saver_also_in);
    const int status = run_as_user(
        nobody_user, nobody_group, saves, [] { _exit(save_text("settings.cfg", "new content\n") == 1 ? 0 : 1); },
        groups);
    EXPECT_EQ(status, 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(dir.read_file("saves/settings.cfg"), "new content\n");
    EXPECT_EQ(after.st_uid, nobody_user);
    EXPECT_EQ(after.st_gid, c.group_after);
    EXPECT_EQ(after.st_mode & 07777, c.mode_after) << std::oct << (after.st_mode & 07777);
  }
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
