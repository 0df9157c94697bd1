// A settings file the client could not read (too large, a bad header, no settings of
// its character) is kept beside as NAME.damaged before the first save replaces it, for
// the system configuration and a character's settings alike, in a HOME whose path has a
// blank and a non-ASCII letter.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/recorded_notices.h"
#include "app/system_config.h"
#include "runtime/report.h"
#include "support/home_guard.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

const char header[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
const char character[] = "Alice";

std::string read_bytes(const std::string &path) {
  std::string text;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return "(unreadable)";
  char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  fclose(file);
  return text;
}

void write_bytes(const std::string &path, const std::string &text) {
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(fclose(file), 0);
}

// A file of size bytes whose every line is a well-formed element: damaged by its size
// alone.
std::string too_large(size_t size) {
  std::string text = header;
  while (text.size() < size) text += "<padding>0123456789abcdef</padding>\n";
  return text;
}

// One kind of settings file: how the client loads it, changes a setting and saves it.
struct settings_kind {
  const char *name;
  // The file below the configuration directory.
  const char *file;
  // The damaged files this kind's loader refuses, by what is wrong with them.
  std::vector<std::pair<const char *, std::string>> damages;
  // A file the loader takes.
  std::string good;
  // The same cut short, which the loader reads as far as it goes.
  std::string cut;
};

const std::string system_good = std::string(header) +
                                "<system_config_list>\n  <uuid>abc</uuid>\n  <uuid_create_time>0</uuid_create_time>\n"
                                "  <system_audio_enable>1</system_audio_enable>\n"
                                "  <system_music_enable>1</system_music_enable>\n</system_config_list>\n\n";
const std::string alice_good = std::string(header) + "<single_config>\n  <name>Alice</name>\n</single_config>\n";

const settings_kind kinds[] = {
    {"system configuration",
     "vellmora.cfg",
     {{"larger than 4 MiB", too_large(5 << 20)},
      {"a bad header", "<?xml version=\"1.0\"?\n" + system_good.substr(sizeof header - 1)},
      {"an edit gone wrong", "uuid = abc\nsystem_audio_enable = 0\n"}},
     system_good,
     system_good.substr(0, system_good.find("<uuid_create_time>") + 5)},
    {"character settings",
     "char_configs/Alice.cfg",
     {{"larger than 4 MiB", too_large(5 << 20)},
      {"no settings in it", "uuid = abc\nfont_size = 12\n"},
      {"another character's settings",
       std::string(header) + "<single_config>\n  <name>Bryn</name>\n</single_config>\n"}},
     alice_good,
     alice_good.substr(0, alice_good.find("</single_config>"))},
};

// A configuration directory under a scratch HOME whose path has a blank and a non-ASCII
// letter; the system configuration and Alice's record as the client holds them.
class damaged_settings_file : public testing::Test {
 protected:
  void SetUp() override {
    // The character loader's trace lines are not what these tests read.
    krel_debug_level = 0;
    const std::string home_path = scratch.file("home of Bj\xc3\xb8rn");
    ASSERT_EQ(mkdir(home_path.c_str(), 0700), 0);
    home.emplace(home_path.c_str());
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
    ASSERT_EQ(directory, home_path + "/.Vellmora");
    fs::create_directories(directory + "/char_configs");
  }
  void TearDown() override { home.reset(); }

  std::string path(const settings_kind &kind) const { return directory + "/" + kind.file; }
  std::string copy(const settings_kind &kind) const { return path(kind) + ".damaged"; }

  // Loads the file as the client does: 1 when the loader took it.
  int load(const settings_kind &kind) {
    if (&kind == &kinds[0]) {
      system.emplace();
      return system->load_system_config_file(kind.file);
    }
    record = std::make_unique<character_config>();
    const int loaded = FIXME::fixme_temporary_extract_function(character, record.get());
    // A record refused is made afresh under the character's name (the registry's way).
    if (!loaded) record->set_name(character);
    return loaded;
  }
  // Changes a setting (sound off; the direction buttons on) and saves: 1 when saved.
  int change_and_save(const settings_kind &kind) {
    if (&kind == &kinds[0]) {
      system->set_system_audio_enable(system->system_audio_enable ? 0 : 1);
      return system->change_pending() ? 0 : 1;
    }
    record->direction_button_enable = !record->direction_button_enable;
    return record->save_config_xml();
  }
  // A save again of what a failed one left (the autosave's).
  int save_again(const settings_kind &kind) {
    return &kind == &kinds[0] ? system->save_pending_changes() : record->save_config_xml();
  }
  // Whether the file as it is now loads, with the change of change_and_save.
  bool holds_the_change(const settings_kind &kind) {
    if (&kind == &kinds[0]) {
      const int32_t audio = system->system_audio_enable;
      krel_client_system_config reread;
      return reread.load_system_config_file(kind.file) == 1 && reread.system_audio_enable == audio;
    }
    character_config reread;
    return FIXME::fixme_temporary_extract_function(character, &reread) == 1 &&
           reread.direction_button_enable == record->direction_button_enable;
  }
  // The names in the file's directory that begin with its own (a temporary's too).
  std::vector<std::string> beside(const settings_kind &kind) const {
    const std::string own = fs::path(path(kind)).filename();
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(fs::path(path(kind)).parent_path())) {
      const std::string name = e.path().filename();
      if (name.rfind(own, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string kept_line(const settings_kind &kind) const {
    return "Your settings file " + path(kind) +
           " could not be read, so the client did not use it. It is kept as it was in " + copy(kind) +
           ", and your current settings are saved in its place.";
  }

  report_state_guard report_state;
  report_recorder reports;
  recorded_notices notices;
  scratch_directory scratch;
  std::string directory;
  std::optional<home_guard> home;
  std::optional<krel_client_system_config> system;
  std::unique_ptr<character_config> record;
};

TEST_F(damaged_settings_file, is_kept_beside_before_the_first_save_replaces_it) {
  for (const settings_kind &kind : kinds) {
    for (const auto &[damage, bytes] : kind.damages) {
      SCOPED_TRACE(std::string(kind.name) + ", " + damage);
      fs::remove(copy(kind));
      notices.lines().clear();
      reports.clear();
      write_bytes(path(kind), bytes);
      ASSERT_EQ(load(kind), 0);
      ASSERT_EQ(change_and_save(kind), 1);
      EXPECT_TRUE(read_bytes(copy(kind)) == bytes) << "the copy holds " << read_bytes(copy(kind)).size() << " bytes";
      EXPECT_TRUE(holds_the_change(kind));
      EXPECT_EQ(notices.lines(), std::vector<std::string>{kept_line(kind)});
      EXPECT_EQ(reports.count_text("Kept the damaged settings file '" + path(kind) + "' as '" + copy(kind) +
                                   "' before saving over it."),
                1u);
      // No temporary is left; the copy is a file of its own, not a name of the new file.
      const std::string own = fs::path(path(kind)).filename();
      EXPECT_EQ(beside(kind), (std::vector<std::string>{own, own + ".damaged"}));

      // Later saves are ordinary ones: the copy stays as it is, and nothing more is told.
      ASSERT_EQ(change_and_save(kind), 1);
      EXPECT_TRUE(read_bytes(copy(kind)) == bytes);
      EXPECT_TRUE(holds_the_change(kind));
      EXPECT_EQ(notices.lines().size(), 1u);
    }
  }
}

TEST_F(damaged_settings_file, a_later_damaged_file_replaces_the_first_copy) {
  for (const settings_kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    notices.lines().clear();
    for (const auto &[damage, bytes] : kind.damages) {
      write_bytes(path(kind), bytes);
      ASSERT_EQ(load(kind), 0) << damage;
      ASSERT_EQ(change_and_save(kind), 1) << damage;
      EXPECT_TRUE(read_bytes(copy(kind)) == bytes) << damage;
    }
    EXPECT_EQ(notices.lines().size(), kind.damages.size());
  }
}

// A file missing at the load, or one the loader took (also when cut short), is replaced
// as ever: no copy.
TEST_F(damaged_settings_file, a_missing_or_readable_file_makes_no_copy) {
  for (const settings_kind &kind : kinds) {
    const std::pair<const char *, const std::string *> files[] = {
        {"missing", nullptr}, {"readable", &kind.good}, {"cut short", &kind.cut}};
    for (const auto &[what, bytes] : files) {
      SCOPED_TRACE(std::string(kind.name) + ", " + what);
      fs::remove(path(kind));
      if (bytes) write_bytes(path(kind), *bytes);
      ASSERT_EQ(load(kind), bytes ? 1 : 0);
      ASSERT_EQ(change_and_save(kind), 1);
      EXPECT_TRUE(holds_the_change(kind));
      EXPECT_FALSE(fs::exists(copy(kind)));
      EXPECT_EQ(notices.lines(), std::vector<std::string>{});
    }
  }
}

// The player put a good file in place of the damaged one while the client ran: the copy
// is of what is on disk when the save comes, which the save then replaces.
TEST_F(damaged_settings_file, the_copy_is_of_the_file_on_disk_at_the_save) {
  for (const settings_kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    write_bytes(path(kind), kind.damages[0].second);
    ASSERT_EQ(load(kind), 0);
    write_bytes(path(kind), kind.good);
    ASSERT_EQ(change_and_save(kind), 1);
    EXPECT_EQ(read_bytes(copy(kind)), kind.good);
    EXPECT_TRUE(holds_the_change(kind));
  }
}

// A directory in the copy's place (a name no save may replace, even root's): the damaged
// file is not replaced, the save fails as a failed save does (kept, told once, tried
// again) and succeeds, with the copy, once the way is clear.
TEST_F(damaged_settings_file, a_copy_that_cannot_be_made_leaves_the_damaged_file) {
  for (const settings_kind &kind : kinds) {
    SCOPED_TRACE(kind.name);
    notices.lines().clear();
    const std::string &bytes = kind.damages[1].second;
    write_bytes(path(kind), bytes);
    ASSERT_TRUE(fs::create_directory(copy(kind)));
    write_bytes(copy(kind) + "/inside", "something of the player's");
    ASSERT_EQ(load(kind), 0);
    EXPECT_EQ(change_and_save(kind), 0);
    EXPECT_EQ(save_again(kind), 0);
    EXPECT_TRUE(read_bytes(path(kind)) == bytes);
    EXPECT_EQ(read_bytes(copy(kind) + "/inside"), "something of the player's");
    EXPECT_EQ(notices.lines(), std::vector<std::string>{"Could not save your settings to " + path(kind) +
                                                        ": the file there could not be read, and it could not be "
                                                        "kept as " +
                                                        copy(kind) +
                                                        " first (Is a directory), so it is left as it is. They "
                                                        "will be saved again when possible."});
    EXPECT_EQ(reports.count_text("Error: unable to keep the damaged settings file '" + path(kind) + "' as '" +
                                 copy(kind) + "'. Reason: Is a directory. It is not saved over."),
              2u);
    if (&kind == &kinds[0]) {
      EXPECT_TRUE(system->change_pending());
    }

    fs::remove_all(copy(kind));
    EXPECT_EQ(save_again(kind), 1);
    EXPECT_TRUE(read_bytes(copy(kind)) == bytes);
    EXPECT_TRUE(holds_the_change(kind));
    ASSERT_EQ(notices.lines().size(), 2u);
    EXPECT_EQ(notices.lines()[1], kept_line(kind));
  }
}

// A directory or a named pipe at the name is damaged for the loader but is no file the
// save replaces: it stays as it is, with no copy made, and the save fails as before.
TEST_F(damaged_settings_file, what_is_not_a_regular_file_is_left_without_a_copy) {
  for (const settings_kind &kind : kinds) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (pipe ? ", named pipe" : ", directory"));
      fs::remove_all(path(kind));
      ASSERT_EQ(pipe ? mkfifo(path(kind).c_str(), 0600) : mkdir(path(kind).c_str(), 0700), 0);
      ASSERT_EQ(load(kind), 0);
      EXPECT_EQ(change_and_save(kind), 0);
      struct stat after;
      ASSERT_EQ(lstat(path(kind).c_str(), &after), 0);
      EXPECT_TRUE(pipe ? S_ISFIFO(after.st_mode) : S_ISDIR(after.st_mode));
      EXPECT_FALSE(fs::exists(copy(kind)));
      fs::remove_all(path(kind));
    }
  }
}

// A name that is a link to a damaged file: the save writes through the link (as every
// save does) and the copy of the file it named is kept beside the link's name, also when
// the file is on another file system (/dev/shm, where there is one), where the copy is
// made of its bytes.
TEST_F(damaged_settings_file, a_link_to_a_damaged_file_keeps_the_file_it_names) {
  std::vector<std::string> places = {scratch.path()};
  struct stat shm, here;
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0 &&
      stat(scratch.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev)
    places.push_back("/dev/shm");
  for (const std::string &place : places) {
    scratch_directory elsewhere_root;
    const std::string elsewhere = place == "/dev/shm" ? "/dev/shm" : elsewhere_root.path();
    for (const settings_kind &kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " in " + place);
      const std::string target = elsewhere + "/settings " + std::to_string(getpid()) + " \xc3\xa9.cfg";
      const std::string &bytes = kind.damages[0].second;
      write_bytes(target, bytes);
      fs::remove(path(kind));
      fs::remove(copy(kind));
      fs::create_symlink(target, path(kind));
      ASSERT_EQ(load(kind), 0);
      ASSERT_EQ(change_and_save(kind), 1);
      EXPECT_TRUE(read_bytes(copy(kind)) == bytes);
      EXPECT_TRUE(fs::is_symlink(path(kind)));
      EXPECT_TRUE(holds_the_change(kind));
      EXPECT_FALSE(fs::is_symlink(copy(kind)));
      fs::remove(target);
      fs::remove(path(kind));
    }
  }
}

}  // namespace
