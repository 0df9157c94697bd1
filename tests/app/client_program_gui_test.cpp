// The client program as a player starts it: against the local test server, with a
// scratch HOME, on the X server the test runs on. It boots, shows its window and
// connects; a close of the window ends it normally.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>

namespace {

const char window_title[] = "Localhost Test";

// A file in the artefacts directory beside the test programs.
std::string artefact_path(const std::string &name) {
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::path directory = program.parent_path() / "artefacts";
  std::filesystem::create_directories(directory);
  return (directory / name).string();
}

// The visible window of the process with exactly that title, waited for at most 60
// seconds; 0 when none came. Other tests' programs may show windows of the same title
// on the same X server.
unsigned long find_window(pid_t process, const std::string &title) {
  program_result found = run_program({"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                      std::to_string(process), "--name", "^" + title + "$"});
  if (found.status != 0) return 0;
  return std::stoul(found.output);
}

// What the window manager sends when the player closes a window.
void request_close(unsigned long window) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

std::string window_geometry(unsigned long window) {
  return run_program({"xdotool", "getwindowgeometry", std::to_string(window)}).output;
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class client_program : public testing::Test {
 protected:
  void SetUp() override {
    keys = shared_key_set();
    ASSERT_FALSE(keys.empty()) << "the key tool made no key set";
    ASSERT_TRUE(server.start({VELLMORA_TEST_SERVER, "--keys", keys, "0"})) << server.output();
    home = scratch.file("home");
    config_directory = home + "/.Vellmora";
    mkdir(home.c_str(), 0700);
    mkdir(config_directory.c_str(), 0700);
  }

  bool start_client(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {"env",
                                     "HOME=" + home,
                                     "VELLMORA_KEY_DIR=" + keys,
                                     "VELLMORA_GAME_HOST=localhost",
                                     "VELLMORA_GAME_PORT=" + std::to_string(server.port()),
                                     VELLMORA_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return client.start(argv);
  }

  scratch_directory scratch;
  std::string keys;
  std::string home;
  std::string config_directory;
  peer_program server;
  // The client names no port: started, not waited for.
  peer_program client{"", std::chrono::seconds(30)};
};

TEST_F(client_program, boots_shows_its_window_connects_and_closes_normally) {
  std::string boot_name = config_directory + "/bootname.txt";
  int fd = creat(boot_name.c_str(), 0600);
  ASSERT_GE(fd, 0);
  close(fd);

  ASSERT_TRUE(start_client({"-l", "2.0", "--extra"}));
  ASSERT_TRUE(client.wait_for_output("Boot complete.  Entering main loop.")) << client.output();
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  EXPECT_NE(window_geometry(window).find("Geometry: 984x728"), std::string::npos) << window_geometry(window);
  // The first connection attempt reaches the server and authenticates.
  EXPECT_TRUE(server.wait_for_output("CONNECTED")) << server.output() << client.output();
  EXPECT_TRUE(server.wait_for_output("RECV version")) << server.output();
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path("client_main_window.png")}).status, 0);
  EXPECT_FALSE(exists(boot_name));

  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  const std::string &output = client.output();
  std::vector<std::string> in_order = {
      "Unable to load initial config.  Starting from scratch.\n",
      "--------------------------- BOOT START --------------------------\n",
      "DEBUG - Command line launcher version: 2.0\n",
      "DEBUG - Unknown command line arg:      --extra\n",
      "Boot complete.  Entering main loop.",
      "--------------------------- PROGRAM EXIT --------------------------\n",
  };
  size_t at = 0;
  for (const std::string &piece : in_order) {
    size_t found = output.find(piece, at);
    EXPECT_NE(found, std::string::npos) << piece << "\n" << output;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(client_program, missing_boot_name_file_is_no_error) {
  ASSERT_FALSE(exists(config_directory + "/bootname.txt"));
  ASSERT_TRUE(start_client({}));
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_NE(client.output().find("PROGRAM EXIT"), std::string::npos) << client.output();
}

}  // namespace

namespace {

// The settings of the character who played last are set up at boot.
TEST_F(client_program, boot_takes_the_last_characters_settings) {
  std::string system_file = config_directory + "/vellmora.cfg";
  FILE *system = fopen(system_file.c_str(), "w");
  ASSERT_NE(system, nullptr);
  fputs(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n  <curr_config>Aster</curr_config>\n"
      "</system_config_list>\n",
      system);
  fclose(system);
  mkdir((config_directory + "/char_configs").c_str(), 0700);
  FILE *character = fopen((config_directory + "/char_configs/Aster.cfg").c_str(), "w");
  ASSERT_NE(character, nullptr);
  fputs("<single_config>\n  <name>Aster</name>\n  <font_size>14</font_size>\n</single_config>\n", character);
  fclose(character);

  ASSERT_TRUE(start_client({}));
  ASSERT_TRUE(client.wait_for_output("Boot complete.  Entering main loop.")) << client.output();
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  const std::string &output = client.output();
  size_t setup = output.find("DConfig::setup_default_config() - trying to use previous config 'Aster'.\n");
  size_t loaded = output.find("DConfig::get_or_load() - load of config 'Aster' success.\n");
  size_t booted = output.find("Boot complete.  Entering main loop.");
  EXPECT_NE(setup, std::string::npos) << output;
  EXPECT_NE(loaded, std::string::npos) << output;
  EXPECT_LT(loaded, booted) << output;
}

}  // namespace
