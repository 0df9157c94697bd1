// scripts/run's key step (scripts/key-set) with the real key tool: the key directory the
// client will read, a whole set there or a new one, a part of one named and kept, and no
// file written where the client would not keep its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/key_directory.h"
#include "support/home_guard.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shell_word.h"

namespace {

const char *const client_files[] = {krel_key_file_verification, krel_key_file_verification_pass, krel_key_file_client,
                                    krel_key_file_client_pass, krel_key_file_tls_ca};
const char *const server_files[] = {krel_key_file_verification_private, krel_key_file_server, krel_key_file_server_pass,
                                    krel_key_file_tls_certificate, krel_key_file_tls_certificate_key};

program_result key_set(const char *scope = "whole") {
  return run_program({"bash", VELLMORA_SOURCE_DIR "/scripts/key-set", VELLMORA_KEY_TOOL, scope});
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

class key_set_step : public ::testing::Test {
 protected:
  void SetUp() override {
    had_key_dir = getenv(krel_key_directory_variable) != nullptr;
    if (had_key_dir) saved_key_dir = getenv(krel_key_directory_variable);
    unsetenv(krel_key_directory_variable);
  }
  void TearDown() override {
    if (had_key_dir) setenv(krel_key_directory_variable, saved_key_dir.c_str(), 1);
  }
  bool had_key_dir = false;
  std::string saved_key_dir;
};

// The key tool stopped during the first run's key step leaves no set; the next run makes
// a whole one, and the run after that keeps it.
TEST_F(key_set_step, after_a_stopped_key_tool_the_next_run_makes_a_whole_set_and_keeps_it) {
  scratch_directory scratch;
  home_guard home(scratch.path().c_str());
  const std::string keys = scratch.file(".Vellmora/keys");
  setenv("VELLMORA_KEYTOOL_STOP_AFTER", "all_files", 1);
  program_result stopped = key_set();
  unsetenv("VELLMORA_KEYTOOL_STOP_AFTER");
  EXPECT_NE(stopped.status, 0) << stopped.output;
  EXPECT_FALSE(exists(keys));

  program_result next = key_set();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_NE(next.output.find("== development key set in " + keys), std::string::npos) << next.output;
  EXPECT_TRUE(ends_with(next.output, keys + "\n")) << next.output;
  for (const char *name : client_files) EXPECT_TRUE(exists(keys + "/" + name)) << name;
  for (const char *name : server_files) EXPECT_TRUE(exists(keys + "/" + name)) << name;
  struct stat config;
  ASSERT_EQ(stat(scratch.file(".Vellmora").c_str(), &config), 0);
  EXPECT_EQ(config.st_mode & 0777, 0700u);
  std::string pass = scratch.read_file(".Vellmora/keys/client_key.pass");

  program_result kept = key_set();
  ASSERT_EQ(kept.status, 0) << kept.output;
  EXPECT_EQ(kept.output, keys + "\n");
  EXPECT_EQ(scratch.read_file(".Vellmora/keys/client_key.pass"), pass);
}

// A part of a set (what the key tool left when stopped before it made sets whole, or a
// file lost since) is named with the missing files and the command that replaces it,
// and is left as it is; a server elsewhere needs only the client's files.
TEST_F(key_set_step, part_of_a_set_is_named_with_the_command_that_replaces_it) {
  struct part_case {
    const char *what;
    std::vector<const char *> held;
    const char *scope;
    const char *missing;  // null: the part is enough
  };
  const part_case cases[] = {
      {"the verification key alone",
       {krel_key_file_verification, krel_key_file_verification_pass, krel_key_file_verification_private},
       "whole",
       "client_key.uk1 client_key.pass ca.pem server_key.uk1 server_key.pass cert.pem cert_key.pem missing"},
      {"all but the certificate",
       {krel_key_file_verification, krel_key_file_verification_pass, krel_key_file_client, krel_key_file_client_pass,
        krel_key_file_tls_ca, krel_key_file_verification_private, krel_key_file_server, krel_key_file_server_pass,
        krel_key_file_tls_certificate_key},
       "whole",
       "cert.pem missing"},
      {"the client's files, for a server elsewhere",
       {krel_key_file_verification, krel_key_file_verification_pass, krel_key_file_client, krel_key_file_client_pass,
        krel_key_file_tls_ca},
       "client",
       nullptr},
      {"no CA, for a server elsewhere",
       {krel_key_file_verification, krel_key_file_verification_pass, krel_key_file_client, krel_key_file_client_pass},
       "client",
       "ca.pem missing"},
  };
  for (const part_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    home_guard home(scratch.path().c_str());
    ASSERT_EQ(mkdir(scratch.file(".Vellmora").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.file(".Vellmora/keys").c_str(), 0700), 0);
    for (const char *name : c.held) scratch.write_file(std::string(".Vellmora/keys/") + name, "held");
    program_result result = key_set(c.scope);
    const std::string keys = scratch.file(".Vellmora/keys");
    if (!c.missing) {
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(result.output, keys + "\n");
    } else {
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("holds part of a key set: " + std::string(c.missing)), std::string::npos)
          << result.output;
      EXPECT_NE(result.output.find(shell_word(VELLMORA_KEY_TOOL) + " --force " + shell_word(keys)), std::string::npos)
          << result.output;
    }
    for (const char *name : c.held) {
      EXPECT_EQ(scratch.read_file(std::string(".Vellmora/keys/") + name), "held") << name;
    }
  }
}

// A key directory without a set (none there, an empty one): the local test server's
// gets a new development set; one for a server elsewhere stops the run untouched, named
// (a typing error in VELLMORA_KEY_DIR, most likely: a new set could not log in there).
TEST_F(key_set_step, a_directory_without_a_set_gets_one_for_the_local_server_and_stops_a_remote_one) {
  struct empty_case {
    const char *what;
    const char *scope;
    bool made_before;  // the key directory exists, empty
    const char *says;  // null: a new set is made
  };
  const empty_case cases[] = {
      {"none, local server", "whole", false, nullptr},
      {"an empty one, local server", "whole", true, nullptr},
      {"none, a server elsewhere", "client", false, "does not exist: the game server game.example.org trusts only"},
      {"an empty one, a server elsewhere", "client", true, "holds no key set: the game server game.example.org"},
  };
  for (const empty_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    home_guard home(scratch.path().c_str());
    const std::string keys = scratch.file("my keys \xc3\xa9/keys");
    if (c.made_before) {
      ASSERT_EQ(mkdir(scratch.file("my keys \xc3\xa9").c_str(), 0700), 0);
      ASSERT_EQ(mkdir(keys.c_str(), 0700), 0);
    }
    setenv(krel_key_directory_variable, keys.c_str(), 1);
    setenv("VELLMORA_GAME_HOST", "game.example.org", 1);
    program_result result = key_set(c.scope);
    unsetenv("VELLMORA_GAME_HOST");
    unsetenv(krel_key_directory_variable);
    if (!c.says) {
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_TRUE(ends_with(result.output, keys + "\n")) << result.output;
      for (const char *name : client_files) EXPECT_TRUE(exists(keys + "/" + name)) << name;
      for (const char *name : server_files) EXPECT_TRUE(exists(keys + "/" + name)) << name;
    } else {
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("the key directory " + keys + " " + c.says), std::string::npos) << result.output;
      EXPECT_EQ(result.output.find("development key set in"), std::string::npos) << result.output;
      EXPECT_EQ(exists(scratch.file("my keys \xc3\xa9")), c.made_before);
      for (const char *name : client_files) EXPECT_FALSE(exists(keys + "/" + name)) << name;
    }
  }
}

