// The client program's usual ends outside its menus: a desktop logout (SIGTERM), the
// terminal closed (SIGHUP), Ctrl+C (SIGINT) and SIGQUIT end it as a quit does, saving
// what the player changed (the character's settings and the system configuration, a
// change still inside its one-second deferral included), with status 6 and no dump,
// also when several signals announce the one end (a service manager's, a real
// pseudo-terminal closed under an interactive shell) and when the disk holds any call of
// each save for seconds (the sync, the look-up of the file, the create of its
// temporary); a second Ctrl+C after the first second ends it at once without leaving a
// temporary; a signal during the boot still ends it within the bound; and the X server
// going away, another X client destroying the main window or freeing the client's
// pictures (X errors) save the same before the program ends with status 1. The changes
// come from the test server: a log-in, a configuration word that switches the hint
// buttons off (stored as a menu toggle is) and, a moment later, a new uuid for the
// system configuration.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/system_config.h"
#include "runtime/orderly_exit.h"
#include "support/end_changes.h"
#include "support/log_order.h"
#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"

namespace {

const std::string changes_scenario = end_changes_scenario(90, 60);
const char *const uuid_taken = end_changes_uuid_taken;
const char *const saved_uuid = end_changes_saved_uuid;
const char *const saved_character = end_changes_saved_character;
const char *const saved_toggle = end_changes_saved_toggle;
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

// No temporary of a save is left in the configuration directory. The sound-pack
// updater's download file, which it makes at its start and which a fatal end during its
// life removes, may stay after its end, empty, for the next start.
void expect_no_temporary_in(const std::string &config_directory) {
  std::vector<std::string> names;
  list_files(config_directory, "", &names);
  for (const std::string &name : names) {
    if (name == "soundpack/tmp/update.tmp") {
      EXPECT_EQ(file_text(config_directory + "/" + name), "") << name;
      continue;
    }
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// Both files hold the changes, and no temporary of a save is left.
void expect_changes_saved_in(const std::string &config_directory) {
  const std::string system = file_text(config_directory + "/vellmora.cfg");
  EXPECT_NE(system.find(saved_uuid), std::string::npos) << system;
  EXPECT_NE(system.find(saved_character), std::string::npos) << system;
  const std::string character = file_text(config_directory + "/char_configs/Alice.cfg");
  EXPECT_NE(character.find(saved_toggle), std::string::npos) << character;
  expect_no_temporary_in(config_directory);
}

size_t occurrences(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

// The client as these tests start it: they time its end, so the sanitizer build's leak
// check after it is off (support/sanitizer_options.h).
std::vector<std::string> timed_client_arguments(const scenario_client &paths, const peer_program &server) {
  std::vector<std::string> argv = client_program_arguments(paths, server);
  argv.insert(argv.end() - 1, sanitizer_options_without_end_check());
  return argv;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class exit_signals : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_scenario_for_client(scratch, server, changes_scenario, &paths)); }

  std::string config_directory() const { return paths.home + "/.Vellmora"; }

  // Starts the client (on display when not empty; under strace with every fsync and
  // fdatasync of its threads held for hold_ms when above 0, as a slow disk under a
  // logout's writes holds them) and waits until it holds both changes, the system
  // configuration's still in its deferral as a rule.
  void start_and_change(const std::string &display, int hold_ms = 0) {
    std::vector<std::string> argv = timed_client_arguments(paths, server);
    if (!display.empty()) argv.insert(argv.end() - 1, "DISPLAY=" + display);
    if (hold_ms > 0) {
      // Only the syncs stop the client (seccomp), so it runs at its usual pace else.
      std::vector<std::string> strace = {"strace", "-f", "--seccomp-bpf"};
      for (const std::string &argument : holding("fsync,fdatasync", hold_ms)) strace.push_back(argument);
      argv.insert(argv.begin(), strace.begin(), strace.end());
    }
    ASSERT_TRUE(client.start(argv));
    if (hold_ms > 0) {
      ASSERT_TRUE(find_traced_client());
    }
    ASSERT_TRUE(client.wait_for_output(uuid_taken)) << client.output() << server.output();
    // The uuid's write waits in the client's one-second deferral. A machine whose every
    // core is busy may keep the test from running for longer than that: the end's saves
    // are checked all the same, only the deferred change is then no longer shown.
    if (file_text(config_directory() + "/vellmora.cfg").find(saved_uuid) != std::string::npos) {
      std::cout << "Note: the uuid was saved before the end (the test ran after the client's deferral): this run "
                   "does not show the end saving a deferred change.\n";
    }
  }

  // strace's arguments that hold each of the calls (a list of system call names) for
  // hold_ms, of any path or only of those named, and write what they held to held.trace.
  std::vector<std::string> holding(const std::string &calls, int hold_ms,
                                   const std::vector<std::string> &only_of = {}) {
    std::vector<std::string> arguments = {"-e", "trace=" + calls, "-e",
                                          "inject=" + calls + ":delay_exit=" + std::to_string(hold_ms * 1000)};
    for (const std::string &path : only_of) arguments.insert(arguments.end(), {"-P", path});
    arguments.insert(arguments.end(), {"-o", scratch.file("held.trace")});
    return arguments;
  }

  // strace attached to the running client with the arguments of holding(), so that the
  // calls are held from now on and not during its start -> once it traces every thread.
  bool hold_from_now(const std::vector<std::string> &holding_arguments) {
    std::vector<std::string> argv = {"strace", "-f", "-p", std::to_string(client_id())};
    argv.insert(argv.end(), holding_arguments.begin(), holding_arguments.end());
    if (!tracer.start(argv)) return false;
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
      if (every_thread_traced_by(client_id(), tracer.process_id())) return true;
      usleep(10000);
    }
    return false;
  }

  // Whether tracer traces each thread of process.
  static bool every_thread_traced_by(pid_t process, pid_t tracer_id) {
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR *listing = opendir(tasks.c_str());
    if (!listing) return false;
    bool all = true;
    int threads = 0;
    while (dirent *entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      threads++;
      const std::string status = file_text(tasks + "/" + entry->d_name + "/status");
      if (status.find("TracerPid:\t" + std::to_string(tracer_id) + "\n") == std::string::npos) all = false;
    }
    closedir(listing);
    return all && threads > 0;
  }

  // The client under strace: the child of strace's that runs the client program (strace
  // may first start children of its own to probe the system).
  bool find_traced_client() {
    const std::string children =
        "/proc/" + std::to_string(client.process_id()) + "/task/" + std::to_string(client.process_id()) + "/children";
    for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
      const pid_t child = atoi(file_text(children).c_str());
      char program[4096] = {};
      const std::string exe = "/proc/" + std::to_string(child) + "/exe";
      if (child > 0 && readlink(exe.c_str(), program, sizeof program - 1) > 0 &&
          std::string(program) == VELLMORA_CLIENT) {
        traced = child;
        return true;
      }
      usleep(10000);
    }
    return false;
  }

