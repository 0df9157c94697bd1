// The client program's usual ends outside its menus: a desktop logout (SIGTERM), the
// terminal closed (SIGHUP), Ctrl+C (SIGINT) and SIGQUIT end it as a quit does, saving
// what the player changed (the character's settings and the system configuration, a
// change still inside its one-second deferral included), with status 6 and no dump; a
// signal during the boot still ends it within the bound; and the X server going away
// saves the same before the program ends with status 1. The changes come from the test
// server: a log-in, a configuration word that switches the hint buttons off (stored as
// a menu toggle is) and, a moment later, a new uuid for the system configuration.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/orderly_exit.h"
#include "support/peer_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"

namespace {

const char changes_scenario[] =
    "timeout 90\n"
    "expect version\n"
    "send kvp key=login kvalue=Alice\n"
    "send kvp key=config kvalue=\"hint_buttons disable\"\n"
    // The log-in's write of the system configuration has just been made: the uuid's
    // waits in the deferral.
    "pause 0.2\n"
    "send kvp key=uuid kvalue=SavedAtTheEnd\n"
    "pause 60\n";

const char uuid_taken[] = "final uuid 'SavedAtTheEnd'";
const char saved_uuid[] = "<uuid>SavedAtTheEnd</uuid>";
const char saved_character[] = "<curr_config>Alice</curr_config>";
const char saved_toggle[] = "<hint_button_enable>0</hint_button_enable>";
constexpr int exit_status_signal = 6;

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The names in a directory and its subdirectories, relative to it.
void list_files(const std::string &directory, const std::string &prefix, std::vector<std::string> *names) {
  DIR *listing = opendir(directory.c_str());
  if (!listing) return;
  while (dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(prefix + name);
    if (entry->d_type == DT_DIR) list_files(directory + "/" + name, prefix + name + "/", names);
  }
  closedir(listing);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class exit_signals : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_scenario_for_client(scratch, server, changes_scenario, &paths)); }

  std::string config_directory() const { return paths.home + "/.Vellmora"; }

  // Starts the client (on display when not empty) and waits until it holds both
  // changes, the system configuration's still unsaved.
  void start_and_change(const std::string &display) {
    std::vector<std::string> argv = client_program_arguments(paths, server);
    if (!display.empty()) argv.insert(argv.end() - 1, "DISPLAY=" + display);
    ASSERT_TRUE(client.start(argv));
    ASSERT_TRUE(client.wait_for_output(uuid_taken)) << client.output() << server.output();
    ASSERT_EQ(file_text(config_directory() + "/vellmora.cfg").find(saved_uuid), std::string::npos)
        << "the uuid was saved before the end: the test came after the deferral";
  }

  // Both files hold the changes, and no temporary of a save is left.
  void expect_changes_saved() {
    const std::string system = file_text(config_directory() + "/vellmora.cfg");
    EXPECT_NE(system.find(saved_uuid), std::string::npos) << system;
    EXPECT_NE(system.find(saved_character), std::string::npos) << system;
    const std::string character = file_text(config_directory() + "/char_configs/Alice.cfg");
    EXPECT_NE(character.find(saved_toggle), std::string::npos) << character;
    std::vector<std::string> names;
    list_files(config_directory(), "", &names);
    for (const std::string &name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client paths;
  peer_program client{"", std::chrono::seconds(30)};
};

struct end_signal {
  const char *name;
  int signal_number;
};

const end_signal end_signals[] = {
    {"logout", SIGTERM}, {"terminal_closed", SIGHUP}, {"control_c", SIGINT}, {"quit_signal", SIGQUIT}};

class exit_signal_end : public exit_signals, public testing::WithParamInterface<end_signal> {};

TEST_P(exit_signal_end, saves_both_files_and_ends_with_status_6_without_a_dump) {
  start_and_change("");
  const int signal_number = GetParam().signal_number;
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client.process_id(), signal_number), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  EXPECT_LT(seconds_since(sent), krel_orderly_exit_bound_seconds);
  const std::string &output = client.output();
  const size_t headline = output.find("\nSignal " + std::to_string(signal_number) + " caught.  Exiting.\n");
  ASSERT_NE(headline, std::string::npos) << output;
  // A player reads a dump as a crash. (A loaded machine's slow start may have written a
  // lag dump before the signal: only what the end wrote counts.)
  EXPECT_EQ(output.find("Stack backtrace", headline), std::string::npos) << output;
  EXPECT_EQ(output.find("did not finish", headline), std::string::npos) << output;
  expect_changes_saved();
  // The connection was closed by the client.
  EXPECT_TRUE(server.wait_for_output("CLOSED")) << server.output();
}

INSTANTIATE_TEST_SUITE_P(signals, exit_signal_end, testing::ValuesIn(end_signals),
                         [](const testing::TestParamInfo<end_signal> &info) { return info.param.name; });

// A signal as soon as the runtime has booted, before the frame's tick can act: the
// program still ends within the bound, with status 6.
TEST_F(exit_signals, a_signal_during_the_boot_ends_the_program_within_the_bound) {
  ASSERT_TRUE(client.start(client_program_arguments(paths, server)));
  ASSERT_TRUE(client.wait_for_output("Boot complete.  Entering main loop.")) << client.output();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  EXPECT_LT(seconds_since(sent), krel_orderly_exit_bound_seconds + 1.5);
  EXPECT_NE(client.output().find("\nSignal 15 caught.  Exiting.\n"), std::string::npos) << client.output();
}

// An X server of the test's own that goes away under the client.
class own_x_server {
 public:
  ~own_x_server() { stop(); }

  // The display name, empty when the server did not start.
  std::string start() {
    int ends[2];
    if (pipe(ends) != 0) return "";
    pid = fork();
    if (pid == 0) {
      close(ends[0]);
      dup2(ends[1], 3);
      int quiet = open("/dev/null", O_RDWR);
      dup2(quiet, 0);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    return number.empty() ? "" : ":" + number;
  }

  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

 private:
  pid_t pid = -1;
};

TEST_F(exit_signals, a_lost_display_saves_both_files_before_the_end_with_status_1) {
  own_x_server x_server;
  const std::string display = x_server.start();
  ASSERT_FALSE(display.empty());
  start_and_change(display);
  x_server.stop();
  EXPECT_EQ(client.wait(), 1) << client.output();
  EXPECT_NE(client.output().find("The connection to the X server was lost"), std::string::npos) << client.output();
  expect_changes_saved();
}

}  // namespace
