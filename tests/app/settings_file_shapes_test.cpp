// The loaders of the files the client reads from its configuration directory (the
// system configuration, a character's settings, the key files, the sound pack's
// manifest and exclude list), each given something that is not a settings file in its
// place: a named pipe without a writer, a link to a device without end, a directory
// and a sparse file of gigabytes. Each returns within a bound of seconds with the
// fallback of a damaged or missing file. Each load runs in a child process that an
// alarm ends, so a loader that hangs fails its case instead of the whole run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/character_config.h"
#include "app/config_directory.h"
#include "app/system_config.h"
#include "net/exclude_list.h"
#include "net/file_manifest.h"
#include "runtime/key_directory.h"
#include "runtime/string_buffer.h"
#include "support/child_process.h"
#include "support/home_guard.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// Far more than a refused load takes, even on a loaded machine under the sanitizers.
constexpr unsigned load_bound_seconds = 20;

struct shape {
  const char *name;
  // Puts the shape at path; true when done.
  bool (*make)(const std::string &path);
};

const shape shapes[] = {
    {"named pipe", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }},
    {"link to /dev/zero", [](const std::string &p) { return symlink("/dev/zero", p.c_str()) == 0; }},
    {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0700) == 0; }},
    {"sparse file of 8 GiB",
     [](const std::string &p) {
       int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
       bool made = fd >= 0 && ftruncate(fd, int64_t(8) << 30) == 0;
       if (fd >= 0) close(fd);
       return made;
     }},
};

struct loader {
  const char *name;
  // The file's path below the configuration directory.
  const char *file;
  // Loads it; true when the loader gave the fallback of a damaged or missing file.
  bool (*load_falls_back)();
};

const loader loaders[] = {
    {"system configuration", "vellmora.cfg",
     [] {
       krel_client_system_config config;
       return config.load_system_config_file("vellmora.cfg") == 0 && config.system_audio_enable == 1 &&
              config.curr_config[0] == 0 && config.uuid[0] == 0;
     }},
    {"character settings", "char_configs/Aldric.cfg",
     [] {
       character_config record;
       return FIXME::fixme_temporary_extract_function("Aldric", &record) == 0 && record.direction_button_enable == 0;
     }},
    {"key file", "keys/client_key.uk1",
     [] {
       char bytes[64];
       krel_string_buffer reason;
       return krel_key_file_read(krel_key_file_client, bytes, sizeof bytes, &reason) == 0 &&
              std::string(reason.text()).find("cannot be read") != std::string::npos;
     }},
    {"key pass file", "keys/client_key.pass",
     [] {
       krel_string_buffer pass, reason;
       return krel_key_file_read_pass(krel_key_file_client_pass, &pass, &reason) == 0 && pass.length == 0;
     }},
    {"sound pack manifest", "soundpack/update_manifest.lst",
     [] {
       mzu_file_manifest manifest;
       return manifest.load_file("soundpack/update_manifest.lst") == -1;
     }},
    {"sound pack exclude list", "soundpack/update_exclude.lst",
     [] {
       mzu_exclude_list list;
       return list.load_file("soundpack/update_exclude.lst") == -1;
     }},
};

class settings_file_shapes : public testing::Test {
 protected:
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
    for (const char *sub : {"char_configs", "keys", "soundpack"})
      std::filesystem::create_directories(directory + "/" + sub);
    setenv(krel_key_directory_variable, (directory + "/keys").c_str(), 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(directory.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_directory), 0);
    unsetenv(krel_key_directory_variable);
    home.reset();
  }

  report_recorder unread_reports;
  scratch_directory scratch;
  std::string directory;
  std::optional<home_guard> home;
  char saved_directory[4096] = {};
};

TEST_F(settings_file_shapes, each_loader_refuses_what_is_not_a_file_within_seconds) {
  for (const loader &l : loaders) {
    for (const shape &s : shapes) {
      SCOPED_TRACE(std::string(l.name) + ", " + s.name);
      const std::string path = directory + "/" + l.file;
      std::filesystem::remove_all(path);
      ASSERT_TRUE(s.make(path));
      child_outcome outcome = run_in_child([&] {
        alarm(load_bound_seconds);
        _exit(l.load_falls_back() ? 0 : 1);
      });
      EXPECT_EQ(outcome.signal_number, 0) << "no end within " << load_bound_seconds << " s";
      EXPECT_EQ(outcome.exit_status, 0) << "not the fallback";
      std::filesystem::remove_all(path);
    }
  }
}

}  // namespace