  // The client's process, to signal.
  pid_t client_id() const { return traced > 0 ? traced : client.process_id(); }

  void expect_changes_saved() { expect_changes_saved_in(config_directory()); }

  // The calls that strace held after the client got the signal.
  size_t held_calls_after(const std::string &signal_name) {
    const std::string trace = file_text(scratch.file("held.trace"));
    const size_t signal = trace.find("--- " + signal_name + " ");
    return signal == std::string::npos ? 0 : occurrences(trace.substr(signal), "(DELAYED)");
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client paths;
  peer_program client{"", std::chrono::seconds(30)};
  pid_t traced = -1;
  // strace attached to the running client.
  peer_program tracer{"", std::chrono::seconds(30)};
};

// The signals of one end, sent at once: a desktop names its end with one signal or
// several (a service manager stopping the session sends SIGTERM, SIGCONT and SIGHUP; a
// closed terminal's shell passes SIGHUP on and the kernel's hang-up sends another).
struct end_signal {
  const char *name;
  std::vector<int> signal_numbers;
};

const end_signal end_signals[] = {
    {"logout", {SIGTERM}},
    {"terminal_closed", {SIGHUP}},
    {"control_c", {SIGINT}},
    {"quit_signal", {SIGQUIT}},
    {"session_stopped", {SIGTERM, SIGCONT, SIGHUP}},
    {"terminal_closed_twice", {SIGHUP, SIGHUP}},
};

class exit_signal_end : public exit_signals, public testing::WithParamInterface<end_signal> {};

TEST_P(exit_signal_end, saves_both_files_and_ends_with_status_6_without_a_dump) {
  start_and_change("");
  const int signal_number = GetParam().signal_numbers[0];
  const auto sent = std::chrono::steady_clock::now();
  const std::vector<int> &signals = GetParam().signal_numbers;
  size_t taken_from = client.output().size();
  for (size_t i = 0; i < signals.size(); i++) {
    // A signal sent again before the first was taken would merge with it: the kernel
    // keeps one of each pending. The repeat goes as soon as the first was taken.
    if (i > 0 && signals[i] == signals[i - 1]) {
      const std::string taken = "\nSignal " + std::to_string(signals[i]) + " caught.  Exiting.\n";
      ASSERT_TRUE(client.wait_for_output_after(taken_from, taken)) << client.output();
      taken_from = client.output().find(taken, taken_from) + taken.size();
    }
    ASSERT_EQ(kill(client_id(), signals[i]), 0);
  }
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
  ASSERT_TRUE(client.start(timed_client_arguments(paths, server)));
  ASSERT_TRUE(client.wait_for_output("Boot complete.  Entering main loop.")) << client.output();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  EXPECT_LT(seconds_since(sent), krel_orderly_exit_bound_seconds + 1.5);
  EXPECT_NE(client.output().find("\nSignal 15 caught.  Exiting.\n"), std::string::npos) << client.output();
}

// A slow disk under a logout's writes (a network home, a busy disk) holds a call of each
// save for seconds: the end is given the time and saves both files, without the
// fallback's dump, whichever call it is. The syncs are held from the client's start, the
// other calls only from just before the signal: strace attaches to the running client.
// strace cannot pick out the create of a temporary by its name, which is random: that
// row holds every open. (The watchdog's lag dump may show the stalled pass.)
struct held_call {
  const char *name;
  // System call names, as strace's -e trace= takes them.
  const char *calls;
  // Only the calls on the saved files (their look-ups); else those of any path.
  bool only_of_the_saved_files;
  bool from_the_start;
};

const held_call held_calls[] = {
    {"sync", "fsync,fdatasync", false, true},
    {"look_up_of_the_saved_file", "newfstatat", true, false},
    {"create_of_the_temporary", "openat", false, false},
};

constexpr int held_call_ms = 4000;

class exit_signals_held_call : public exit_signals, public testing::WithParamInterface<held_call> {};

TEST_P(exit_signals_held_call, an_end_whose_saves_the_disk_holds_for_seconds_saves_both_files) {
  const held_call &held = GetParam();
  if (held.from_the_start) {
    start_and_change("", held_call_ms);
  } else {
    start_and_change("");
    std::vector<std::string> saved_files;
    if (held.only_of_the_saved_files)
      saved_files = {config_directory() + "/vellmora.cfg", config_directory() + "/char_configs/Alice.cfg"};
    ASSERT_TRUE(hold_from_now(holding(held.calls, held_call_ms, saved_files))) << tracer.output();
  }
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  if (!held.from_the_start) {
    // The trace is whole once strace has seen the client end.
    EXPECT_EQ(tracer.wait(), 0) << tracer.output();
  }
  const std::string &output = client.output();
  const size_t headline = output.find("\nSignal 15 caught.  Exiting.\n");
  ASSERT_NE(headline, std::string::npos) << output;
  EXPECT_EQ(output.find("did not finish", headline), std::string::npos) << output;
  EXPECT_EQ(output.find("\nShutting down.", headline), std::string::npos) << output;
  expect_changes_saved();
  // The end's saves were held (a save the signal came in may have been one).
  EXPECT_GE(held_calls_after("SIGTERM"), 1u) << file_text(scratch.file("held.trace"));
  EXPECT_GE(seconds_since(sent), held_call_ms / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(calls, exit_signals_held_call, testing::ValuesIn(held_calls),
                         [](const testing::TestParamInfo<held_call> &info) { return info.param.name; });

// A player who presses Ctrl+C again at a client whose end does not come (its save held
// by the disk) ends it at once, the old way, without waiting for the rest of the end;
// the cut save leaves no temporary. A signal that finds the thread taking it in a system
// call the disk holds is taken when the call returns: the end comes then at the latest.
TEST_F(exit_signals, a_second_control_c_after_the_first_second_ends_a_held_end_at_once) {
  start_and_change("", 4000);
  // The held syncs keep the loop from the uuid's message for seconds, so that its save
  // is due at once: once it is done, the end has the character's record to save.
  for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
    if (file_text(config_directory() + "/vellmora.cfg").find(saved_uuid) != std::string::npos) break;
    usleep(10000);
  }
  ASSERT_EQ(kill(client_id(), SIGINT), 0);
  usleep(1500000);
  const auto second = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client_id(), SIGINT), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  // Within the save's hold at the latest.
  EXPECT_LT(seconds_since(second), 4.0);
  const std::string &output = client.output();
  const size_t headline = output.find("\nSignal 2 caught.  Exiting.\n");
  ASSERT_NE(headline, std::string::npos) << output;
  const size_t again = output.find("\nSignal 2 caught.  Exiting.\n", headline + 1);
  ASSERT_NE(again, std::string::npos) << output;
  expect_in_order(output.substr(again), {"Stack backtrace", "\nShutting down.\n"});
  EXPECT_EQ(output.find("did not finish", headline), std::string::npos) << output;
  // The end's save was cut.
  EXPECT_EQ(file_text(config_directory() + "/char_configs/Alice.cfg").find(saved_toggle), std::string::npos);
  expect_no_temporary_in(config_directory());
}

// A terminal that the player closes under an interactive shell, the client its
// foreground job: the shell passes SIGHUP on and the kernel's hang-up sends another.
// The save holds in every run.
class terminal_session {
 public:
  ~terminal_session() {
    if (master >= 0) close(master);
    if (shell > 0) {
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
  }

  // Starts bash -i on a new pseudo-terminal of its own.
  bool start(const std::string &home) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const std::string terminal = ptsname(master);
    shell = fork();
    if (shell == 0) {
      setsid();
      const int slave = open(terminal.c_str(), O_RDWR);
      if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      execlp("env", "env", ("HOME=" + home).c_str(), "PS1=$ ", "TERM=dumb", "bash", "--norc", "--noprofile", "-i",
             (char *)nullptr);
      _exit(127);
    }
    return shell > 0;
  }

