#include "app/config_directory.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/recorded_notices.h"
#include "runtime/string_buffer.h"
#include "support/home_guard.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

const char checking[] = "Checking config directory: ";

std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Choosing the directory may tell the player where the settings are kept: such lines
// do not wait for the next test's display.
class config_directory_test : public testing::Test {
 protected:
  recorded_notices untold;
};
class config_directory_choice : public config_directory_test {};
class config_directory_change : public config_directory_test {};
class config_directory_check : public config_directory_test {};

// The working directory for one scope.
class working_directory_guard {
 public:
  explicit working_directory_guard(const std::string &path) : saved(current_directory()) {
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  ~working_directory_guard() { EXPECT_EQ(chdir(saved.c_str()), 0); }

 private:
  std::string saved;
};

// A base name of the test's own, so that the "/tmp/" candidate never touches the real
// client's directory; whatever the test leaves at "/tmp/" + name goes at the end.
class scratch_base_name {
 public:
  scratch_base_name() {
    static std::atomic<int> counter{0};
    name = "vellmora-configdir-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    tmp_path = "/tmp/" + name;
    cleanup();
  }
  ~scratch_base_name() { cleanup(); }

  std::string name;
  std::string tmp_path;

 private:
  void cleanup() {
    std::error_code error;
    std::filesystem::remove_all(tmp_path, error);
  }
};

// A scratch home directory (not yet made, so that its creation with parents is shown)
// and a scratch working directory, with the four candidates in their order.
struct candidate_world {
  candidate_world() {
    home = scratch.file("users/player");
    work = scratch.file("work");
    std::filesystem::create_directory(work);
    candidates = {home + "/." + base.name, work + "/." + base.name, base.tmp_path, work + "/" + base.name};
  }

