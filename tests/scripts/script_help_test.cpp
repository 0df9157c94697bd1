// -h and --help of every script a user runs: a few lines of what it does, and nothing
// else done (nothing installed, checked, built or made, no account, no HOME entry); a
// script without options of its own refuses one it does not know with its usage and
// status 2. Run from a clone at a path with a blank and a non-ASCII letter, with every
// program that installs, builds or makes an account replaced by one that notes its call.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

// The entries of directory path, but "." and "..".
std::vector<std::string> entries(const std::string &path) {
  std::vector<std::string> names;
  DIR *dir = opendir(path.c_str());
  while (dirent *entry = dir ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir) closedir(dir);
  return names;
}

// A clone whose scripts/ are links to the source tree's, an empty HOME, and a folder of
// stand-ins for the programs that change the machine, each of which writes its call to
// the journal. dpkg-query knows no package, so an install-deps that ran would install.
class help_clone {
 public:
  help_clone() : top(scratch.file("my clone \xc3\xa9")), home(scratch.file("home")), bin(scratch.file("bin")) {
    chmod(scratch.path().c_str(), 0755);
    for (const std::string &dir : {top, top + "/scripts", home, bin}) mkdir(dir.c_str(), 0755);
    for (const std::string &name : entries(VELLMORA_SOURCE_DIR "/scripts")) {
      symlink((VELLMORA_SOURCE_DIR "/scripts/" + name).c_str(), (top + "/scripts/" + name).c_str());
    }
    journal = scratch.write_file("journal", "");
    chmod(journal.c_str(), 0666);
    for (const char *name : {"apt-get", "apt", "sudo", "dpkg-query", "tee", "chmod", "cmake", "ctest", "ninja",
                             "useradd", "setfacl", "stress-ng", "xvfb-run", "clang", "clang++"}) {
      const std::string stub =
          scratch.write_file("bin/" + std::string(name), "#!/bin/sh\necho \"$0 $*\" >>'" + journal + "'\n");
      chmod(stub.c_str(), 0755);
    }
  }

  // scripts/NAME with the arguments, started from the top of the clone as a user starts it.
  program_result run(const std::string &name, const std::vector<std::string> &arguments) const {
    std::vector<std::string> command = {
        "env",
        "-C",
        top,
        "HOME=" + home,
        "PATH=" + bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        top + "/scripts/" + name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(command);
  }

  // Replaces scripts/NAME with a stand-in that notes its call.
  void stand_in(const std::string &name) const {
    const std::string script = top + "/scripts/" + name;
    unlink(script.c_str());
    scratch.write_file("my clone \xc3\xa9/scripts/" + name, "#!/bin/sh\necho \"$0 $*\" >>'" + journal + "'\n");
    chmod(script.c_str(), 0755);
  }

  // Whether nothing was done: no stand-in called, nothing made in the clone or HOME.
  void expect_nothing_done() const {
    EXPECT_EQ(scratch.read_file("journal"), "");
    EXPECT_EQ(entries(top), std::vector<std::string>{"scripts"});
    EXPECT_EQ(entries(home), std::vector<std::string>{});
  }

  scratch_directory scratch;
  const std::string top;
  const std::string home;
  const std::string bin;
  std::string journal;
};

struct script_case {
  const char *name;
  const char *usage;     // how its help begins
  bool refuses_unknown;  // an option it does not know: its usage and status 2
};

// Every script of scripts/ that a user runs, and the steps that can be run alone.
// Sourced by the others, scripts/begin, build-lock and private-tmpdir take no options;
// scripts/run-ctest hands every argument to ctest.
const script_case scripts[] = {
    {"run", "usage: scripts/run [CLIENT_ARGUMENT...]\n", false},
    {"test", "usage: scripts/test\n", true},
    {"repeat-tests", "Runs tests many times in a row", true},
    {"bench", "usage: scripts/bench [REGEX]\n", true},
    {"bench-against", "usage: scripts/bench-against BEFORE_PROGRAM [RUNS]\n", true},
    {"fuzz", "usage: scripts/fuzz [-j N] [TARGET[,TARGET...]|all] [SECONDS]\n", true},
    {"install-deps", "usage: scripts/install-deps [--play]\n", true},
    {"key-set", "usage: scripts/key-set KEY_TOOL [whole|client]\n", true},
    {"local-server", "usage: scripts/local-server SERVER_PROGRAM KEY_DIR PORT DIR\n", true},
    {"home-check", "usage: scripts/home-check\n", true},
    {"owner-check", "usage: scripts/owner-check COMMAND [ARGUMENT...]\n", true},
    {"as-test-user", "usage: scripts/as-test-user DIRECTORY COMMAND [ARGUMENT...]\n", true},
    {"test-programs-whole", "Runs each test program that needs no X server whole", true},
};

TEST(script_help, each_script_prints_its_usage_for_h_and_help_and_does_nothing_else) {
  for (const script_case &c : scripts) {
    for (const char *option : {"-h", "--help"}) {
      SCOPED_TRACE(std::string(c.name) + " " + option);
      help_clone clone;
      program_result result = clone.run(c.name, {option});
      EXPECT_EQ(result.status, 0) << result.output;
      EXPECT_EQ(result.output.rfind(c.usage, 0), 0u) << result.output;
      EXPECT_NE(result.output.find("-h"), std::string::npos) << result.output;
      clone.expect_nothing_done();
    }
  }
}

TEST(script_help, a_script_refuses_an_option_it_does_not_know_with_its_usage) {
  for (const script_case &c : scripts) {
    if (!c.refuses_unknown) continue;
    SCOPED_TRACE(c.name);
    help_clone clone;
    program_result result = clone.run(c.name, {"--frobnicate"});
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find(std::string("scripts/") + c.name), std::string::npos) << result.output;
    clone.expect_nothing_done();
  }
}

// scripts/run's own options are -h and --help alone: anything else, -l's version "-h"
// included, is the client's, and the run goes on (here to the build, which the stand-in
// cmake notes).
TEST(script_help, scripts_run_hands_every_other_argument_to_the_client) {
  for (const std::vector<std::string> &arguments :
       std::vector<std::vector<std::string>>{{"-n"}, {"-l", "-h"}, {"--display=:1", "-l", "7"}}) {
    SCOPED_TRACE(arguments[0] + " ...");
    help_clone clone;
    clone.stand_in("install-deps");
    program_result result = clone.run("run", arguments);
    EXPECT_EQ(result.output.find("usage:"), std::string::npos) << result.output;
    EXPECT_NE(clone.scratch.read_file("journal").find("cmake"), std::string::npos) << result.output;
  }
}

}  // namespace
