// The client program's ends beside a sound output that cannot finish its stop:
// - the mixed sound going to a FIFO (the file output) whose reader was stopped with
//   SIGSTOP once the pipe is full, so that the output's thread waits in its write;
// - the sound card's path (PortAudio on the default ALSA device) to a real sound
//   server, a PulseAudio daemon of the test's own with a null sink, stopped with
//   SIGSTOP while the client plays into it.
// SIGTERM, "//quit" and a lost display each save both files (the character's settings
// and vellmora.cfg, a change still inside its one-second deferral included) and end the
// program within a few seconds with the end's own status. An output named on a FIFO
// that no program opens does not hold the start: the client reaches its log-in and
// switches sound off. With a healthy output the saves come before the output's stop.
// And a sound device slow to answer (a stand-in for PortAudio preloaded into the
// client): a logout's SIGTERM while the window waits for it costs none of the saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "runtime/orderly_exit.h"
#include "support/end_changes.h"
#include "support/own_sound_server.h"
#include "support/own_x_server.h"
#include "support/peer_program.h"
#include "support/preferences_menu.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/x_keyboard.h"

namespace {

const std::string changes_scenario = end_changes_scenario(240, 180);
const char *const uuid_taken = end_changes_uuid_taken;
const char *const saved_uuid = end_changes_saved_uuid;
const char *const saved_character = end_changes_saved_character;
const char *const saved_toggle = end_changes_saved_toggle;
const char logged_in_title[] = "^Vellmora - Player Alice";
const char output_switched_off[] = "unable to open audio path.  Disabling in config.";
const char output_left[] = "the sound output did not stop within";
const char output_stopped[] = "the sound output stopped in";
const char system_saved[] = "save_system_config_file() - writing config file";
const char character_saved[] = "character_config::save_config_xml";
constexpr int exit_status_signal = 6;
constexpr int exit_status_display_lost = 1;
// How long an end may take: the quit's countdown (0.4 s), the saves, the output's
// bounded wait (1 s) and a loaded machine's delays. The faults this catches end after
// the watchdog's 120 s, or by the signal's fallback with nothing saved.
constexpr double ending_limit_seconds = 10;

std::string file_text(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A FIFO with a reader process (cat) that the test stops once the pipe is full.
class fifo_with_reader {
 public:
  ~fifo_with_reader() {
    if (reader > 0) {
      kill(reader, SIGKILL);
      waitpid(reader, nullptr, 0);
    }
    if (held >= 0) close(held);
  }

  testing::AssertionResult make(const std::string &fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) return testing::AssertionFailure() << "mkfifo " << fifo;
    // The test's own reading end never reads: it lets the test see how much the pipe
    // holds.
    held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) return testing::AssertionFailure() << "open " << fifo;
    reader = fork();
    if (reader == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      execlp("cat", "cat", fifo.c_str(), (char *)nullptr);
      _exit(127);
    }
    return testing::AssertionSuccess();
  }

  // The reader stopped, and the pipe full: the output's thread waits in its write. Full
  // is when what the pipe holds no longer grows while the thread writes a buffer each
  // 100 ms (the pipe's last pages may be part filled, so not always its size).
  testing::AssertionResult stop_reader_when_full() {
    if (kill(reader, SIGSTOP) != 0) return testing::AssertionFailure() << "the reader is gone";
    int queued = 0;
    int before = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (queued == 0 || queued != before) {
      if (std::chrono::steady_clock::now() > deadline)
        return testing::AssertionFailure() << "the pipe still fills: " << queued << " bytes";
      before = queued;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (ioctl(held, FIONREAD, &queued) != 0) return testing::AssertionFailure() << "FIONREAD";
    }
    return testing::AssertionSuccess();
  }

 private:
  pid_t reader = -1;
  int held = -1;
};