  // Types a line into the shell.
  bool type(const std::string &line) { return write(master, line.data(), line.size()) == (ssize_t)line.size(); }

  // Reads the terminal until text appears (at most 60 seconds) -> whether it did.
  bool read_until(const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char bytes[4096];
      const ssize_t n = read(master, bytes, sizeof bytes);
      if (n <= 0) return false;
      shown.append(bytes, (size_t)n);
    }
    return true;
  }

  // The player closes the terminal window.
  void close_terminal() {
    close(master);
    master = -1;
  }

  const std::string &text() const { return shown; }
  pid_t shell_id() const { return shell; }

 private:
  int master = -1;
  pid_t shell = -1;
  std::string shown;
};

// Waits (at most 30 seconds) for a process that is no child of ours to end -> its exit
// status when it came to us (this process is the subreaper of its descendants), -2 when
// it ended unseen (its shell collected it), -1 when it did not end.
int wait_for_descendant(pid_t pid) {
  for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && kill(pid, 0) != 0 && errno == ESRCH) return -2;
    usleep(10000);
  }
  return -1;
}

TEST(exit_signals_terminal, a_closed_terminal_saves_both_files_in_every_run) {
  // The client outlives its shell: it comes to this process rather than to init.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int run = 1; run <= 5; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    scratch_directory scratch;
    peer_program server;
    scenario_client paths;
    ASSERT_TRUE(start_scenario_for_client(scratch, server, changes_scenario, &paths));
    // The foreground job writes its process id, then becomes the client. Each path is
    // quoted for the shell: the temporary directory's name may hold blanks.
    auto quoted = [](const std::string &text) {
      std::string shell_word = "'";
      for (char c : text) shell_word += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return shell_word + "'";
    };
    // The client holds the system configuration's deferred changes for its end, so that
    // every run shows the end saving a change the tick has not written, whatever the
    // machine's pace.
    std::vector<std::string> argv = timed_client_arguments(paths, server);
    argv.insert(argv.end() - 1, std::string(krel_hold_deferred_saves_variable) + "=1");
    std::string command = "#!/bin/sh\necho $$ > " + quoted(scratch.file("client.pid")) + "\nexec";
    for (const std::string &argument : argv) command += " " + quoted(argument);
    const std::string script = scratch.write_file("client.sh", command + "\n");
    chmod(script.c_str(), 0700);
    terminal_session terminal;
    ASSERT_TRUE(terminal.start(paths.home));
    ASSERT_TRUE(terminal.type(quoted(script) + "\n"));
    ASSERT_TRUE(terminal.read_until(uuid_taken)) << terminal.text() << server.output();
    const std::string config_directory = paths.home + "/.Vellmora";
    ASSERT_EQ(file_text(config_directory + "/vellmora.cfg").find(saved_uuid), std::string::npos)
        << "the uuid was saved before the end, though the client held its deferred saves";
    const pid_t client = atoi(file_text(scratch.file("client.pid")).c_str());
    ASSERT_GT(client, 0);
    terminal.close_terminal();
    const int status = wait_for_descendant(client);
    ASSERT_NE(status, -1) << "the client did not end";
    if (status != -2) {
      EXPECT_EQ(status, exit_status_signal);
    }
    expect_changes_saved_in(config_directory);
    EXPECT_TRUE(server.wait_for_output("CLOSED")) << server.output();
  }
}

