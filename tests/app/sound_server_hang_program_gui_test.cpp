// The client program beside a sound server that hangs: a PulseAudio daemon of the
// test's own (a null sink, the default ALSA device of the client's home) stopped with
// SIGSTOP, or a socket in its place that accepts and never answers. The client's start
// with sound on, and the Preferences' Enable Sounds switched on and off, wait for the
// sound output only a few seconds: the log-in comes, a typed "//quit" ends the client,
// vellmora.cfg holds what the failure or the player's switch says, and the character's
// record is saved at the end. With the server answering, sound works as before (the
// client's starts and stops then wait for its answer however slow a loaded machine
// makes it); a server stopped at the start that answers once the area's music has come
// (the start still waiting for it) plays that music. After a stop that ran out (the
// server stays stopped, or answers again and the stop finishes late), the sound engine
// holds no more than after a stop that finished: the server's music changes leave the
// client's open files where they were. So do 300 music changes 35 ms apart while the
// server hangs under a running output with sound and music on; answering again, the
// server plays the piece started last.
//
// And a sound output that dies under the client: its sound server killed and a new one
// started on the same socket, or the server's only sink removed and another loaded. The
// new sink then plays the effects the server keeps sending and the music that played
// when the output died; no effect is refused for what the dead output held (only, as the
// limit of three at once says, while three wait or play); the player is told; "//quit"
// saves.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/client_audio.h"
#include "audio/soundpack.h"
#include "support/end_changes.h"
#include "support/own_sound_server.h"
#include "support/peer_program.h"
#include "support/preferences_menu.h"
#include "support/run_program.h"
#include "support/scenario_client.h"
#include "support/scratch_directory.h"
#include "support/test_output.h"
#include "support/x_keyboard.h"

namespace {

const char logged_in_title[] = "^Vellmora - Player Alice";
// How long a step of the window may take on a loaded machine once it answers: the
// start's wait (3 s where the server never answers; where it answers, its answer) or the
// stop's (1 s), the quit's countdown and the saves. Without the bounds the window stays
// frozen until the watchdog's end at 120 s.
constexpr double answer_limit_seconds = 30;
// The log-in comes after the program's own start (the sanitizer build's, fonts, the
// sound output's bounded start): at a load of 30 it took 36 to 40 s.
constexpr double log_in_limit_seconds = 75;

// The bound of the client's starts (and stops, below) of the sound output where the
// sound server answers them (the client's seams): its own 3 s is a pace that a start
// passes on a loaded machine, the server answering all the same (the sanitizer build's
// PortAudio probes its devices for seconds at a load of 30), and the start then counts
// as unanswered and turns the switches off. This bound is longer than any step the test
// waits for (the log-in's 75 s): only a hang reaches it.
constexpr int answered_bound_ms = 100000;

// The client's arguments (client_program_arguments) with that bound.
std::vector<std::string> with_answered_starts(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin() + 1,
                   std::string(krel_client_audio_start_bound_variable) + "=" + std::to_string(answered_bound_ms));
  return arguments;
}

// The same for the client's stops of the sound output (a switch's, the end's), whose own
// bound is 1 s: beside a load of 30 a stop the server answered took longer, and was then
// left to its thread as one the server never answers.
std::vector<std::string> with_answered_stops(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin() + 1,
                   std::string(krel_client_audio_stop_bound_variable) + "=" + std::to_string(answered_bound_ms));
  return arguments;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class sound_server { running, stopped, never_answers };

// What the test does once the client has logged in, with the server's state after it.
enum class step {
  none,
  // Preferences / Enable Sounds (or Music) clicked.
  toggle_sounds,
  // Music switched off while the server plays; the server stops (if the row says
  // so); then sounds switched off.
  music_then_sounds_off,
  // The server stops while it plays the client's output; the switches stay on.
  server_stops_while_played,
  // The server, stopped at the client's start, answers once the looping music that the
  // server starts at the log-in has come (the start still waits for it): a sound server
  // that is slow to start, a busy desktop, a Bluetooth sink waking.
  server_answers_after_the_music,
};