// Real keys to the client's window on display.
void type_into_window(const std::string &display, pid_t client, const std::string &line) {
  program_result found =
      run_program({"env", "DISPLAY=" + display, "timeout", "60", "xdotool", "search", "--sync", "--all",
                   "--onlyvisible", "--pid", std::to_string(client), "--name", logged_in_title});
  ASSERT_EQ(found.status, 0) << found.output;
  const std::string window = std::to_string(std::stoul(found.output));
  EXPECT_EQ(
      run_program({"env", "DISPLAY=" + display, "timeout", "30", "xdotool", "windowfocus", "--sync", window}).status,
      0);
  EXPECT_EQ(run_program({"env", "DISPLAY=" + display, "xdotool", "type", "--delay", "20", line}).status, 0);
  EXPECT_EQ(run_program({"env", "DISPLAY=" + display, "xdotool", "key", "Return"}).status, 0);
}

class sound_output_end : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_scenario_for_client(scratch, server, changes_scenario, &paths)); }

  std::string config_directory() const { return paths.home + "/.Vellmora"; }

  // Starts the client with environment (VAR=value) and waits until it holds both
  // changes, the system configuration's still in its deferral as a rule.
  void start_and_change(const std::vector<std::string> &environment) {
    std::vector<std::string> argv = client_program_arguments(paths, server);
    // These tests time the client's end: the sanitizer build's leak check after it is off
    // (an entry of environment may set the options again, with it off as well).
    argv.insert(argv.end() - 1, sanitizer_options_without_end_check());
    argv.insert(argv.end() - 1, environment.begin(), environment.end());
    ASSERT_TRUE(client.start(argv));
    ASSERT_TRUE(client.wait_for_output(uuid_taken)) << client.output() << server.output();
    // A machine whose every core is busy may keep the test from running past the
    // client's one-second deferral: the end's saves are checked all the same.
    if (file_text(config_directory() + "/vellmora.cfg").find(saved_uuid) != std::string::npos) {
      std::cout << "Note: the uuid was saved before the end (the test ran after the client's deferral).\n";
    }
  }

  void expect_changes_saved() {
    const std::string system = file_text(config_directory() + "/vellmora.cfg");
    EXPECT_NE(system.find(saved_uuid), std::string::npos) << system;
    EXPECT_NE(system.find(saved_character), std::string::npos) << system;
    const std::string character = file_text(config_directory() + "/char_configs/Alice.cfg");
    EXPECT_NE(character.find(saved_toggle), std::string::npos) << character;
  }

  // The end's saves were logged before the line that came from the output's stop.
  void expect_saves_before(const char *stop_line) {
    const std::string &log = client.output();
    const size_t stop = log.find(stop_line);
    ASSERT_NE(stop, std::string::npos) << log;
    const size_t system = log.rfind(system_saved);
    const size_t character = log.rfind(character_saved);
    ASSERT_NE(system, std::string::npos) << log;
    ASSERT_NE(character, std::string::npos) << log;
    EXPECT_LT(system, stop) << log;
    EXPECT_LT(character, stop) << log;
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client paths;
  peer_program client{"", std::chrono::seconds(30)};
};

enum class stuck_output { fifo_reader_stopped, sound_server_stopped };
enum class end_way { logout_signal, quit_command, display_lost };

struct output_case {
  const char *name;
  stuck_output kind;
};

struct end_case {
  const char *name;
  end_way way;
  int status;
};

const output_case stuck_outputs[] = {{"fifo_reader_stopped", stuck_output::fifo_reader_stopped},
                                     {"sound_server_stopped", stuck_output::sound_server_stopped}};
const end_case end_ways[] = {{"sigterm", end_way::logout_signal, exit_status_signal},
                             {"quit_command", end_way::quit_command, 0},
                             {"display_lost", end_way::display_lost, exit_status_display_lost}};

class stuck_output_end : public sound_output_end,
                         public testing::WithParamInterface<std::tuple<output_case, end_case>> {};