// The display's ends under a client: the X server goes away (the connection is lost);
// another X client destroys the client's main window from a connection of its own; or
// it frees the client's RENDER pictures, so that the client's next drawing gets X errors
// (as a display server that is ending does to its clients first), which the toolkit would
// end the program on at once. Each saves both files before the program ends with status
// 1, and says why in the log.
struct display_end {
  const char *name;
  // other_x_client's action; null: the X server goes away.
  const char *action;
  // What the client writes as it ends: either of these.
  std::vector<std::string> headlines;
};

const char *const server_lost = "The connection to the X server was lost: saving";
const char *const window_destroyed = "The main window was destroyed by another program: saving";
const char *const x_error = "An X error ends the program: saving";

const display_end display_ends[] = {
    {"server_gone", nullptr, {server_lost}},
    // The client hears of the destroy (DestroyNotify), unless its own next requests on
    // the window come first and get X errors.
    {"main_window_destroyed_by_another_client", "destroy-window", {window_destroyed, x_error}},
    {"pictures_freed_by_another_client", "free-pictures", {x_error}},
};

class exit_signals_display_end : public exit_signals, public testing::WithParamInterface<display_end> {};

TEST_P(exit_signals_display_end, saves_both_files_before_the_end_with_status_1) {
  const display_end &end = GetParam();
  own_x_server x_server;
  const std::string display = x_server.start();
  ASSERT_FALSE(display.empty()) << x_server.why();
  start_and_change(display);
  if (!end.action) {
    x_server.stop();
  } else {
    peer_program other{"", std::chrono::seconds(30)};
    ASSERT_TRUE(other.start(
        {"env", "DISPLAY=" + display, VELLMORA_OTHER_X_CLIENT, end.action, "Vellmora - Player Alice", "30"}));
    EXPECT_EQ(other.wait(), 0) << other.output();
  }
  EXPECT_EQ(client.wait(), 1) << client.output();
  size_t said = 0;
  for (const std::string &headline : end.headlines) said += occurrences(client.output(), headline);
  EXPECT_EQ(said, 1u) << client.output();
  expect_changes_saved();
}

INSTANTIATE_TEST_SUITE_P(ends, exit_signals_display_end, testing::ValuesIn(display_ends),
                         [](const testing::TestParamInfo<display_end> &info) { return info.param.name; });

}  // namespace