struct hang_case {
  const char *name;
  sound_server server;
  // The switches in vellmora.cfg at the start.
  int sound_at_start, music_at_start;
  step action;
  // What vellmora.cfg holds at the end.
  int sound_at_end, music_at_end;
  // A line the client's log must hold (empty: none).
  const char *logged;
  // A stream plays into the server at the end (the controls).
  bool plays;
  // After the step, the server starts music this many times on one channel (two
  // pieces in turn, each start a new piece, the one before it suspended at once: the
  // channel has no fades), once the player types "music".
  int music_changes;
  // The stopped server answers again once the client's stop ran out: the stop finishes
  // late, on its thread.
  bool answers_again;
  // Seconds between two music changes (empty: all at once).
  const char *change_pause = "";
  // The stopped server answers again after the music changes, and plays the piece
  // started last.
  bool plays_after_changes = false;
  // The client's limit of open files (prlimit), set once it has logged in (0: its own).
  int open_files_at_most = 0;
  // The client's limit of a file's size in bytes (prlimit), set just before the
  // "//quit" (0: none): its saves fail, which its status says (1) and the log explains.
  int file_bytes_at_the_quit = 0;
  // With server_answers_after_the_music: the server soft-stops the area's music at once
  // after starting it, before the stopped sound server answers; none of it is heard.
  bool music_stopped_at_once = false;
};

const hang_case cases[] = {
    {"started_with_the_server_stopped", sound_server::stopped, 1, 1, step::none, 0, 0,
     "the sound device did not answer within", false, 0, false},
    {"started_with_a_socket_that_never_answers", sound_server::never_answers, 1, 1, step::none, 0, 0,
     "the sound device did not answer within", false, 0, false},
    {"sounds_switched_on_while_stopped", sound_server::stopped, 0, 0, step::toggle_sounds, 0, 0,
     "DConfig::SetSystemAudio() - unable to start audio.  Disabling.", false, 0, false},
    {"sounds_switched_off_while_stopped", sound_server::stopped, 1, 1, step::music_then_sounds_off, 0, 0,
     "the sound output did not stop within", false, 0, false},
    {"music_changes_after_a_stop_that_ran_out", sound_server::stopped, 1, 1, step::music_then_sounds_off, 0, 0,
     "the sound output did not stop within", false, 100, false},
    {"music_changes_after_a_stop_that_finished_late", sound_server::stopped, 1, 1, step::music_then_sounds_off, 0, 0,
     "the sound output did not stop within", false, 100, true},
    {"control_started_with_the_server_running", sound_server::running, 1, 1, step::none, 1, 1, "", true, 0, false},
    {"control_sounds_switched_on_while_running", sound_server::running, 0, 0, step::toggle_sounds, 1, 0, "", true, 0,
     false},
    {"control_sounds_switched_off_while_running", sound_server::running, 1, 1, step::music_then_sounds_off, 0, 0,
     "the sound output stopped in", false, 0, false},
    {"control_music_changes_after_a_stop_with_the_server_running", sound_server::running, 1, 1,
     step::music_then_sounds_off, 0, 0, "the sound output stopped in", false, 100, false},
    {"music_changes_while_the_server_hangs", sound_server::stopped, 1, 1, step::server_stops_while_played, 1, 1, "",
     false, 300, false, "0.035", true},
    // A limit a desktop may set: the changes leave the quit's saves their files.
    {"music_changes_while_the_server_hangs_with_120_open_files_allowed", sound_server::stopped, 1, 1,
     step::server_stops_while_played, 1, 1, "", false, 300, false, "0.035", true, 120},
    {"started_with_the_server_answering_after_the_music", sound_server::stopped, 1, 1,
     step::server_answers_after_the_music, 1, 1, "", true, 0, false},
    {"started_with_the_server_answering_after_the_music_it_stopped", sound_server::stopped, 1, 1,
     step::server_answers_after_the_music, 1, 1, "", true, 0, false, "", false, 0, 0, true},
    // No file can be written at the quit: the saves fail, and the end says so.
    {"a_quit_whose_saves_fail_says_why_and_ends_with_status_1", sound_server::running, 1, 1, step::none, 1, 1, "", true,
     0, false, "", false, 0, 64},
};

// Whether the row's sound server answers each start of the client's sound output: it
// runs at the client's start (and, where the row stops it, no start comes after), or it
// answers once the area's music has come. The rows where it never does show the start's
// own bound of 3 s.
bool starts_are_answered(const hang_case &c) {
  switch (c.server) {
    case sound_server::running:
      return true;
    case sound_server::never_answers:
      return false;
    case sound_server::stopped:
      return c.action == step::music_then_sounds_off || c.action == step::server_stops_while_played ||
             c.action == step::server_answers_after_the_music;
  }
  return false;
}

