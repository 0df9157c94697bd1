// The client program as a player starts it: against the local test server, with a
// scratch HOME, on the X server the test runs on. It boots, shows its window and
// connects; a close of the window asks for the program's end, which the frame's tick
// carries out with status 0. A whole session is played with real key events.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>
#include "support/test_output.h"
#include "support/x_window_manager.h"

namespace {

const char window_title[] = "Localhost Test";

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
  x_request_close(display, window);
  XCloseDisplay(display);
}

std::string window_geometry(unsigned long window) {
  return run_program({"xdotool", "getwindowgeometry", std::to_string(window)}).output;
}

bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Real key events through the X server to the window with the keyboard focus.
void type_line(const std::string &line) {
  if (!line.empty()) {
    EXPECT_EQ(run_program({"xdotool", "type", "--delay", "20", line}).status, 0);
  }
  EXPECT_EQ(run_program({"xdotool", "key", "Return"}).status, 0);
}

// A loopback listener that takes connections and never answers them: a hung server.
class mute_listener {
 public:
  mute_listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd >= 0 && bind(fd, (sockaddr *)&address, sizeof address) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, (sockaddr *)&address, &length) == 0) {
      listening_port = ntohs(address.sin_port);
    }
  }
  ~mute_listener() {
    for (int c : accepted) close(c);
    if (fd >= 0) close(fd);
  }
  int port() const { return listening_port; }
  // The next connection, waited for at most limit -> its descriptor, or -1.
  int accept_within(std::chrono::seconds limit) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, (int)std::chrono::milliseconds(limit).count()) != 1) return -1;
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) accepted.push_back(c);
    return c;
  }
  // Whether the client closed connection c within limit (what it sent is read and
  // dropped).
  static bool closed_within(int c, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char bytes[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready = {c, POLLIN, 0};
      if (poll(&ready, 1, (int)left.count()) != 1) return false;
      if (read(c, bytes, sizeof bytes) <= 0) return true;
    }
  }

 private:
  int fd = -1;
  int listening_port = 0;
  std::vector<int> accepted;
};