  scratch_directory scratch;
  scratch_base_name base;
  std::string home;
  std::string work;
  std::vector<std::string> candidates;
};

void put_file_in_the_way(const std::string &path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fputs("in the way\n", f);
  fclose(f);
}

std::vector<std::string> checking_lines(const report_recorder &reports) {
  std::vector<std::string> lines;
  for (const recorded_report &r : reports.reports()) {
    if (r.text.rfind(checking, 0) == 0) lines.push_back(r.text);
  }
  return lines;
}

mode_t permission_bits(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct order_case {
  const char *blocked;  // the candidates (1 to 4) with a plain file in the way
  int chosen;           // the candidate taken, 0 for none
};

const order_case order_cases[] = {
    {"", 1}, {"1", 2}, {"12", 3}, {"123", 4}, {"1234", 0}, {"24", 1}, {"13", 2}, {"134", 2},
};

TEST_F(config_directory_choice, takes_the_first_usable_candidate_and_reports_each_tried) {
  for (const order_case &c : order_cases) {
    SCOPED_TRACE(std::string("blocked ") + c.blocked);
    candidate_world world;
    for (const char *b = c.blocked; *b; b++) put_file_in_the_way(world.candidates[*b - '1']);
    home_guard home(world.home.c_str());
    working_directory_guard cwd(world.work);
    std::string before = krel_client_get_config_directory() ? krel_client_get_config_directory() : "";

    report_recorder reports;
    EXPECT_EQ(krel_client_set_up_config_directory(world.base.name.c_str()), c.chosen ? 1 : 0);

    std::vector<std::string> expected;
    int tried = c.chosen ? c.chosen : 4;
    for (int i = 1; i <= tried; i++) {
      bool blocked = std::string(c.blocked).find(char('0' + i)) != std::string::npos;
      expected.push_back(checking + world.candidates[i - 1] + (blocked ? " [FAIL]" : ""));
    }
    EXPECT_EQ(checking_lines(reports), expected);
    for (const recorded_report &r : reports.reports()) {
      EXPECT_EQ(r.facility, 801) << r.text;
    }

    if (c.chosen) {
      const std::string &path = world.candidates[c.chosen - 1];
      ASSERT_NE(krel_client_get_config_directory(), nullptr);
      EXPECT_EQ(krel_client_get_config_directory(), path);
      EXPECT_EQ(permission_bits(path), 0700u);
      EXPECT_TRUE(std::filesystem::is_empty(path)) << "the test file stays behind";
      EXPECT_EQ(reports.count_text("krel_client_set_up_config_directory() - got final config directory '" + path + "'"),
                1u);
    } else {
      EXPECT_EQ(
          reports.count_text("krel_client_set_up_config_directory() - Giving up.  Cannot create config directory."),
          1u);
      // A failed choice keeps the one made before.
      EXPECT_EQ(krel_client_get_config_directory() ? krel_client_get_config_directory() : "", before);
    }
  }
}

enum class spoil { symlink_to_own_directory, group_writable, others_writable, other_owner };

struct refused_case {
  const char *name;
  int candidate;  // the spoiled candidate; those before it have a file in the way
  spoil how;
};

const refused_case refused_cases[] = {
    {"tmp is a link", 3, spoil::symlink_to_own_directory},
    {"tmp is group-writable", 3, spoil::group_writable},
    {"tmp is writable by others", 3, spoil::others_writable},
    {"tmp belongs to another user", 3, spoil::other_owner},
    {"home candidate is a link", 1, spoil::symlink_to_own_directory},
    {"working-directory candidate is group-writable", 2, spoil::group_writable},
};

// The mend for a shared place: an existing directory that someone else made, or linked
// to a place of their choosing, is not taken, however writable it is.
TEST_F(config_directory_choice, refuses_a_directory_that_is_not_this_users_alone) {
  for (const refused_case &c : refused_cases) {
    SCOPED_TRACE(c.name);
    // Only the superuser can give a directory away.
    if (c.how == spoil::other_owner && geteuid() != 0) continue;
    candidate_world world;
    for (int i = 1; i < c.candidate; i++) put_file_in_the_way(world.candidates[i - 1]);
    const std::string &spoiled = world.candidates[c.candidate - 1];
    std::filesystem::create_directories(std::filesystem::path(spoiled).parent_path());
    std::string elsewhere = world.scratch.file("elsewhere");
    switch (c.how) {
      case spoil::symlink_to_own_directory:
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        ASSERT_EQ(symlink(elsewhere.c_str(), spoiled.c_str()), 0);
        break;
      case spoil::group_writable:
        ASSERT_EQ(mkdir(spoiled.c_str(), 0700), 0);
        ASSERT_EQ(chmod(spoiled.c_str(), 0770), 0);
        break;
      case spoil::others_writable:
        ASSERT_EQ(mkdir(spoiled.c_str(), 0700), 0);
        ASSERT_EQ(chmod(spoiled.c_str(), 0703), 0);
        break;
      case spoil::other_owner:
        ASSERT_EQ(mkdir(spoiled.c_str(), 0700), 0);
        ASSERT_EQ(chown(spoiled.c_str(), 65534, 65534), 0);
        break;
    }
    home_guard home(world.home.c_str());
    working_directory_guard cwd(world.work);

    report_recorder reports;
    EXPECT_EQ(krel_client_set_up_config_directory(world.base.name.c_str()), 1);
    std::vector<std::string> lines = checking_lines(reports);
    ASSERT_EQ(lines.size(), (size_t)c.candidate + 1);
    EXPECT_EQ(lines[c.candidate - 1], checking + spoiled + " [FAIL]");
    EXPECT_EQ(lines[c.candidate], checking + world.candidates[c.candidate]);
    EXPECT_EQ(krel_client_get_config_directory(), world.candidates[c.candidate]);
    if (c.how == spoil::symlink_to_own_directory) {
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
  }
}

struct told_case {
  const char *name;
  // Spoils the home candidate of world (nothing: it is usable).
  void (*spoil)(const candidate_world &world);
  // Why the window says it was refused; null: nothing is said.
  const char *reason;
};

const told_case told_cases[] = {
    {"home candidate usable", [](const candidate_world &) {}, nullptr},
    {"a plain file in the way", [](const candidate_world &w) { put_file_in_the_way(w.candidates[0]); },
     "is not a directory"},
    {"a link",
     [](const candidate_world &w) {
       std::filesystem::create_directories(w.home);
       ASSERT_EQ(mkdir(w.scratch.file("elsewhere").c_str(), 0700), 0);
       ASSERT_EQ(symlink(w.scratch.file("elsewhere").c_str(), w.candidates[0].c_str()), 0);
     },
     "is a symbolic link"},
    {"writable by the group",
     [](const candidate_world &w) {
       std::filesystem::create_directories(w.candidates[0]);
       ASSERT_EQ(chmod(w.candidates[0].c_str(), 0770), 0);
     },
     "may be written by other users"},
    {"a home that cannot be made", [](const candidate_world &w) { put_file_in_the_way(w.home); },
     "cannot be made: Not a directory"},
};

// The player learns once, in the main display, where the settings are kept when it is
// not the usual place, and why that was refused.
TEST_F(config_directory_choice, a_directory_other_than_the_first_is_told_with_the_reason) {
  for (const told_case &c : told_cases) {
    SCOPED_TRACE(c.name);
    candidate_world world;
    c.spoil(world);
    home_guard home(world.home.c_str());
    working_directory_guard cwd(world.work);
    report_recorder reports;
    recorded_notices notices;
    ASSERT_EQ(krel_client_set_up_config_directory(world.base.name.c_str()), 1);
    if (!c.reason) {
      EXPECT_EQ(notices.lines(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(notices.lines(),
              std::vector<std::string>{"Your settings are kept in " + world.candidates[1] + ", not in " +
                                       world.candidates[0] + ", which " + c.reason + "."});
  }
}

// An unset HOME and an empty one are the same: no candidate is tried, even with a
// writable working directory.
TEST_F(config_directory_choice, without_home_fails_before_trying_any_candidate) {
  const char *homes[] = {nullptr, ""};
  for (const char *value : homes) {
    SCOPED_TRACE(value ? "empty HOME" : "HOME unset");
    candidate_world world;
    home_guard home(value);
    working_directory_guard cwd(world.work);

    report_recorder reports;
    krel_string_buffer reason;
    EXPECT_EQ(krel_client_cd_to_config_directory(world.base.name.c_str(), &reason), 0);
    EXPECT_STREQ(reason.text(), "unable to get at system config directory");
    EXPECT_EQ(reports.count_text("Error in krel_client_set_up_config_directory(), unable to fetch home directory - "
                                 "please set HOME environment variable and restart."),
              1u);
    EXPECT_TRUE(checking_lines(reports).empty());
    EXPECT_EQ(current_directory(), world.work);
    EXPECT_TRUE(std::filesystem::is_empty(world.work));
  }
}

struct absolute_case {
  const char *name;
  const char *home;  // relative to the scratch directory, or "work/..." for a relative HOME
  bool relative_home;
  const char *blocked;
  std::string (*expected)(const candidate_world &world);
};

const absolute_case absolute_cases[] = {
    {"hidden directory in the working directory", nullptr, false, "1",
     [](const candidate_world &w) { return w.candidates[1]; }},
    {"plain directory in the working directory", nullptr, false, "123",
     [](const candidate_world &w) { return w.candidates[3]; }},
    {"relative HOME", "rel/home", true, "",
     [](const candidate_world &w) { return w.work + "/rel/home/." + w.base.name; }},
};

// The mend for the relative candidates: the chosen path is absolute, so that after the
// change into it, paths built from it still name the directory itself rather than one
// below it.
TEST_F(config_directory_change, keeps_an_absolute_path_that_stays_right_after_the_change) {
  for (const absolute_case &c : absolute_cases) {
    SCOPED_TRACE(c.name);
    candidate_world world;
    for (const char *b = c.blocked; *b; b++) put_file_in_the_way(world.candidates[*b - '1']);
    home_guard home(c.relative_home ? c.home : world.home.c_str());
    working_directory_guard cwd(world.work);
    std::string expected = c.expected(world);

    report_recorder reports;
    krel_string_buffer reason;
    ASSERT_EQ(krel_client_cd_to_config_directory(world.base.name.c_str(), &reason), 1);
    EXPECT_STREQ(reason.text(), "");
    ASSERT_NE(krel_client_get_config_directory(), nullptr);
    EXPECT_EQ(krel_client_get_config_directory(), expected);
    EXPECT_EQ(current_directory(), expected);

    // A file named through the chosen directory lands in the working directory.
    std::string probe = std::string(krel_client_get_config_directory()) + "/probe";
    FILE *f = fopen(probe.c_str(), "w");
    ASSERT_NE(f, nullptr) << probe;
    fclose(f);
    EXPECT_TRUE(std::filesystem::exists("probe"));
  }
}

TEST_F(config_directory_change, second_choice_reports_the_change_and_chooses_again) {
  candidate_world first;
  home_guard home(first.home.c_str());
  working_directory_guard cwd(first.work);
  {
    report_recorder quiet;
    ASSERT_EQ(krel_client_set_up_config_directory(first.base.name.c_str()), 1);
  }

  candidate_world second;
  home_guard second_home(second.home.c_str());
  report_recorder reports;
  ASSERT_EQ(krel_client_set_up_config_directory(second.base.name.c_str()), 1);
  std::vector<recorded_report> list = reports.reports();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].text,
            "Error in krel_client_set_up_config_directory(), attempt to change config directory path after initial "
            "configuration.");
  EXPECT_EQ(list[0].level, (uint32_t)krel_log_sanity);
  EXPECT_EQ(list[1].text, "Old path '" + first.candidates[0] + "', new base name '" + second.base.name + "'");
  EXPECT_EQ(krel_client_get_config_directory(), second.candidates[0]);
}

TEST_F(config_directory_check, reports_each_path_with_its_outcome) {
  scratch_directory scratch;
  std::string plain = scratch.write_file("plain", "x");
  struct {
    std::string path;
    int usable;
    std::string line;
  } cases[] = {
      {scratch.file("a/b/c"), 1, checking + scratch.file("a/b/c")},
      {plain, 0, checking + plain + " [FAIL]"},
      {plain + "/below", 0, checking + plain + "/below [FAIL]"},
      {"", 0, std::string(checking) + " [FAIL]"},
  };
  for (const auto &c : cases) {
    report_recorder reports;
    EXPECT_EQ(krel_client_check_config_directory(c.path.c_str()), c.usable) << c.path;
    ASSERT_EQ(reports.count(), 1u) << c.path;
    EXPECT_EQ(reports.reports()[0].text, c.line);
    EXPECT_EQ(reports.reports()[0].level, (uint32_t)krel_log_info);
  }
  EXPECT_EQ(permission_bits(scratch.file("a/b")), 0700u);
}

}  // namespace