TEST_P(stuck_output_end, saves_both_files_and_ends_within_a_few_seconds) {
  const output_case &output = std::get<0>(GetParam());
  const end_case &end = std::get<1>(GetParam());
  // On a display of its own, which the lost display's row takes away.
  own_x_server x_server;
  const std::string display = x_server.start();
  ASSERT_FALSE(display.empty()) << x_server.why();
  std::vector<std::string> environment = {"DISPLAY=" + display};
  fifo_with_reader fifo;
  own_sound_server sound_server;
  if (output.kind == stuck_output::fifo_reader_stopped) {
    const std::string path = scratch.file("sound.fifo");
    ASSERT_TRUE(fifo.make(path));
    environment.push_back("VELLMORA_AUDIO_OUTPUT=file:" + path);
  } else {
    ASSERT_TRUE(sound_server.start(scratch, paths.home));
    environment.push_back("PULSE_SERVER=" + sound_server.server());
  }
  ASSERT_NO_FATAL_FAILURE(start_and_change(environment));
  ASSERT_EQ(client.output().find(output_switched_off), std::string::npos) << client.output();
  if (output.kind == stuck_output::fifo_reader_stopped) {
    ASSERT_TRUE(fifo.stop_reader_when_full());
  } else {
    ASSERT_TRUE(sound_server.stop_while_played());
  }
  // The log's offset at the end's start: only what the end wrote counts.
  const size_t before_end = client.output().size();
  const auto began = std::chrono::steady_clock::now();
  switch (end.way) {
    case end_way::logout_signal:
      ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
      break;
    case end_way::quit_command:
      type_into_window(display, client.process_id(), "//quit");
      break;
    case end_way::display_lost:
      x_server.stop();
      break;
  }
  EXPECT_EQ(client.wait(), end.status) << client.output();
  EXPECT_LT(seconds_since(began), ending_limit_seconds) << client.output();
  expect_changes_saved();
  const std::string &log = client.output();
  // Not the signal's fallback, not the watchdog.
  EXPECT_EQ(log.find("did not finish", before_end), std::string::npos) << log;
  EXPECT_EQ(log.find("Infinite loop detected", before_end), std::string::npos) << log;
  // The lost display's end does not stop the output; the others stop waiting for it.
  if (end.way != end_way::display_lost) expect_saves_before(output_left);
}