// How often text occurs in output.
size_t count_of(const std::string &output, const std::string &text) {
  size_t n = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) n++;
  return n;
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

  // port: the game port (0: the test server's); environment: more variables.
  bool start_client(const std::vector<std::string> &arguments, int port = 0,
                    const std::vector<std::string> &environment = {}, const std::string &program = VELLMORA_CLIENT) {
    std::vector<std::string> argv = {"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                                     "VELLMORA_GAME_PORT=" + std::to_string(port ? port : server.port())};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(program);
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
  // The GL probe asked the X server: no rendering driver was loaded into the client.
  std::ifstream maps("/proc/" + std::to_string(client.process_id()) + "/maps");
  std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mapped.find("_dri.so"), std::string::npos);
  EXPECT_EQ(mapped.find("libLLVM"), std::string::npos);

  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  const std::string &output = client.output();
  std::vector<std::string> in_order = {
      "Unable to load initial config.  Starting from scratch.\n",
      "--------------------------- BOOT START --------------------------\n",
      "DEBUG - Command line launcher version: 2.0\n",
      "DEBUG - Unknown command line arg:      --extra\n",
      "Boot complete.  Entering main loop.",
      // The GL probe waits for the frame's first paint.
      " (preferred)\n",
      // A close asks for the program's end; the frame's countdown ends it.
      "krel_mw system_shutdown_handler.\n",
      "krel_mw::shutdown - requested exit\n",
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
  EXPECT_NE(client.output().find("krel_mw::shutdown - requested exit"), std::string::npos) << client.output();
}

// A player whose home and game folder have letters beyond ASCII in their names, in the
// "C" locale (LANG unset) as in a UTF-8 one: the log names the paths by their bytes,
// as the file system does ("/home/bj\xc3\xb8rn", not "/home/bjA,rn").
class client_program_paths : public client_program, public testing::WithParamInterface<const char *> {};

TEST_P(client_program_paths, the_log_names_the_program_and_the_config_directory_by_their_bytes) {
  home = scratch.file("bj\xc3\xb8rn");
  const std::string game_folder = home + "/jeu \xc3\xa9";
  ASSERT_TRUE(std::filesystem::create_directories(game_folder));
  const std::string program = game_folder + "/vellmora";
  std::filesystem::create_symlink(VELLMORA_CLIENT, program);
  ASSERT_TRUE(start_client({"-l", "2.0 \xc3\xa9"}, 0, {std::string("LC_ALL=") + GetParam()}, program));
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  const std::string &output = client.output();
  EXPECT_NE(output.find("DEBUG - Command line executable name:  " + program + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("DEBUG - Command line launcher version: 2.0 \xc3\xa9\n"), std::string::npos) << output;
  EXPECT_NE(output.find("got final config directory '" + home + "/.Vellmora'"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(locales, client_program_paths, testing::Values("C", "C.UTF-8"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param) == "C" ? std::string("c") : std::string("c_utf8");
                         });

// GDK_BACKEND as a Wayland session or a player may leave it. A list that leaves X11 out
// (the toolkit would find no display it may open and stop the client at once) is
// replaced by x11, which the log says; one that names X11 is GDK's to follow.
struct backend_case {
  const char *value;
  bool replaced;
};

const backend_case backend_cases[] = {{"wayland", true}, {"", true}, {"wayland,x11", false}};

TEST_F(client_program, starts_on_x11_whichever_backends_gdk_backend_names) {
  const std::string notice = "names no X11 backend, and the client runs on X11 only: it uses GDK_BACKEND=x11";
  for (const backend_case &c : backend_cases) {
    SCOPED_TRACE(std::string("GDK_BACKEND=\"") + c.value + "\"");
    peer_program started{"", std::chrono::seconds(30)};
    ASSERT_TRUE(started.start({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                               "VELLMORA_GAME_PORT=" + std::to_string(server.port()),
                               std::string("GDK_BACKEND=") + c.value, VELLMORA_CLIENT}));
    ASSERT_TRUE(started.wait_for_output("Boot complete.  Entering main loop.")) << started.output();
    const unsigned long window = find_window(started.process_id(), window_title);
    ASSERT_NE(window, 0u) << started.output();
    request_close(window);
    EXPECT_EQ(started.wait(), 0) << started.output();
    EXPECT_EQ(count_of(started.output(), std::string("GDK_BACKEND=\"") + c.value + "\" " + notice),
              c.replaced ? 1u : 0u)
        << started.output();
    EXPECT_EQ(count_of(started.output(), notice), c.replaced ? 1u : 0u) << started.output();
  }
}

TEST_F(client_program, a_player_logs_in_plays_disconnects_reconnects_and_quits) {
  ASSERT_TRUE(start_client({}));
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  ASSERT_TRUE(server.wait_for_output("RECV version client_version=")) << server.output() << client.output();
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  ASSERT_TRUE(client.wait_for_output("Boot complete."));

  // The demonstration world asks for a name, then a password with the input hidden.
  type_line("Tester");
  ASSERT_TRUE(server.wait_for_output("RECV line \"Tester\\n\"")) << server.output();
  type_line("swordfish");
  ASSERT_TRUE(server.wait_for_output("RECV line (secret, not shown)")) << server.output();
  // The log-in event names the character in the title.
  unsigned long playing = find_window(client.process_id(), "Vellmora - Player Tester");
  EXPECT_EQ(playing, window) << client.output();

  type_line("look");
  ASSERT_TRUE(server.wait_for_output("RECV line \"look\\n\"")) << server.output();
  // Client commands act locally and never reach the server.
  type_line("//echo only for me");
  type_line("//debuglevel 3");
  type_line("score");
  ASSERT_TRUE(server.wait_for_output("RECV line \"score\\n\"")) << server.output();
  EXPECT_EQ(server.output().find("//"), std::string::npos) << server.output();
  // Coloured room text, the echo and the local command's output, for a look.
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path("main_frame_session.png")}).status, 0);

  type_line("//disconnect");
  ASSERT_TRUE(server.wait_for_output("CLOSED")) << server.output();
  EXPECT_EQ(find_window(client.process_id(), window_title), window);

  // Disconnected, "connect" starts a new session.
  const size_t second_session = server.output().size();
  type_line("connect");
  ASSERT_TRUE(server.wait_for_output_after(second_session, "RECV version")) << server.output();
  EXPECT_EQ(count_of(server.output(), "CONNECTED"), 2u) << server.output();
  type_line("Second");
  ASSERT_TRUE(server.wait_for_output("RECV line \"Second\\n\"")) << server.output();
  type_line("swordfish");
  EXPECT_EQ(find_window(client.process_id(), "Vellmora - Player Second"), window) << client.output();

  // Closing the window while logged in asks the game first ("quit -check") and then the
  // player, whose Logoff (Alt+L) logs the character off; the program goes on.
  const size_t before_close = server.output().size();
  request_close(window);
  ASSERT_TRUE(server.wait_for_output_after(before_close, "RECV line \"quit -check\\n\"")) << server.output();
  unsigned long dialog = find_window(client.process_id(), "Logoff Warning");
  ASSERT_NE(dialog, 0u) << client.output();
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path("client_logoff_dialog.png")}).status, 0);
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(dialog)}).status, 0);
  EXPECT_EQ(run_program({"xdotool", "key", "alt+l"}).status, 0);
  EXPECT_TRUE(server.wait_for_output_after(before_close, "RECV line \"quit -f\\n\"")) << server.output();
  EXPECT_NE(server.output().find("RECV line \"\\n\"\nRECV line \"recall\\n\"\nRECV line \"quit -f\\n\"", before_close),
            std::string::npos)
      << server.output();
  // The demonstration world ends the session at the log-off; a close then quits at once.
  ASSERT_TRUE(server.wait_for_output_after(before_close, "CLOSED")) << server.output();
  // Disconnected, the title is the plain one again.
  ASSERT_EQ(find_window(client.process_id(), window_title), window) << client.output();
  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  // The password was never shown, logged or echoed.
  EXPECT_EQ(client.output().find("swordfish"), std::string::npos) << client.output();
  EXPECT_EQ(server.output().find("swordfish"), std::string::npos) << server.output();
}