// Whether the row's sound server answers the client's stops of the sound output: it never
// stops, or it answers again once the area's music has come, before any stop. The rows
// that stop it while it plays show the stop's own bound of 1 s.
bool stops_are_answered(const hang_case &c) {
  return c.server == sound_server::running || c.action == step::server_answers_after_the_music;
}

// The changes of the end tests; with music changes, once the client sends the line
// "music": a channel, the starts, and the channel made again, which marks their end.
std::string scenario_for(const hang_case &c) {
  if (c.action == step::server_answers_after_the_music) {
    // At once after the log-in: the area's music, then the channel made again, which the
    // client refuses with a line of its own, the mark that the music has come.
    // The stop's fade-out cannot run before the output does.
    return end_changes_scenario(240, 0) +
           (c.music_stopped_at_once ? "send music channel_name=area op=CHANNEL_CREATE loop=1 fadeout=500\n"
                                    : "send music channel_name=area op=CHANNEL_CREATE loop=1\n") +
           "send music channel_name=area op=SOFT_START_PLAYOUT filename=town\n" +
           (c.music_stopped_at_once ? "send music channel_name=area op=SOFT_STOP\n" : "") +
           "send music channel_name=area op=CHANNEL_CREATE\n"
           "pause 180\n";
  }
  if (c.music_changes == 0) return end_changes_scenario(240, 180);
  std::string scenario = end_changes_scenario(240, 0);
  scenario += "expect line music within 200\n";
  scenario += "send music channel_name=bgm op=CHANNEL_CREATE loop=1\n";
  const std::string pause = *c.change_pause ? "  pause " + std::string(c.change_pause) + "\n" : "";
  scenario += "repeat " + std::to_string(c.music_changes / 2) + "\n";
  scenario += "  send music channel_name=bgm op=SOFT_START_PLAYOUT filename=town\n" + pause;
  scenario += "  send music channel_name=bgm op=SOFT_START_PLAYOUT filename=outlands\n" + pause;
  scenario += "end\n";
  // The mark: the channel made again, which the client refuses with a line of its own
  // (the starts' lines are too many for the log to show each).
  scenario += "send music channel_name=bgm op=CHANNEL_CREATE\n";
  scenario += "pause 180\n";
  return scenario;
}

// A tone of a few seconds as an Ogg file (sox, oggenc) at path.
bool make_piece(const std::string &path, int hz, const char *seconds = "4") {
  const std::string wav = path + ".wav";
  if (run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", seconds, "sine", std::to_string(hz),
                   "vol", "0.3"})
          .status != 0)
    return false;
  const bool made = run_program({"oggenc", "-Q", "-q", "2", "-o", path, wav}).status == 0;
  std::filesystem::remove(wav);
  return made;
}

struct open_files {
  int all = -1;
  // Those whose name ends in ".ogg": the music files.
  int ogg = -1;
};

// The process's open files.
open_files open_files_of(pid_t process) {
  const std::string directory = "/proc/" + std::to_string(process) + "/fd";
  DIR *listing = opendir(directory.c_str());
  if (!listing) return {};
  open_files files{0, 0};
  while (dirent *entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    files.all++;
    char target[4096];
    const ssize_t length = readlink((directory + "/" + entry->d_name).c_str(), target, sizeof target);
    if (length > 4 && std::string(target, (size_t)length).compare((size_t)length - 4, 4, ".ogg") == 0) files.ogg++;
  }
  closedir(listing);
  return files;
}

// The tone of the left side of samples (interleaved stereo at 44100 frames per second),
// by its zero crossings: the median over the loud stretches of 100 ms (a stretch that a
// gap in the sound cuts short counts too few); 0 when none is loud.
double tone_hz(const std::vector<int16_t> &samples) {
  constexpr size_t window = 4410;
  std::vector<double> tones;
  for (size_t start = 0; 2 * (start + window) <= samples.size(); start += window) {
    double energy = 0;
    for (size_t f = start; f < start + window; f++) energy += (double)samples[2 * f] * samples[2 * f];
    if (energy / window < 1000.0 * 1000.0) continue;
    long crossings = 0;
    for (size_t f = start + 1; f < start + window; f++)
      if ((samples[2 * f - 2] < 0) != (samples[2 * f] < 0)) crossings++;
    tones.push_back(crossings * 44100.0 / 2.0 / (double)window);
  }
  if (tones.empty()) return 0;
  std::sort(tones.begin(), tones.end());
  return tones[tones.size() / 2];
}

