// The client program's sound end to end: the test server plays a scenario with a sound
// effect and a music channel to the client, whose sound goes to the paced file output
// instead of a sound card. The recording must hold the effect, a pause, the music until
// the server stops it, and nothing after: not the file a hostile name would reach.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <X11/Xlib.h>
#include "support/x_window_manager.h"

namespace {

namespace fs = std::filesystem;

// Windows of 50 ms.
constexpr size_t window_frames = 2205;

// A sine tone at hz into an Ogg file at path.
bool make_tone(const std::string &path, int channels, double seconds, int hz) {
  std::string wav = path + ".wav";
  if (run_program({"sox", "-r", "44100", "-c", std::to_string(channels), "-n", "-b", "16", wav, "synth",
                   std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.4"})
          .status != 0)
    return false;
  bool made = run_program({"oggenc", "-Q", "-q", "2", "-o", path, wav}).status == 0;
  fs::remove(wav);
  return made;
}

// The client's main window, waited for at most 60 seconds; 0 when none came.
unsigned long find_window(pid_t process) {
  program_result found = run_program({"timeout", "60", "xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                      std::to_string(process), "--name", "^Localhost Test$"});
  if (found.status != 0) return 0;
  return std::stoul(found.output);
}

std::vector<int16_t> read_samples(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); i++) {
    samples[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
  }
  return samples;
}

// What each 50 ms window of the recording holds: '.' silence, 'E' the effect's
// 880 Hz, 'M' the music's 220 Hz, '?' anything else (a fade, a window that straddles).
std::string label_windows(const std::vector<int16_t> &out) {
  std::string labels;
  for (size_t start = 0; (start + window_frames) * 2 <= out.size(); start += window_frames) {
    double sum = 0;
    int crossings = 0;
    for (size_t f = start; f < start + window_frames; f++) {
      sum += (double)out[2 * f] * out[2 * f];
      if (f > start && (out[2 * f - 2] < 0) != (out[2 * f] < 0)) crossings++;
    }
    double rms = std::sqrt(sum / window_frames);
    double hz = crossings / 2.0 / 0.05;
    if (rms < 50) {
      labels += '.';
    } else if (rms > 2000 && std::fabs(hz - 880) < 40) {
      labels += 'E';
    } else if (rms > 2000 && std::fabs(hz - 220) < 20) {
      labels += 'M';
    } else {
      labels += '?';
    }
  }
  return labels;
}

// The runs of one label, as (label, length) pairs, dropping single '?' windows.
std::vector<std::pair<char, size_t>> runs_of(const std::string &labels) {
  std::vector<std::pair<char, size_t>> runs;
  for (char c : labels) {
    if (c == '?') continue;
    if (!runs.empty() && runs.back().first == c) {
      runs.back().second++;
    } else {
      runs.push_back({c, 1});
    }
  }
  return runs;
}

TEST(sound_scenario, the_recording_holds_the_effect_then_the_music_until_the_server_stops_it) {
  scratch_directory scratch;
  std::string keys = shared_key_set();
  ASSERT_FALSE(keys.empty());
  std::string home = scratch.file("home");
  std::string config = home + "/.Vellmora";
  fs::create_directories(config + "/soundpack");
  ASSERT_TRUE(make_tone(config + "/soundpack/thud.ogg", 1, 0.5, 880));
  ASSERT_TRUE(make_tone(config + "/soundpack/theme.ogg", 2, 10.0, 220));
  // What "../escape" would reach from either place of the pack.
  ASSERT_TRUE(make_tone(config + "/escape.ogg", 1, 2.0, 880));
  scratch.write_file("home/.Vellmora/vellmora.cfg",
                     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<system_config_list>\n"
                     "  <system_audio_enable>1</system_audio_enable>\n"
                     "  <system_music_enable>1</system_music_enable>\n</system_config_list>\n");
  std::string scenario = scratch.write_file("scenario.txt",
                                            "timeout 30\n"
                                            "expect version\n"
                                            "pause 1\n"
                                            "send sound short_clip_filename=\"thud and more words\"\n"
                                            "pause 1.5\n"
                                            "send music channel_name=bgm op=CHANNEL_CREATE\n"
                                            "send music channel_name=bgm op=SOFT_START_PLAYOUT filename=theme\n"
                                            "pause 2.5\n"
                                            "send music channel_name=bgm op=HARD_STOP\n"
                                            "pause 1\n"
                                            "send sound short_clip_filename=../escape\n"
                                            "pause 1\n"
                                            "close\n");
  std::string recording = scratch.file("recording.raw");

  peer_program server;
  ASSERT_TRUE(server.start({VELLMORA_TEST_SERVER, "--keys", keys, "--scenario", scenario, "0"})) << server.output();
  peer_program client{"", std::chrono::seconds(30)};
  ASSERT_TRUE(client.start({"env", "HOME=" + home, "VELLMORA_KEY_DIR=" + keys, "VELLMORA_GAME_HOST=localhost",
                            "VELLMORA_GAME_PORT=" + std::to_string(server.port()),
                            "VELLMORA_AUDIO_OUTPUT=file:" + recording, VELLMORA_CLIENT}));
  unsigned long window = find_window(client.process_id());
  ASSERT_NE(window, 0u) << client.output();
  EXPECT_EQ(server.wait(), 0) << server.output() << client.output();
  // The player closes the window: the client stops its output and ends.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  x_request_close(display, window);
  XCloseDisplay(display);
  EXPECT_EQ(client.wait(), 0) << client.output();
  const std::string &log = client.output();
  EXPECT_NE(log.find("queueing 1 channel, 22050 samples audio buffer for 'thud'"), std::string::npos) << log;
  EXPECT_NE(log.find("op 10, channame 'bgm'"), std::string::npos) << log;
  EXPECT_NE(log.find("sound name refused"), std::string::npos) << log;

  std::string labels = label_windows(read_samples(recording));
  std::vector<std::pair<char, size_t>> runs = runs_of(labels);
  // Silence, the half-second effect, a pause, the music for about 2.5 s, silence.
  ASSERT_EQ(runs.size(), 5u) << labels;
  EXPECT_EQ(runs[0].first, '.') << labels;
  EXPECT_EQ(runs[1].first, 'E') << labels;
  EXPECT_NEAR((double)runs[1].second, 10.0, 2.0) << labels;
  EXPECT_EQ(runs[2].first, '.') << labels;
  // The server waits 1.5 s after the effect's start: a second of silence at least. The
  // music's first buffer comes from its decoder thread, which a machine whose every core
  // is busy may hold back for a while (26 windows seen), not for seconds.
  EXPECT_GE(runs[2].second, 16u) << labels;
  EXPECT_LE(runs[2].second, 40u) << labels;
  EXPECT_EQ(runs[3].first, 'M') << labels;
  EXPECT_NEAR((double)runs[3].second, 50.0, 6.0) << labels;
  EXPECT_EQ(runs[4].first, '.') << labels;
  EXPECT_GE(runs[4].second, 30u) << labels;
}

}  // namespace
