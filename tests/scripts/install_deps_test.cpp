// scripts/install-deps for a user who cannot install: no sudo at all, or sudo that
// refuses. The packages that are missing and the one command an administrator runs
// are named, nothing is installed, and the step fails.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

// The script's path as the administrator's command names it: quoted for a shell when it
// holds more than letters, digits and / . _ - (this clone's own path may).
std::string as_named(const std::string &path) {
  for (const unsigned char c : path) {
    if (!isalnum(c) && c != '/' && c != '.' && c != '_' && c != '-') return "'" + path + "'";
  }
  return path;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(install_deps_script, a_user_who_cannot_install_is_told_the_packages_and_the_administrators_command) {
  if (!can_act_as_other_users()) GTEST_SKIP() << "needs root, to run it as a user who may not use sudo";
  struct user_case {
    const char *what;
    bool sudo_installed;
    const char *mode;  // the argument, or ""
    const char *says;
    const char *command;  // the administrator's; SCRIPT stands for the script's path
    const char *named;    // a package of the mode's alone
    bool in_odd_clone;    // run from a clone at a path with a space and a non-ASCII letter
  };
  const user_case cases[] = {
      {"no sudo installed, play", false, "--play", "this is not root and sudo is not installed", "bash SCRIPT --play",
       "libwxgtk3.2-dev", false},
      {"sudo refuses, play", true, "--play", "sudo refused nobody", "bash SCRIPT --play", "protobuf-compiler", false},
      {"sudo refuses, tests", true, "", "sudo refused nobody", "bash SCRIPT\n", "libgtest-dev", false},
      {"sudo refuses, a clone at an odd path", true, "--play", "sudo refused nobody", "bash SCRIPT --play",
       "portaudio19-dev", true},
  };
  for (const user_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sudo_installed && access("/usr/bin/sudo", X_OK) != 0) {
      ADD_FAILURE() << "sudo is not installed (bash scripts/install-deps installs it)";
      continue;
    }
    // A PATH where every package is missing (dpkg knows none of them) and whatever
    // would install one writes to the journal instead.
    scratch_directory scratch;
    chmod(scratch.path().c_str(), 0755);
    const std::string bin = scratch.file("bin");
    mkdir(bin.c_str(), 0755);
    const std::string journal = scratch.write_file("journal", "");
    chmod(journal.c_str(), 0666);
    scratch.write_file("bin/dpkg-query", "#!/bin/sh\nexit 0\n");
    for (const char *installer : {"apt-get", "tee", "chmod"}) {
      scratch.write_file(std::string("bin/") + installer, "#!/bin/sh\necho \"$0 $*\" >>'" + journal + "'\n");
      chmod(scratch.file(std::string("bin/") + installer).c_str(), 0755);
    }
    chmod(scratch.file("bin/dpkg-query").c_str(), 0755);
    symlink("/usr/bin/id", scratch.file("bin/id").c_str());
    if (c.sudo_installed) symlink("/usr/bin/sudo", scratch.file("bin/sudo").c_str());

    std::string script = VELLMORA_SOURCE_DIR "/scripts/install-deps";
    if (c.in_odd_clone) {
      const std::string clone = scratch.file("my clone \xc3\xbc");
      mkdir(clone.c_str(), 0755);
      symlink(script.c_str(), (clone + "/install-deps").c_str());
      script = clone + "/install-deps";
    }
    std::string administrators = c.command;
    administrators.replace(administrators.find("SCRIPT"), 6, as_named(script));
    std::vector<std::string> command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        "env",     "PATH=" + bin,   "/bin/bash",     script};
    if (*c.mode) command.push_back(c.mode);
    program_result result = run_program(command);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(contains(result.output, c.says)) << result.output;
    EXPECT_TRUE(contains(result.output, "cannot be installed: build-essential cmake")) << result.output;
    EXPECT_TRUE(contains(result.output, c.named)) << result.output;
    EXPECT_TRUE(contains(result.output, "as root with: " + administrators)) << result.output;
    EXPECT_TRUE(contains(result.output, "apt-get install --no-install-recommends build-essential")) << result.output;
    EXPECT_FALSE(contains(result.output, "command not found")) << result.output;
    EXPECT_EQ(scratch.read_file("journal"), "");
  }
}

// The README's count of the packages scripts/test may install is the script's own: a
// package added to the script changes what a new user is told.
TEST(install_deps_script, the_readme_counts_the_packages_it_names) {
  program_result named =
      run_program({"bash", "-c",
                   "eval \"$(sed -n '/^play_packages=(/,/^)/p;/^test_packages=(/,/^)/p' \"$1\")\" && "
                   "echo $((${#play_packages[@]} + ${#test_packages[@]}))",
                   "bash", VELLMORA_SOURCE_DIR "/scripts/install-deps"});
  ASSERT_EQ(named.status, 0) << named.output;
  const std::string count = named.output.substr(0, named.output.find('\n'));
  ASSERT_GT(std::stoi(count), 0) << named.output;
  program_result readme = run_program({"cat", VELLMORA_SOURCE_DIR "/README.md"});
  EXPECT_TRUE(contains(readme.output, "those of the " + count + " Debian packages that scripts/install-deps names"))
      << "the script names " << count;
}

}  // namespace
