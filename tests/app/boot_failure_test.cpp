// The boot steps that end the program: each prints or logs its exact texts and ends
// the process with status 1, before any window exists. Each boot runs in a child
// process with a scratch HOME and working directory; its standard output goes to a
// file, and its log with it, as in the program: the boot's messages are the log's
// lines.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/client_boot.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"

namespace {

const char sorry_line[] = "Sorry, unable to set up or get access to the configuration/data directory.\n";

// A scratch home and working directory, and the child's standard output.
struct boot_place {
  boot_place() {
    mkdir(home().c_str(), 0700);
    mkdir(work().c_str(), 0700);
  }
  std::string home() const { return scratch.file("home"); }
  std::string work() const { return scratch.file("work"); }
  std::string output() const { return scratch.read_file("stdout"); }

  // In the child: the working directory and standard output, where the log goes from
  // its first line on.
  void enter() const {
    if (chdir(work().c_str()) != 0) _exit(90);
    int fd = open(scratch.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    close_log_quietly();
  }

  scratch_directory scratch;
};

bool exists(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

struct home_case {
  const char *name;
  // null: HOME unset.
  const char *home;
};

const home_case home_cases[] = {
    {"unset", nullptr},
    {"empty", ""},
};

class boot_without_home : public testing::TestWithParam<home_case> {};

TEST_P(boot_without_home, prints_both_lines_and_ends_with_status_1) {
  static boot_place *place;
  static const char *home;
  boot_place scratch_place;
  place = &scratch_place;
  home = GetParam().home;
  child_outcome outcome = run_in_child([] {
    place->enter();
    if (home) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
    client_boot();
  });
  EXPECT_EQ(outcome.exit_status, 1);
  const std::string output = place->output();
  EXPECT_NE(output.find(std::string(sorry_line) + "Reason:  unable to get at system config directory\n"),
            std::string::npos)
      << output;
  // No candidate is tried, not even the writable working directory.
  EXPECT_EQ(output.find("Checking config directory"), std::string::npos) << output;
  EXPECT_FALSE(exists(place->work() + "/.Vellmora"));
  EXPECT_FALSE(exists(place->work() + "/Vellmora"));
}

INSTANTIATE_TEST_SUITE_P(home, boot_without_home, testing::ValuesIn(home_cases),
                         [](const testing::TestParamInfo<home_case> &info) { return info.param.name; });

// Every candidate blocked by a plain file of its name (permissions would not stop a
// test run as root). The base name is the test's own, so that the "/tmp" candidate is
// not the real client's directory.
TEST(boot_without_directory, reports_every_candidate_and_ends_with_status_1) {
  static boot_place *place;
  static std::string base;
  boot_place scratch_place;
  place = &scratch_place;
  base = "VellmoraBootTest" + std::to_string(getpid());
  std::string tmp_candidate = "/tmp/" + base;
  std::vector<std::string> candidates = {place->home() + "/." + base, place->work() + "/." + base, tmp_candidate,
                                         place->work() + "/" + base};
  for (const std::string &path : candidates) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    close(fd);
  }
  child_outcome outcome = run_in_child([] {
    place->enter();
    setenv("HOME", place->home().c_str(), 1);
    krel_boot_enter_config_directory(base.c_str());
  });
  unlink(tmp_candidate.c_str());
  EXPECT_EQ(outcome.exit_status, 1);
  const std::string output = place->output();
  size_t at = 0;
  for (const std::string &path : candidates) {
    at = output.find("Checking config directory: " + path + " [FAIL]", at);
    EXPECT_NE(at, std::string::npos) << path << "\n" << output;
  }
  // After the candidates.
  EXPECT_NE(output.find(std::string(sorry_line) + "Reason:  unable to get at system config directory\n", at),
            std::string::npos)
      << output;
}

// The TLS library told to load no algorithms at all (only its null provider), so no
// TLS context can be made.
const char no_algorithms_config[] =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "providers = provider_sect\n"
    "[provider_sect]\n"
    "null = null_sect\n"
    "[null_sect]\n"
    "activate = 1\n";

TEST(boot_with_broken_tls, logs_the_failure_and_ends_with_status_1) {
  static boot_place *place;
  static std::string config;
  boot_place scratch_place;
  place = &scratch_place;
  config = place->scratch.write_file("openssl.cnf", no_algorithms_config);
  child_outcome outcome = run_in_child([] {
    place->enter();
    setenv("HOME", place->home().c_str(), 1);
    setenv("OPENSSL_CONF", config.c_str(), 1);
    client_boot();
  });
  EXPECT_EQ(outcome.exit_status, 1);
  const std::string output = place->output();
  // A first start: no configuration file yet, which is no failure.
  size_t first_start = output.find("Unable to load initial config.  Starting from scratch.\n");
  size_t banner = output.find("--------------------------- BOOT START --------------------------\n");
  size_t failure = output.find("Boot failed, SSL startup is broken.\n");
  EXPECT_NE(first_start, std::string::npos) << output;
  EXPECT_NE(banner, std::string::npos) << output;
  EXPECT_NE(failure, std::string::npos) << output;
  EXPECT_LT(first_start, banner);
  EXPECT_LT(banner, failure);
  EXPECT_EQ(output.find("Boot complete."), std::string::npos);
  // The first step went through: the directory is there.
  EXPECT_TRUE(exists(place->home() + "/.Vellmora"));
}

}  // namespace