// Where the client would refuse $HOME/.Vellmora and fall back to .Vellmora of its
// working directory (the top of the clone under scripts/run), the step stops and says
// why, writing nothing; so does root with another user's HOME.
TEST_F(key_set_step, a_configuration_directory_the_client_refuses_stops_the_run_and_gets_nothing) {
  struct refused_case {
    const char *what;
    bool needs_root;
    std::function<void(const std::string &home)> prepare;
    const char *says;
  };
  const refused_case cases[] = {
      {"open to its group", false,
       [](const std::string &home) {
         mkdir((home + "/.Vellmora").c_str(), 0700);
         chmod((home + "/.Vellmora").c_str(), 0770);
       },
       "its group or others may write to it"},
      {"a link", false,
       [](const std::string &home) {
         mkdir((home + "/elsewhere").c_str(), 0700);
         symlink((home + "/elsewhere").c_str(), (home + "/.Vellmora").c_str());
       },
       "it is a symbolic link"},
      {"another user's", true,
       [](const std::string &home) {
         mkdir((home + "/.Vellmora").c_str(), 0700);
         chown((home + "/.Vellmora").c_str(), nobody_user, nobody_group);
       },
       "it belongs to nobody, not to root"},
      {"root in another user's home", true,
       [](const std::string &home) { chown(home.c_str(), nobody_user, nobody_group); },
       "which belongs to nobody, not to root"},
  };
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !can_act_as_other_users()) continue;
    scratch_directory scratch;
    const std::string home = scratch.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    c.prepare(home);
    home_guard guard(home.c_str());
    program_result result = key_set();
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    EXPECT_FALSE(exists(home + "/.Vellmora/keys"));
    EXPECT_FALSE(exists(home + "/elsewhere/keys"));
  }
}

}  // namespace