// The amplitude of the hz tone in the left side of samples[first, first + count) frames
// (Goertzel's filter): a sine of amplitude A there gives about A.
double tone_amplitude(const std::vector<int16_t> &samples, size_t first, size_t count, double hz) {
  const double coefficient = 2 * std::cos(2 * M_PI * hz / 44100.0);
  double previous = 0;
  double before = 0;
  for (size_t f = first; f < first + count; f++) {
    const double current = samples[2 * f] + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  const double power = previous * previous + before * before - coefficient * previous * before;
  return 2 * std::sqrt(std::max(power, 0.0)) / (double)count;
}

// The process's resident memory in kB (VmRSS), for the log.
long resident_kb_of(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Sets a limit (prlimit's option, "--nofile") of the running process, soft and hard alike.
testing::AssertionResult limit_process(pid_t process, const std::string &option, int at_most) {
  const program_result set = run_program({"prlimit", "--pid", std::to_string(process),
                                          option + "=" + std::to_string(at_most) + ":" + std::to_string(at_most)});
  if (set.status != 0) return testing::AssertionFailure() << "prlimit: " << set.output;
  return testing::AssertionSuccess();
}

std::string system_config_with(int sound, int music) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n"
         "  <system_audio_enable>" +
         std::to_string(sound) + "</system_audio_enable>\n  <system_music_enable>" + std::to_string(music) +
         "</system_music_enable>\n</system_config_list>\n";
}

std::string switch_line(const char *name, int value) {
  return "<" + std::string(name) + ">" + std::to_string(value) + "</" + name + ">";
}

class sound_server_hang : public testing::TestWithParam<hang_case> {
 protected:
  void SetUp() override { ASSERT_TRUE(start_scenario_for_client(scratch, server, scenario_for(GetParam()), &paths)); }

  std::string config_file(const std::string &name) const { return paths.home + "/.Vellmora/" + name; }

  // Waits until the client's log holds line after offset, at most answer_limit_seconds.
  testing::AssertionResult logs_in_time(size_t offset, const std::string &line,
                                        double limit_seconds = answer_limit_seconds) {
    const auto began = std::chrono::steady_clock::now();
    if (!client.wait_for_output_after(offset, line))
      return testing::AssertionFailure() << "never logged: " << line << "\n" << client.output();
    if (seconds_since(began) > limit_seconds)
      return testing::AssertionFailure() << "logged after " << seconds_since(began) << " s: " << line;
    return testing::AssertionSuccess();
  }

  // Waits until vellmora.cfg holds the switches, at most answer_limit_seconds; the
  // client's log is read meanwhile, so that no line of it is left out.
  testing::AssertionResult switches_saved_in_time(int sound, int music) {
    const auto began = std::chrono::steady_clock::now();
    std::string system;
    while (seconds_since(began) < answer_limit_seconds) {
      client.has_written("");
      system = scratch.read_file("home/.Vellmora/vellmora.cfg");
      if (system.find(switch_line("system_audio_enable", sound)) != std::string::npos &&
          system.find(switch_line("system_music_enable", music)) != std::string::npos)
        return testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return testing::AssertionFailure() << "vellmora.cfg never held sound " << sound << ", music " << music << ":\n"
                                       << system << client.output();
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client paths;
  peer_program client{"", std::chrono::seconds(30)};
};

TEST_P(sound_server_hang, the_window_answers_and_the_changes_are_saved) {
  const hang_case &c = GetParam();
  scratch.write_file("home/.Vellmora/vellmora.cfg", system_config_with(c.sound_at_start, c.music_at_start));
  if (c.music_changes > 0 || c.action == step::server_answers_after_the_music) {
    std::filesystem::create_directories(config_file("soundpack"));
    ASSERT_TRUE(make_piece(config_file("soundpack/town.ogg"), 220));
    ASSERT_TRUE(make_piece(config_file("soundpack/outlands.ogg"), 330));
  }
  own_sound_server pulse;
  silent_sound_server silent;
  if (c.server == sound_server::never_answers) {
    ASSERT_TRUE(silent.start(scratch, paths.home));
  } else {
    ASSERT_TRUE(pulse.start(scratch, paths.home));
    // Stopped before the client starts, except where the row stops it while it plays.
    if (c.server == sound_server::stopped && c.action != step::music_then_sounds_off &&
        c.action != step::server_stops_while_played) {
      ASSERT_TRUE(pulse.stop_answering());
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> arguments = client_program_arguments(paths, server);
  if (starts_are_answered(c)) arguments = with_answered_starts(arguments);
  if (stops_are_answered(c)) arguments = with_answered_stops(arguments);
  // The sanitizer build keeps what is freed aside for a while (256 MB of it): kept
  // small, the client's resident memory shows what it holds, as a release build's does.
  const char *sanitizer_options = getenv("ASAN_OPTIONS");
  arguments.insert(arguments.begin() + 1, "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") +
                                              (sanitizer_options && *sanitizer_options ? ":" : "") +
                                              "quarantine_size_mb=16");
  ASSERT_TRUE(client.start(arguments));
  // The log-in is reached: the start did not hold the window.
  ASSERT_TRUE(logs_in_time(0, end_changes_uuid_taken, log_in_limit_seconds));
  std::cout << "Log-in reached " << seconds_since(started) << " s after the start.\n";
  const unsigned long window = find_window(client.process_id(), logged_in_title);
  ASSERT_NE(window, 0u) << client.output();
  if (c.server == sound_server::never_answers) {
    EXPECT_GT(silent.connections(), 0);
  }
  if (c.open_files_at_most > 0) {
    ASSERT_TRUE(limit_process(client.process_id(), "--nofile", c.open_files_at_most));
  }

  switch (c.action) {
    case step::none:
      break;
    case step::toggle_sounds:
      ASSERT_NO_FATAL_FAILURE(click_preferences_item(window, 3, std::string(c.name) + "_sounds.png"));
      break;
    case step::music_then_sounds_off:
      ASSERT_TRUE(pulse.wait_for_stream());
      ASSERT_NO_FATAL_FAILURE(click_preferences_item(window, 2, std::string(c.name) + "_music.png"));
      ASSERT_TRUE(switches_saved_in_time(1, 0));
      // Sound still on: the output plays on.
      ASSERT_TRUE(pulse.wait_for_stream());
      if (c.server == sound_server::stopped) {
        ASSERT_TRUE(pulse.stop_answering());
      }
      ASSERT_NO_FATAL_FAILURE(click_preferences_item(window, 3, std::string(c.name) + "_sounds.png"));
      break;
    case step::server_stops_while_played:
      ASSERT_TRUE(pulse.stop_while_played());
      break;
    case step::server_answers_after_the_music:
      // The start still waits for the server (its bound is one only a hang reaches, however
      // late the log-in and the music come on a loaded machine).
      ASSERT_TRUE(logs_in_time(0, "process_rx_music_playout_data(), failure reason"));
      ASSERT_TRUE(pulse.answer_again());
      if (!pulse.wait_for_stream()) {
        client.has_written("");
        FAIL() << "no stream after the server answered:\n" << client.output();
      }
      break;
  }
  // The start's failure path, or the player's switch, saved within moments.
  if (*c.logged) {
    EXPECT_TRUE(logs_in_time(0, c.logged));
  }
  if (c.answers_again) {
    ASSERT_TRUE(pulse.answer_again());
    EXPECT_TRUE(logs_in_time(0, "a stop that came late has finished"));
  }
  EXPECT_TRUE(switches_saved_in_time(c.sound_at_end, c.music_at_end));
  if (c.plays) {
    EXPECT_TRUE(pulse.wait_for_stream());
  }
  if (c.action == step::server_answers_after_the_music) {
    // The area's looping piece (town, 220 Hz) in the tenth-second slices of what the sink
    // plays.
    const std::vector<int16_t> heard = pulse.record(scratch.file("area-music.raw"), 15);
    constexpr size_t slice = 4410;
    int slices = 0;
    int toned = 0;
    for (size_t first = 0; 2 * (first + slice) <= heard.size(); first += slice, slices++) {
      if (tone_amplitude(heard, first, slice, 220) > 2000) toned++;
    }
    std::cout << "The area's music was heard in " << toned << " of " << slices << " tenth-second slices.\n";
    if (c.music_stopped_at_once) {
      EXPECT_EQ(toned, 0) << client.output();
    } else {
      EXPECT_GT(toned, slices / 2) << client.output();
    }
  }
  if (c.music_changes > 0) {
    const pid_t process = client.process_id();
    const open_files before = open_files_of(process);
    const long resident_before = resident_kb_of(process);
    ASSERT_GT(before.all, 0);
    const size_t before_music = client.output().size();
    ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
    type_line("music");
    ASSERT_TRUE(logs_in_time(before_music, "process_rx_music_playout_data(), failure reason"));
    // What the changes opened goes at the client's next per-second tick, or once the
    // output has taken no sound for a moment: the last piece stays open (suspended or
    // waiting to be heard), the rest is released. A few more files may be open for a
    // moment (the log, the toolkit's own, a replaced piece whose decoder has not ended).
    constexpr int files_kept_at_most = 8;
    constexpr int ogg_kept_at_most = 2;
    open_files after = open_files_of(process);
    const auto released_from = std::chrono::steady_clock::now();
    while ((after.all > before.all + files_kept_at_most || after.ogg > before.ogg + ogg_kept_at_most) &&
           seconds_since(released_from) < answer_limit_seconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      after = open_files_of(process);
    }
    const long resident_after = resident_kb_of(process);
    std::cout << c.music_changes << " music changes: open files " << before.all << " -> " << after.all << ", Ogg files "
              << before.ogg << " -> " << after.ogg << ", resident memory " << resident_before << " kB -> "
              << resident_after << " kB.\n";
    EXPECT_LE(after.all, before.all + files_kept_at_most) << client.output();
    EXPECT_LE(after.ogg, before.ogg + ogg_kept_at_most) << client.output();
    // A piece held costs its two-second ring (345 kB) and its decoder's state: each kept
    // one would add some 400 kB. (Changes that come all at once are all held until the
    // next per-second tick: the memory of that moment stays with the allocator.)
    constexpr long resident_growth_at_most_kb = 40 * 1024;
    if (*c.change_pause) {
      EXPECT_LT(resident_after - resident_before, resident_growth_at_most_kb);
    }
  }
  if (c.plays_after_changes) {
    // The server answers again and plays the piece started last (outlands, 330 Hz; town
    // is 220 Hz).
    ASSERT_TRUE(pulse.answer_again());
    double heard_hz = 0;
    const auto resumed = std::chrono::steady_clock::now();
    for (int take = 0; seconds_since(resumed) < answer_limit_seconds; take++) {
      heard_hz = tone_hz(pulse.record(scratch.file("heard-" + std::to_string(take) + ".raw"), 3));
      if (heard_hz > 0) break;
    }
    std::cout << "Heard " << heard_hz << " Hz " << seconds_since(resumed) << " s after the server answered again.\n";
    EXPECT_NEAR(heard_hz, 330, 15) << client.output();
  }
  if (c.server == sound_server::running && c.action == step::none) {
    EXPECT_EQ(client.output().find("Disabling in config"), std::string::npos) << client.output();
  }

  // The window answers a typed //quit, which saves and ends the client.
  const size_t before_quit = client.output().size();
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  const bool saves_fail = c.file_bytes_at_the_quit > 0;
  if (saves_fail) {
    ASSERT_TRUE(limit_process(client.process_id(), "--fsize", c.file_bytes_at_the_quit));
  }
  type_line("//quit");
  const auto quit_at = std::chrono::steady_clock::now();
  EXPECT_EQ(client.wait(), saves_fail ? 1 : 0) << client.output();
  EXPECT_LT(seconds_since(quit_at), answer_limit_seconds) << client.output();
  const std::string &log = client.output();
  EXPECT_EQ(log.find("did not finish", before_quit), std::string::npos) << log;
  EXPECT_EQ(log.find("Infinite loop detected"), std::string::npos) << log;

  const std::string system = scratch.read_file("home/.Vellmora/vellmora.cfg");
  EXPECT_NE(system.find(switch_line("system_audio_enable", c.sound_at_end)), std::string::npos) << system;
  EXPECT_NE(system.find(switch_line("system_music_enable", c.music_at_end)), std::string::npos) << system;
  const std::string character = scratch.read_file("home/.Vellmora/char_configs/Alice.cfg");
  if (saves_fail) {
    // The character's record, which only the end writes, was not written, and the log
    // says why, twice (the save and its second try), and what the end makes of it.
    EXPECT_EQ(character.find(end_changes_saved_toggle), std::string::npos) << character;
    const std::string unsaved =
        "Unable to save config file '" + paths.home + "/.Vellmora/char_configs/Alice.cfg'. Reason: File too large.";
    const size_t first = log.find(unsaved, before_quit);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(unsaved, first + 1), std::string::npos) << log;
    EXPECT_NE(log.find("the settings could not be saved; what changed is lost.", before_quit), std::string::npos)
        << log;
  } else {
    EXPECT_NE(system.find(end_changes_saved_uuid), std::string::npos) << system;
    EXPECT_NE(character.find(end_changes_saved_toggle), std::string::npos) << character;
  }
}

INSTANTIATE_TEST_SUITE_P(rows, sound_server_hang, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<hang_case> &info) { return std::string(info.param.name); });

// The first 100 ms stretch of samples that carries the hz tone: its start in seconds,
// or -1.
double first_heard_seconds(const std::vector<int16_t> &samples, double hz) {
  constexpr size_t window = 4410;
  // The pieces play at a third of full scale (some 9800); what leaks from the other tone
  // stays far below this.
  constexpr double heard_above = 2000;
  for (size_t start = 0; 2 * (start + window) <= samples.size(); start += window) {
    if (tone_amplitude(samples, start, window, hz) > heard_above) return (double)start / 44100.0;
  }
  return -1;
}

// The server's tones: the music piece (town) and the effect (tone) that the server
// sends twice a second.
constexpr double music_hz = 220;
constexpr double effect_hz = 880;

enum class death { server_killed_and_started_again, only_sink_removed_and_another_loaded };

struct death_case {
  const char *name;
  death how;
};

const death_case deaths[] = {
    {"server_killed_and_started_again", death::server_killed_and_started_again},
    {"only_sink_removed_and_another_loaded", death::only_sink_removed_and_another_loaded},
};

// Once the client sends the line "sounds": the town music on a looping channel, and an
// effect twice a second for 90 s.
std::string death_scenario() {
  std::string scenario = end_changes_scenario(300, 0);
  scenario += "expect line sounds within 200\n";
  scenario += "send music channel_name=bgm op=CHANNEL_CREATE loop=1\n";
  scenario += "send music channel_name=bgm op=SOFT_START_PLAYOUT filename=town\n";
  scenario += "repeat 180\n";
  scenario += "  send sound short_clip_filename=tone\n";
  scenario += "  pause 0.5\n";
  scenario += "end\n";
  scenario += "pause 120\n";
  return scenario;
}

class sound_server_death : public testing::TestWithParam<death_case> {
 protected:
  void SetUp() override { ASSERT_TRUE(start_scenario_for_client(scratch, server, death_scenario(), &paths)); }

  std::string config_file(const std::string &name) const { return paths.home + "/.Vellmora/" + name; }

  // Records the sink in takes of two seconds until both tones are heard (the effect
  // first), for at most limit_seconds -> the seconds from since to the first effect
  // heard, or -1.
  double seconds_to_the_effect(std::chrono::steady_clock::time_point since, double limit_seconds,
                               const std::string &label) {
    const auto began = std::chrono::steady_clock::now();
    for (int take = 0; seconds_since(began) < limit_seconds; take++) {
      const double take_at = seconds_since(since);
      const std::vector<int16_t> heard = pulse.record(scratch.file(label + "-" + std::to_string(take) + ".raw"), 2);
      client.has_written("");
      const double effect_at = first_heard_seconds(heard, effect_hz);
      if (effect_at >= 0) return take_at + effect_at;
    }
    return -1;
  }

  scratch_directory scratch;
  peer_program server;
  scenario_client paths;
  peer_program client{"", std::chrono::seconds(30)};
  own_sound_server pulse;
};

TEST_P(sound_server_death, the_new_sink_plays_the_effects_and_the_music_and_quit_saves) {
  const death_case &c = GetParam();
  scratch.write_file("home/.Vellmora/vellmora.cfg", system_config_with(1, 1));
  std::filesystem::create_directories(config_file("soundpack"));
  ASSERT_TRUE(make_piece(config_file("soundpack/town.ogg"), (int)music_hz));
  ASSERT_TRUE(make_piece(config_file("soundpack/tone.ogg"), (int)effect_hz, "0.3"));
  ASSERT_TRUE(pulse.start(scratch, paths.home));

  // The server answers the start and each try after the output's death that finds it
  // back.
  ASSERT_TRUE(client.start(with_answered_starts(client_program_arguments(paths, server))));
  ASSERT_TRUE(client.wait_for_output(end_changes_uuid_taken)) << client.output();
  const unsigned long window = find_window(client.process_id(), logged_in_title);
  ASSERT_NE(window, 0u) << client.output();
  ASSERT_TRUE(pulse.wait_for_stream());
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  type_line("sounds");
  // Before: the effects and the music are heard.
  const auto control = std::chrono::steady_clock::now();
  ASSERT_GE(seconds_to_the_effect(control, answer_limit_seconds, "before"), 0) << client.output();
  EXPECT_GE(first_heard_seconds(pulse.record(scratch.file("before-music.raw"), 2), music_hz), 0);

  const size_t before_death = client.output().size();
  if (c.how == death::server_killed_and_started_again) {
    ASSERT_TRUE(pulse.kill_server());
  } else {
    ASSERT_TRUE(pulse.remove_sink());
  }
  // A desktop's sound restart takes a few seconds.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto back = std::chrono::steady_clock::now();
  if (c.how == death::server_killed_and_started_again) {
    ASSERT_TRUE(pulse.start_again());
  } else {
    ASSERT_TRUE(pulse.load_sink());
  }
  // The tries come 1, 2, 4, 8 s apart: the one after the sink's return within 16 s, and a
  // loaded machine's delays.
  const double effect_after = seconds_to_the_effect(back, answer_limit_seconds, "after");
  std::cout << "The first effect was heard " << effect_after << " s after the "
            << (c.how == death::server_killed_and_started_again ? "new sound server's start" : "new sink's load")
            << ".\n";
  ASSERT_GE(effect_after, 0) << client.output();
  // The music that played when the output died plays again.
  double music_at = -1;
  for (int take = 0; take < 5 && music_at < 0; take++)
    music_at =
        first_heard_seconds(pulse.record(scratch.file("after-music-" + std::to_string(take) + ".raw"), 2), music_hz);
  EXPECT_GE(music_at, 0) << client.output();
  client.has_written("");
  const std::string &log = client.output();
  const std::string death_found = "the sound output has ended on its own";
  const std::string runs_again = "the sound output runs again";
  EXPECT_NE(log.find(death_found, before_death), std::string::npos) << log;
  EXPECT_NE(log.find(runs_again, before_death), std::string::npos) << log;
  EXPECT_NE(log.find("channel 'bgm' plays", before_death), std::string::npos) << log;
  // The limit of three playouts of one sound at once may refuse an effect whenever three
  // wait or play: a new stream takes its first three buffers at once and the next a second
  // later, a loaded machine's output thread falls behind, and an output that is dying
  // (the sink gone, the client not yet told) takes no sound. But the client's finding of
  // the death released every playout the dead output held, and the start that brought it
  // back released what registered while it was off: so no effect is refused from that
  // finding until the output runs again, and after that only once three of its sound were
  // queued since. A refusal with fewer would be for what the dead output held.
  const std::string refusal = "too many simultaneous playouts of 'tone'";
  const std::string queued = "audio buffer for 'tone'";
  int refused = 0;
  for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
    refused++;
    const size_t last_start = log.rfind(runs_again, at);
    const size_t since = last_start == std::string::npos ? 0 : last_start;
    const size_t found = log.find(death_found, since);
    if (found < at) {
      ADD_FAILURE() << "an effect refused while the output was off:\n" << log;
      break;
    }
    int queued_since = 0;
    for (size_t line = log.find(queued, since); line < at; line = log.find(queued, line + 1)) queued_since++;
    EXPECT_GE(queued_since, krel_soundpack::max_playouts_per_effect)
        << "an effect refused with " << queued_since << " queued since the output ran:\n"
        << log;
  }
  std::cout << refused << " effects refused in all.\n";
  // The player's two lines in the main display.
  EXPECT_EQ(run_program({"import", "-window", "root", artefact_path(std::string(c.name) + "_told.png")}).status, 0);

  const size_t before_quit = client.output().size();
  ASSERT_EQ(run_program({"timeout", "30", "xdotool", "windowfocus", "--sync", std::to_string(window)}).status, 0);
  type_line("//quit");
  const auto quit_at = std::chrono::steady_clock::now();
  EXPECT_EQ(client.wait(), 0) << client.output();
  EXPECT_LT(seconds_since(quit_at), answer_limit_seconds) << client.output();
  EXPECT_EQ(client.output().find("did not finish", before_quit), std::string::npos) << client.output();
  const std::string system = scratch.read_file("home/.Vellmora/vellmora.cfg");
  EXPECT_NE(system.find(switch_line("system_audio_enable", 1)), std::string::npos) << system;
  EXPECT_NE(system.find(switch_line("system_music_enable", 1)), std::string::npos) << system;
  EXPECT_NE(system.find(end_changes_saved_uuid), std::string::npos) << system;
  const std::string character = scratch.read_file("home/.Vellmora/char_configs/Alice.cfg");
  EXPECT_NE(character.find(end_changes_saved_toggle), std::string::npos) << character;
}

INSTANTIATE_TEST_SUITE_P(rows, sound_server_death, testing::ValuesIn(deaths),
                         [](const testing::TestParamInfo<death_case> &info) { return std::string(info.param.name); });

}  // namespace