// A log-in held by a server that takes the connection and never answers (its TLS
// handshake waits): "//disconnect" typed in the window ends the attempt at once, so
// that "connect" typed right after starts a new one, which File / Disconnect ends in
// turn; the abandoned attempts report no failure, and a later connect logs in.
TEST_F(client_program, a_log_in_a_silent_server_holds_ends_on_disconnect_and_connect_starts_anew) {
  mute_listener silent;
  ASSERT_GT(silent.port(), 0);
  // The boot's own attempt is refused at once: the window starts disconnected.
  ASSERT_TRUE(start_client({}, free_loopback_port()));
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  ASSERT_TRUE(client.wait_for_output("connect status failed")) << client.output();
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);

  const std::string held = "connect " + std::to_string(silent.port());
  type_line(held);
  const int first = silent.accept_within(std::chrono::seconds(60));
  ASSERT_GE(first, 0) << client.output();
  type_line("//disconnect");
  type_line(held);
  const int second = silent.accept_within(std::chrono::seconds(60));
  ASSERT_GE(second, 0) << client.output();
  EXPECT_TRUE(mute_listener::closed_within(first, std::chrono::seconds(30))) << client.output();

  // File / Disconnect. The menu opens on its own time: a letter typed before it is up
  // reaches the command line, so a try that closed nothing is dismissed and made again.
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; attempt++) {
    ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
    EXPECT_EQ(run_program({"xdotool", "key", "alt+f"}).status, 0);
    EXPECT_EQ(run_program({"xdotool", "key", "d"}).status, 0);
    closed = mute_listener::closed_within(second, std::chrono::seconds(2));
    if (!closed) run_program({"xdotool", "key", "Escape"});
  }
  EXPECT_TRUE(closed) << client.output();

  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  type_line("connect " + std::to_string(server.port()));
  ASSERT_TRUE(server.wait_for_output("RECV version client_version=")) << server.output() << client.output();
  request_close(window);
  EXPECT_EQ(client.wait(), 0) << client.output();
  // Only the boot's refused attempt failed: no held one reported its own end.
  EXPECT_EQ(count_of(client.output(), "connect status failed"), 1u) << client.output();
}