INSTANTIATE_TEST_SUITE_P(ends, stuck_output_end,
                         testing::Combine(testing::ValuesIn(stuck_outputs), testing::ValuesIn(end_ways)),
                         [](const testing::TestParamInfo<std::tuple<output_case, end_case>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A FIFO that no program opens: the open would wait for a reader for ever.
TEST_F(sound_output_end, an_output_on_a_fifo_nobody_opens_does_not_hold_the_start) {
  const std::string path = scratch.file("sound.fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(start_and_change({"VELLMORA_AUDIO_OUTPUT=file:" + path}));
  // The log-in came after the output's start, which switched sound off (and said so in
  // the window, where the same step writes it).
  EXPECT_NE(client.output().find(output_switched_off), std::string::npos) << client.output();
  EXPECT_NE(client.output().find("the output is a FIFO that no program reads"), std::string::npos) << client.output();
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  const std::string system = file_text(config_directory() + "/vellmora.cfg");
  EXPECT_NE(system.find("<system_audio_enable>0</system_audio_enable>"), std::string::npos) << system;
  expect_changes_saved();
}

// A healthy output (a file) stops at once, but only after the saves.
TEST_F(sound_output_end, the_saves_come_before_a_healthy_output_stops) {
  ASSERT_NO_FATAL_FAILURE(start_and_change({"VELLMORA_AUDIO_OUTPUT=file:" + scratch.file("recording.raw")}));
  ASSERT_EQ(client.output().find(output_switched_off), std::string::npos) << client.output();
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  expect_changes_saved();
  expect_saves_before(output_stopped);
  EXPECT_EQ(client.output().find(output_left), std::string::npos) << client.output();
}

// A sound device slow to answer: its stream's start holds 2.9 s, just inside the
// start's bound of 3 s, and its first callback comes a second after. The player switches
// sound on, and a logout's SIGTERM comes while the window waits for the device: the
// wait stops for the end, which saves both files at once, without the end's fallback,
// well inside the end's bound (the waits together could hold the window about 4 s).
enum class slow_wait { the_start, the_first_callback };

struct slow_device_case {
  const char *name;
  slow_wait wait;
  // The stand-in's line after which the signal goes.
  const char *signal_after;
  // How long the stand-in holds the stream's start: just within the client's 3 s bound
  // where the start is what the end finds waiting; else a short hold, so that a loaded
  // machine cannot stretch it past the bound before the first callback is awaited.
  const char *start_ms;
};

const slow_device_case slow_device_cases[] = {
    {"sigterm_while_the_start_holds", slow_wait::the_start, "slow PortAudio: the stream's start holds for", "2900"},
    {"sigterm_while_the_first_callback_is_awaited", slow_wait::the_first_callback, "slow PortAudio: the stream started",
     "300"},
};

class slow_device_end : public sound_output_end, public testing::WithParamInterface<slow_device_case> {};

TEST_P(slow_device_end, a_sigterm_while_the_window_waits_for_the_device_saves_both_files) {
  const slow_device_case &c = GetParam();
  scratch.write_file("home/.Vellmora/vellmora.cfg",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n"
                     "  <system_audio_enable>0</system_audio_enable>\n"
                     "  <system_music_enable>0</system_music_enable>\n</system_config_list>\n");
  // The stand-in comes before the sanitizers' runtime, which then must not insist on
  // coming first. The dynamic loader splits LD_PRELOAD at blanks and colons and cannot
  // quote, so a build directory such as "~/mes jeux/vellmora" cannot be named there: the
  // stand-in is preloaded by its name alone and found on the library path, which takes
  // blanks. It is found in a folder of such a name on purpose, wherever the build is.
  const std::filesystem::path stand_in = VELLMORA_SLOW_PORTAUDIO;
  const std::filesystem::path folder = scratch.file("stand-in for PortAudio \xc3\xa9");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::filesystem::create_symlink(stand_in, folder / stand_in.filename());
  ASSERT_NO_FATAL_FAILURE(
      start_and_change({"LD_LIBRARY_PATH=" + folder.string(), "LD_PRELOAD=" + stand_in.filename().string(),
                        sanitizer_options_without_end_check("verify_asan_link_order=0"),
                        "VELLMORA_SLOW_START_MS=" + std::string(c.start_ms), "VELLMORA_SLOW_FIRST_CALLBACK_MS=1000"}));
  const unsigned long window = find_window(client.process_id(), logged_in_title);
  ASSERT_NE(window, 0u) << client.output();
  const size_t before_click = client.output().size();
  ASSERT_NO_FATAL_FAILURE(click_preferences_item(window, 3, std::string(c.name) + "_sounds.png"));
  ASSERT_TRUE(client.wait_for_output_after(before_click, c.signal_after)) << client.output();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(client.process_id(), SIGTERM), 0);
  EXPECT_EQ(client.wait(), exit_status_signal) << client.output();
  EXPECT_LT(seconds_since(sent), krel_orderly_exit_bound_seconds) << client.output();
  const std::string &log = client.output();
  const size_t headline = log.find("\nSignal 15 caught.  Exiting.\n");
  ASSERT_NE(headline, std::string::npos) << log;
  EXPECT_EQ(log.find("did not finish", headline), std::string::npos) << log;
  EXPECT_EQ(log.find("Stack backtrace", headline), std::string::npos) << log;
  expect_changes_saved();
  // The start the end cut short fails, and the switch stays off as it was; a start that
  // answered counts, and sound is saved on. (The signal sent as the stream started may
  // still find the window waiting for the start's answer.)
  const bool start_cut =
      log.find("the program is ending: the start is left to its thread", before_click) != std::string::npos;
  if (c.wait == slow_wait::the_start) {
    EXPECT_TRUE(start_cut) << log;
  } else if (!start_cut) {
    EXPECT_NE(log.find("the program is ending: not waiting for the first callback", before_click), std::string::npos)
        << log;
  }
  EXPECT_EQ(log.find("interrupt handler did not start?", before_click), std::string::npos) << log;
  const std::string system = file_text(config_directory() + "/vellmora.cfg");
  EXPECT_NE(system.find(start_cut ? "<system_audio_enable>0</system_audio_enable>"
                                  : "<system_audio_enable>1</system_audio_enable>"),
            std::string::npos)
      << system;
}

INSTANTIATE_TEST_SUITE_P(waits, slow_device_end, testing::ValuesIn(slow_device_cases),
                         [](const testing::TestParamInfo<slow_device_case> &info) { return info.param.name; });

}  // namespace