// The sanitizer build's leak check at the client's end (runtime/leak_check.h): a player
// logs in and the session ends, by "//quit" or by SIGTERM's orderly end; every such end
// leaves with _exit, past the sanitizer's own exit-time check. log_threads makes the
// check name each thread it scans, the main thread (the process's own id) among them;
// a block the client planted and dropped (VELLMORA_TEST_LEAK=1) is reported, and the
// status is then the sanitizer's (exitcode=23 here, apart from every status of the
// client's own).
struct leak_check_case {
  const char *name;
  bool planted;
  bool by_signal;
  int status;
};

const leak_check_case leak_check_cases[] = {
    {"quit", false, false, 0},
    {"quit_with_a_planted_leak", true, false, 23},
    {"sigterm_with_a_planted_leak", true, true, 23},
};

class client_program_leak_check : public client_program, public testing::WithParamInterface<leak_check_case> {};

TEST_P(client_program_leak_check, the_end_checks_for_leaks_and_reports_one_with_the_sanitizers_status) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak check is a sanitizer build's";
#endif
  const leak_check_case &c = GetParam();
  const char *sanitizer_options = getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=1:exitcode=23",
      "LSAN_OPTIONS=log_threads=1"};
  if (c.planted) environment.push_back("VELLMORA_TEST_LEAK=1");
  ASSERT_TRUE(start_client({}, 0, environment));
  unsigned long window = find_window(client.process_id(), window_title);
  ASSERT_NE(window, 0u) << client.output();
  ASSERT_TRUE(server.wait_for_output("RECV version client_version=")) << server.output() << client.output();
  ASSERT_TRUE(client.wait_for_output("Boot complete."));
  ASSERT_EQ(run_program({"xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  type_line("Tester");
  ASSERT_TRUE(server.wait_for_output("RECV line \"Tester\\n\"")) << server.output();
  type_line("swordfish");
  ASSERT_NE(find_window(client.process_id(), "Vellmora - Player Tester"), 0u) << client.output();
  // The main thread's id is the process's.
  const pid_t main_thread = client.process_id();
  if (c.by_signal) {
    ASSERT_EQ(kill(main_thread, SIGTERM), 0);
  } else {
    type_line("//quit");
  }
  EXPECT_EQ(client.wait(), c.status) << client.output();
  const std::string &output = client.output();
  EXPECT_NE(output.find("Processing thread " + std::to_string(main_thread) + "."), std::string::npos) << output;
  EXPECT_EQ(count_of(output, "ERROR: LeakSanitizer: detected memory leaks"), c.planted ? 1u : 0u) << output;
  EXPECT_EQ(count_of(output, "Direct leak of 24 byte(s) in 1 object(s)"), c.planted ? 1u : 0u) << output;
  EXPECT_EQ(count_of(output, "krel_leak_check_plant_test_leak"), c.planted ? 1u : 0u) << output;
}

INSTANTIATE_TEST_SUITE_P(ends, client_program_leak_check, testing::ValuesIn(leak_check_cases),
                         [](const testing::TestParamInfo<leak_check_case> &info) { return info.param.name; });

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
