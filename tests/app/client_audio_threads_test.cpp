// The client's sound as the rest of the program reaches it: the services that the
// protocol code calls, the sound and music switches of the settings, and the main
// frame's start-up and exit steps, over the paced file output.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/client_audio.h"
#include "app/config_directory.h"
#include "app/dconfig.h"
#include "app/system_config.h"
#include "app/widget_settings_appliers.h"
#include "audio/audio_driver.h"
#include "audio/file_playout.h"
#include "audio/music_channel.h"
#include "audio/portaudio_driver.h"
#include "audio/sound_library_messages.h"
#include "audio/soundpack.h"
#include "client/audio_services.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "recorded_notices.h"
#include "recording_settings_appliers.h"
#include "runtime/string_buffer.h"
#include "runtime/test_clock.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/home_guard.h"
#include "support/log_capture.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/slow_portaudio.h"

namespace {

namespace fs = std::filesystem;

// The 16-bit samples of a raw recording of the file output.
std::vector<int16_t> recorded_samples(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class client_audio : public testing::Test {
 protected:
  void SetUp() override {
    home.emplace(scratch.path().c_str());
    ASSERT_EQ(krel_client_set_up_config_directory("Vellmora"), 1);
    directory = krel_client_get_config_directory();
    krel_client_system_config *system = krel_client_get_system_config_record();
    system->load_system_config_file("vellmora.cfg");
    system->system_audio_enable = 0;
    system->system_music_enable = 0;
    old_registry = DConfig::replace_instance(new DConfig);
    krel_debug_level = 3;
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + scratch.file("out.raw")).c_str(), 1);
  }
  void TearDown() override {
    krel_client_audio_uninstall();
    if (portaudio_is_enabled()) stop_portaudio();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    delete DConfig::replace_instance(old_registry);
    home.reset();
    threads.wait_all_ended();
  }

  // The sound pack's piece "town": three seconds of a 440 Hz tone, as a real Ogg file.
  void make_town_piece() {
    fs::create_directories(directory + "/soundpack");
    const std::string wav = scratch.file("town.wav");
    ASSERT_EQ(
        run_program({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", wav, "synth", "3", "sine", "440", "vol", "0.4"})
            .status,
        0);
    ASSERT_EQ(run_program({"oggenc", "-Q", "-o", directory + "/soundpack/town.ogg", wav}).status, 0);
  }

  static krel_soundpack_rpc::music_playout_data music(const char *channel, krel_soundpack_rpc::music_playout_op op) {
    krel_soundpack_rpc::music_playout_data message;
    message.set_channel_name(channel);
    message.set_op(op);
    return message;
  }

  report_state_guard report_state;
  log_capture log;
  counted_threads threads;
  scratch_directory scratch;
  std::string directory;
  std::optional<home_guard> home;
  DConfig *old_registry = nullptr;
  // The registry's own calls are written down; the sound ones are checked by calling
  // the program's appliers directly.
  recording_settings_appliers recorded;
  widget_settings_appliers appliers;
};

TEST_F(client_audio, nothing_sounds_before_it_is_installed) {
  EXPECT_EQ(krel_client_soundpack(), nullptr);
  EXPECT_EQ(krel_client_audio_start_output(), 0);
  EXPECT_EQ(portaudio_is_enabled(), 0);
  EXPECT_EQ(appliers.start_audio_output(), 0);
  EXPECT_EQ(appliers.audio_output_running(), 0);
  appliers.set_sound_effects_enabled(0);
  appliers.set_music_channels_running(0);
  krel_string_buffer reason;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(music("bg", krel_soundpack_rpc::CHANNEL_CREATE), &reason),
            0);
  EXPECT_EQ(threads.started(), 0);
}

TEST_F(client_audio, the_services_carry_the_servers_messages_to_the_sound_pack) {
  krel_client_audio_install(directory.c_str());
  krel_soundpack *pack = krel_client_soundpack();
  ASSERT_NE(pack, nullptr);
  EXPECT_STREQ(pack->root, directory.c_str());
  fs::create_directories(directory + "/soundpack");
  std::string wav = scratch.file("thud.wav");
  ASSERT_EQ(run_program({"sox", "-r", "44100", "-c", "1", "-n", "-b", "16", wav, "synth", "0.2", "sine", "440"}).status,
            0);
  ASSERT_EQ(run_program({"oggenc", "-Q", "-o", directory + "/soundpack/thud.ogg", wav}).status, 0);
  EXPECT_EQ(krel_audio()->soundpack()->try_play_sound("thud now"), 1);

  krel_soundpack_rpc::music_playout_data create = music("bg", krel_soundpack_rpc::CHANNEL_CREATE);
  create.set_fadein(300);
  create.set_fadeout(200);
  create.set_loop(1);
  krel_string_buffer reason;
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(create, &reason), 1);
  soundpack_music_channel *channel = pack->find_channel("bg");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->fadein_time, 300);
  EXPECT_EQ(channel->fadeout_time, 200);
  EXPECT_EQ(channel->loop, 1);
  EXPECT_EQ(krel_audio()->soundpack()->control_music_playout(create, &reason), 0);
  EXPECT_STREQ(reason.text(), "channel 'bg' already exists");

  // The output is off: what was made is released unheard by the release step.
  krel_audio_play_wall_bump();
  krel_audio_reap_objects();
  EXPECT_EQ(pack->running_effect_playouts(), 0);
  krel_client_audio_uninstall();
  EXPECT_EQ(krel_client_soundpack(), nullptr);
  EXPECT_EQ(krel_audio()->soundpack()->try_play_sound("thud"), 0);
}

TEST_F(client_audio, the_switches_start_stop_and_switch_the_sound) {
  krel_client_audio_install(directory.c_str());
  krel_soundpack *pack = krel_client_soundpack();
  krel_client_audio_frame_start();  // both off: nothing starts
  EXPECT_EQ(portaudio_is_enabled(), 0);
  EXPECT_EQ(pack->effects_disabled, 1);
  EXPECT_EQ(pack->music_suspended, 1);

  EXPECT_EQ(appliers.start_audio_output(), 1);
  EXPECT_EQ(appliers.audio_output_running(), 1);
  EXPECT_EQ(portaudio_is_enabled(), 1);
  appliers.set_sound_effects_enabled(1);
  EXPECT_EQ(pack->effects_disabled, 0);
  appliers.set_music_channels_running(1);
  EXPECT_EQ(pack->music_suspended, 0);
  EXPECT_NE(log.text().find("krel_soundpack::music_try_resume_all_channels() failed, no channels found."),
            std::string::npos);
  appliers.set_sound_effects_enabled(0);
  EXPECT_EQ(pack->effects_disabled, 1);
  appliers.set_music_channels_running(0);
  EXPECT_EQ(pack->music_suspended, 1);
  appliers.stop_audio_output();
  EXPECT_EQ(portaudio_is_enabled(), 0);
}

// The player's music switch through the settings, as the menu reaches it: off with
// sound off stops the output, and on again the piece the server started is heard again
// through the paced file output.
TEST_F(client_audio, music_switched_back_on_after_the_output_stopped_is_heard_again) {
  krel_client_audio_install(directory.c_str());
  ASSERT_NO_FATAL_FAILURE(make_town_piece());
  settings_appliers *previous = krel_install_settings_appliers(&appliers);
  krel_client_audio_frame_start();
  DConfig::SetSystemMusic(1);
  ASSERT_EQ(portaudio_is_enabled(), 1);
  krel_string_buffer reason;
  krel_soundpack_rpc::music_playout_data create = music("bg", krel_soundpack_rpc::CHANNEL_CREATE);
  create.set_loop(1);
  ASSERT_EQ(krel_audio()->soundpack()->control_music_playout(create, &reason), 1) << reason.text();
  krel_soundpack_rpc::music_playout_data start = music("bg", krel_soundpack_rpc::SOFT_START_PLAYOUT);
  start.set_filename("town");
  ASSERT_EQ(krel_audio()->soundpack()->control_music_playout(start, &reason), 1) << reason.text();
  krel_sleep_ms(300);

  DConfig::SetSystemMusic(0);
  EXPECT_EQ(portaudio_is_enabled(), 0);
  const std::string again = scratch.file("again.raw");
  setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + again).c_str(), 1);
  DConfig::SetSystemMusic(1);
  EXPECT_EQ(portaudio_is_enabled(), 1);
  for (int waited = 0; waited < 800; waited += 20) {
    krel_audio_reap_objects();
    krel_sleep_ms(20);
  }
  DConfig::SetSystemMusic(0);
  krel_install_settings_appliers(previous);

  const std::vector<int16_t> out = recorded_samples(again);
  ASSERT_GT(out.size(), 2u * 44100 / 2);
  double sum = 0;
  const size_t from = 2 * 13230;  // after the fade-in's first 300 ms
  for (size_t i = from; i < out.size(); i++) sum += (double)out[i] * out[i];
  EXPECT_GT(std::sqrt(sum / (double)(out.size() - from)), 2000.0);
}

// The per-second tick of the main loop, then its passes until a try to start a lost
// output again that the tick began is over.
void second_tick() {
  krel_audio_reap_objects();
  while (krel_client_audio_try_pending()) {
    krel_sleep_ms(1);
    krel_client_audio_pass();
  }
}

// Passes of the main loop until the output's start under way beside it is over and taken
// (a bound that only a hang reaches).
void passes_until_the_start_is_over() {
  for (int waited = 0; waited < 10000 && krel_client_audio_try_pending(); waited += 10) {
    krel_sleep_ms(10);
    krel_client_audio_pass();
  }
}

// A stand-in for PortAudio whose stream ends on its own, as it does when its sound
// server dies or its only sink goes away, and whose opens fail while no server answers.
struct dying_portaudio {
  bool ended = false;
  bool refuse_open = false;
  int opens = 0;
  // Devices the library is asked for at its start, which are not there.
  int absent_devices = 0;
};
dying_portaudio *dying;
int dying_stream;
PaDeviceInfo dying_device = {};

const krel_portaudio_calls dying_calls = {
    []() -> PaError { return paNoError; },
    []() -> PaError { return paNoError; },
    []() -> PaDeviceIndex { return 0; },
    [](PaDeviceIndex) -> const PaDeviceInfo * { return &dying_device; },
    [](PaStream **stream, const PaStreamParameters *, const PaStreamParameters *, double, unsigned long, PaStreamFlags,
       PaStreamCallback *, void *) -> PaError {
      dying->opens++;
      if (dying->refuse_open) return paInternalError;
      *stream = &dying_stream;
      return paNoError;
    },
    [](PaStream *) -> PaError {
      // The first buffer at once: the start does not wait for it.
      std::vector<int16_t> first(4410 * 2);
      krel_audio_mixer_callback(nullptr, first.data(), 4410, nullptr, 0, nullptr);
      dying->ended = false;
      return paNoError;
    },
    [](PaStream *) -> PaError { return paNoError; },
    [](PaStream *) -> PaError { return paNoError; },
    [](PaError) -> const char * { return "stand-in"; },
    [](PaStream *) -> PaError { return dying->ended ? 0 : 1; },
};

// The output ends on its own under the switches: the per-second tick finds it, the
// player is told once, and the tries to start it again come 1, 2, 4 ... at most 30 s
// apart on the runtime's clock until the server answers; the player hears of that too.
// Dead again, a switch turned off and on starts it anew at once.
TEST_F(client_audio, an_output_that_ends_on_its_own_is_started_again_spaced_out_and_by_a_switch) {
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  dying_portaudio state;
  dying = &state;
  const krel_portaudio_calls *previous_calls = krel_portaudio_set_calls(&dying_calls);
  krel_test_clock_install(1000000000);
  recorded_notices notices;
  krel_client_audio_install(directory.c_str());
  settings_appliers *previous = krel_install_settings_appliers(&appliers);
  DConfig::SetSystemAudio(1);
  DConfig::SetSystemMusic(1);
  ASSERT_EQ(portaudio_is_enabled(), 1);
  second_tick();
  EXPECT_EQ(portaudio_is_enabled(), 1);

  state.ended = true;
  state.refuse_open = true;
  second_tick();
  EXPECT_EQ(portaudio_is_enabled(), 0);
  EXPECT_EQ(notices.lines(), std::vector<std::string>{krel_client_audio_output_lost_notice});
  std::vector<int> tries_at;
  for (int second = 1; second <= 100; second++) {
    krel_test_clock_advance(1000000);
    const int opens = state.opens;
    second_tick();
    if (state.opens != opens) tries_at.push_back(second);
  }
  EXPECT_EQ(tries_at, (std::vector<int>{1, 3, 7, 15, 31, 61, 91}));
  EXPECT_EQ(notices.lines().size(), 1u);

  state.refuse_open = false;
  for (int second = 101; second <= 121 && !portaudio_is_enabled(); second++) {
    krel_test_clock_advance(1000000);
    second_tick();
  }
  EXPECT_EQ(portaudio_is_enabled(), 1);
  EXPECT_EQ(notices.lines(),
            (std::vector<std::string>{krel_client_audio_output_lost_notice, krel_client_audio_output_back_notice}));
  // The switches stay as the player left them.
  EXPECT_EQ(DConfig::GetSystemAudio(), 1);
  EXPECT_EQ(DConfig::GetSystemMusic(), 1);

  // Dead again, before the per-second tick: Enable Sounds off (music keeps the output)
  // and on again starts it anew.
  state.ended = true;
  const int opens = state.opens;
  DConfig::SetSystemAudio(0);
  DConfig::SetSystemAudio(1);
  EXPECT_EQ(state.opens, opens + 1);
  EXPECT_EQ(portaudio_is_enabled(), 1);
  EXPECT_EQ(state.ended, false);
  EXPECT_EQ(DConfig::GetSystemAudio(), 1);

  DConfig::SetSystemAudio(0);
  DConfig::SetSystemMusic(0);
  EXPECT_EQ(portaudio_is_enabled(), 0);
  krel_install_settings_appliers(previous);
  krel_test_clock_uninstall();
  krel_portaudio_set_calls(previous_calls);
}

// The library's start where the sound server is gone: ALSA is asked for devices that
// are not there and JACK for a server that does not run, and each says so in the log,
// the same at every start.
PaError initialize_saying_what_is_missing() {
  for (int i = 0; i < dying->absent_devices; i++) {
    snd_pcm_t *pcm = nullptr;
    const std::string name = "vellmora_absent_device_" + std::to_string(i);
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0) == 0) snd_pcm_close(pcm);
  }
  jack_status_t status;
  jack_client_t *client = jack_client_open("vellmora-test", JackNoStartServer, &status);
  if (client) jack_client_close(client);
  return paNoError;
}

// Whether a line of the log is not the program's own: what the libraries said, or said
// in their place.
bool is_library_line(const std::string &line) {
  const char *own[] = {"Error in ",       "Warning in ",    "krel_",    "Requested output latency",
                       "start_portaudio", "stop_portaudio", "DConfig::"};
  for (const char *prefix : own)
    if (line.rfind(prefix, 0) == 0) return false;
  return true;
}

// The sound server stays away, and every try to start the output again makes the
// library say its list of what is missing, and the driver its own lines: the first
// failed try writes them whole (with the pace of the tries), and each later one that
// says the same adds one line to the log in their place and nothing else, however many
// tries come. A try that says something else is written whole, as is the first failure
// after the output ran again, and every start that is not such a try (a switch's).
TEST_F(client_audio, tries_to_start_a_lost_output_write_the_librarys_same_lines_once) {
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  // A server name of this run alone: no server of that name runs.
  setenv("JACK_DEFAULT_SERVER", ("vellmora-test-" + std::to_string(getpid())).c_str(), 1);
  krel_audio_route_library_messages();
  dying_portaudio state;
  state.absent_devices = 6;
  dying = &state;
  krel_portaudio_calls talking = dying_calls;
  talking.initialize = initialize_saying_what_is_missing;
  const krel_portaudio_calls *previous_calls = krel_portaudio_set_calls(&talking);
  krel_test_clock_install(1000000000);
  krel_client_audio_install(directory.c_str());
  settings_appliers *previous = krel_install_settings_appliers(&appliers);
  size_t seen = log.text().size();
  // Every line the log gained since the last call.
  const auto log_gained = [&] {
    const std::string text = log.text();
    std::vector<std::string> lines;
    std::istringstream in(text.substr(seen));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    seen = text.size();
    return lines;
  };
  const auto library_part = [](const std::vector<std::string> &lines) {
    std::vector<std::string> part;
    for (const std::string &line : lines)
      if (is_library_line(line)) part.push_back(line);
    return part;
  };
  const auto said = [&] { return library_part(log_gained()); };
  // The tries of the next seconds, each with every line it added to the log.
  const auto tries = [&](size_t count) {
    std::vector<std::vector<std::string>> made;
    for (int second = 0; second < 3600 && made.size() < count; second++) {
      krel_test_clock_advance(1000000);
      const int opens = state.opens;
      second_tick();
      if (state.opens != opens) made.push_back(log_gained());
    }
    return made;
  };

  DConfig::SetSystemAudio(1);
  ASSERT_EQ(portaudio_is_enabled(), 1);
  const std::vector<std::string> six_missing = said();
  ASSERT_GT(six_missing.size(), 6u);
  EXPECT_EQ(std::count_if(six_missing.begin(), six_missing.end(),
                          [](const std::string &line) { return line.rfind("ALSA lib ", 0) == 0; }),
            6);

  state.ended = true;
  state.refuse_open = true;
  second_tick();
  EXPECT_EQ(portaudio_is_enabled(), 0);
  said();
  std::vector<std::vector<std::string>> made = tries(50);
  ASSERT_EQ(made.size(), 50u);
  EXPECT_EQ(library_part(made[0]), six_missing);
  EXPECT_GT(made[0].size(), six_missing.size()) << "the driver's own lines and the pace of the tries";
  for (size_t i = 1; i < made.size(); i++) EXPECT_LE(made[i].size(), 1u) << "try " << i + 1;
  // Every line of the first try but the pace, which is written outside the start.
  const std::string one_line =
      "Sound output: the same " + std::to_string(made[0].size() - 1) + " lines as at the last failed start, left out.";
  EXPECT_EQ(made[1], std::vector<std::string>{one_line});

  // One device more is missing: said whole once, then in one line again.
  state.absent_devices = 7;
  made = tries(10);
  ASSERT_EQ(made.size(), 10u);
  EXPECT_EQ(library_part(made[0]).size(), six_missing.size() + 1);
  for (size_t i = 1; i < made.size(); i++) EXPECT_LE(made[i].size(), 1u) << "try " << i + 1;

  // The server comes back, the output runs and is lost again: its first failed try is
  // said whole.
  state.refuse_open = false;
  for (int second = 0; second < 60 && !portaudio_is_enabled(); second++) {
    krel_test_clock_advance(1000000);
    second_tick();
  }
  ASSERT_EQ(portaudio_is_enabled(), 1);
  state.ended = true;
  state.refuse_open = true;
  second_tick();
  said();
  made = tries(2);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(library_part(made[0]).size(), six_missing.size() + 1);
  EXPECT_LE(made[1].size(), 1u);

  // The switch's own starts are no such tries: each says it whole.
  DConfig::SetSystemAudio(0);
  for (int start = 0; start < 2; start++) {
    krel_test_clock_advance(1000000);
    said();
    DConfig::SetSystemAudio(1);
    EXPECT_EQ(portaudio_is_enabled(), 0);
    EXPECT_EQ(said().size(), six_missing.size() + 1) << "start " << start + 1;
  }

  krel_install_settings_appliers(previous);
  krel_test_clock_uninstall();
  krel_portaudio_set_calls(previous_calls);
  unsetenv("JACK_DEFAULT_SERVER");
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The output lost under both switches, and the sound server still away: the tries to
// start it again begin on the runtime's clock.
class lost_output : public client_audio {
 protected:
  void SetUp() override {
    client_audio::SetUp();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    krel_test_clock_install(1000000000);
    krel_client_audio_install(directory.c_str());
    previous_appliers = krel_install_settings_appliers(&appliers);
    DConfig::SetSystemAudio(1);
    DConfig::SetSystemMusic(1);
    ASSERT_EQ(portaudio_is_enabled(), 1);
    state.ended = true;
    state.refuse_open = true;
    second_tick();
    ASSERT_EQ(portaudio_is_enabled(), 0);
  }
  void TearDown() override {
    // A try left to its thread ends within its start's time.
    for (int waited = 0; waited < 5000 && krel_audio_output_call_outstanding(); waited += 10) krel_sleep_ms(10);
    DConfig::SetSystemAudio(0);
    DConfig::SetSystemMusic(0);
    krel_install_settings_appliers(previous_appliers);
    krel_test_clock_uninstall();
    client_audio::TearDown();
  }

  // The next try begins, the sound server back and its start taking start_ms: the
  // per-second tick that begins it -> its seconds.
  double begin_slow_try(int start_ms) {
    state.refuse_open = false;
    state.start_ms = start_ms;
    const int starts = state.starts;
    krel_test_clock_advance(1000000);
    const auto began = std::chrono::steady_clock::now();
    krel_audio_reap_objects();
    const double took = seconds_since(began);
    EXPECT_EQ(state.starts, starts) << "the try had ended when the tick returned";
    return took;
  }

  // Passes of the loop 10 ms apart until the try is over or limit_seconds passed ->
  // the longest pass in seconds.
  double passes_during_the_try(double limit_seconds) {
    double longest = 0;
    const auto began = std::chrono::steady_clock::now();
    while (krel_client_audio_try_pending() && seconds_since(began) < limit_seconds) {
      const auto pass = std::chrono::steady_clock::now();
      krel_client_audio_pass();
      longest = std::max(longest, seconds_since(pass));
      passes++;
      krel_sleep_ms(10);
    }
    return longest;
  }

  slow_portaudio state;
  settings_appliers *previous_appliers = nullptr;
  int passes = 0;
};

// A try whose start takes 2 s holds neither the per-second tick that begins it nor the
// passes of the loop meanwhile; until it has started, the output is not running for
// the switches and the mixer, and what it plays is silence. The pass that finds it
// started puts it to use: the player is told and the wall bump is heard.
TEST_F(lost_output, a_slow_try_runs_beside_the_loop_and_its_output_plays_once_started) {
  recorded_notices notices;
  EXPECT_LT(begin_slow_try(2000), 0.5);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(krel_client_audio_try_pending(), 1);
  EXPECT_EQ(appliers.audio_output_running(), 0);
  krel_audio_play_wall_bump();
  EXPECT_EQ(loudest_of_next_buffer(), 0) << "the output is the mixer's only once it started";
  // The per-second tick during the try begins no other.
  krel_test_clock_advance(1000000);
  krel_audio_reap_objects();
  const double longest = passes_during_the_try(10);
  EXPECT_LT(longest, 0.1);
  EXPECT_GT(passes, 20) << "passes ran while the start took its 2 s";
  EXPECT_EQ(krel_client_audio_try_pending(), 0);
  EXPECT_GE(seconds_since(began), 1.5);
  EXPECT_EQ(portaudio_is_enabled(), 1);
  EXPECT_EQ(appliers.audio_output_running(), 1);
  EXPECT_EQ(notices.lines(), std::vector<std::string>{krel_client_audio_output_back_notice});
  krel_audio_play_wall_bump();
  EXPECT_GT(loudest_of_next_buffer(), 1000);
  EXPECT_EQ(state.opens - state.closes, 1);
}

// What a slow try comes to when the switches change or the program ends while it runs:
// no output runs when both switches went off, never two, and the end does not wait
// for it. A switch turned on while the try runs joins it without waiting, and the try's
// start, taken by a later pass, runs the output.
TEST_F(lost_output, a_slow_try_ends_sanely_whatever_comes_while_it_runs) {
  enum class during { both_switches_off, switched_off_and_on_again, music_off_and_on_again, program_end };
  struct try_case {
    const char *title;
    during what;
    // The output runs once the try's time is over.
    int running;
    int sound, music;
    // The try is still under way once the change is made: a switch joined it.
    int joined;
  };
  const try_case cases[] = {
      {"both switches off", during::both_switches_off, 0, 0, 0, 0},
      {"both off, then sound on again", during::switched_off_and_on_again, 1, 1, 0, 0},
      {"music off and on again (sound keeps the output wanted)", during::music_off_and_on_again, 1, 1, 1, 1},
      {"the program's end", during::program_end, 0, 1, 1, 0},
  };
  for (const try_case &c : cases) {
    SCOPED_TRACE(c.title);
    DConfig::SetSystemAudio(1);
    DConfig::SetSystemMusic(1);
    if (portaudio_is_enabled()) {
      state.ended = true;
      second_tick();
    }
    ASSERT_EQ(portaudio_is_enabled(), 0);
    begin_slow_try(2000);
    ASSERT_EQ(krel_client_audio_try_pending(), 1);
    // The try's start is under way; a start after it takes a moment.
    krel_sleep_ms(200);
    state.start_ms = 100;
    const auto changed = std::chrono::steady_clock::now();
    switch (c.what) {
      case during::both_switches_off:
        DConfig::SetSystemAudio(0);
        DConfig::SetSystemMusic(0);
        EXPECT_LT(seconds_since(changed), 0.5);
        break;
      case during::switched_off_and_on_again:
        DConfig::SetSystemAudio(0);
        DConfig::SetSystemMusic(0);
        DConfig::SetSystemAudio(1);
        break;
      case during::music_off_and_on_again:
        DConfig::SetSystemMusic(0);
        DConfig::SetSystemMusic(1);
        break;
      case during::program_end:
        krel_client_audio_shutdown();
        EXPECT_LT(seconds_since(changed), 0.5) << "the end waited for the try";
        break;
    }
    EXPECT_EQ(krel_client_audio_try_pending(), c.joined);
    // The try's start is over and taken, or its thread has undone it where nobody wants
    // it.
    passes_until_the_start_is_over();
    for (int waited = 0; waited < 5000 && krel_audio_output_call_outstanding(); waited += 10) krel_sleep_ms(10);
    krel_client_audio_pass();
    EXPECT_EQ(portaudio_is_enabled(), c.running);
    EXPECT_EQ(state.opens - state.closes, c.running) << "streams left open";
    EXPECT_EQ(DConfig::GetSystemAudio(), c.sound);
    EXPECT_EQ(DConfig::GetSystemMusic(), c.music);
    if (c.running) {
      krel_audio_play_wall_bump();
      EXPECT_GT(loudest_of_next_buffer(), 1000);
    }
  }
}

// The loudest sample that the file output has written to path after its first
// from_bytes, as soon as one is louder than above, or after seconds of real time.
int loudest_written(const std::string &path, size_t from_bytes, int above, double seconds) {
  const auto began = std::chrono::steady_clock::now();
  int loudest = 0;
  do {
    const std::vector<int16_t> samples = recorded_samples(path);
    for (size_t i = from_bytes / 2; i < samples.size(); i++) loudest = std::max(loudest, std::abs((int)samples[i]));
    if (loudest > above) break;
    krel_sleep_ms(50);
  } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() < seconds);
  return loudest;
}

// The frame's start runs the output beside the window, or, when it cannot start, turns
// both switches off and says so. Music that the server starts while the start is under
// way (the area's, at an automatic log-in) was let go of by the mixer, which mixed
// nothing until the output ran: it plays once the pass has taken the start's success.
// Music the server started and soft-stopped meanwhile stays stopped, whether the stop
// came before the per-second tick let go of the piece or after, with a fade-out or
// without.
TEST_F(client_audio, the_frame_start_runs_the_output_or_turns_both_switches_off) {
  enum class meanwhile { nothing, music, music_soft_stopped, music_let_go_then_soft_stopped };
  struct start_case {
    const char *title;
    const char *output;  // "" for the test's file
    int32_t expected_running, expected_sound, expected_music;
    std::vector<std::string> calls;
    // What the server does with a looping piece while the start is under way.
    meanwhile what = meanwhile::nothing;
    int32_t fadeout_ms = 0;
  };
  const start_case cases[] = {
      {"output starts", "", 1, 1, 1, {}},
      {"output starts, music started meanwhile", "", 1, 1, 1, {}, meanwhile::music},
      {"music started, then soft-stopped, meanwhile", "", 1, 1, 1, {}, meanwhile::music_soft_stopped},
      {"music started, then soft-stopped with a fade-out, meanwhile",
       "",
       1,
       1,
       1,
       {},
       meanwhile::music_soft_stopped,
       500},
      {"music started, let go of by the tick, then soft-stopped, meanwhile",
       "",
       1,
       1,
       1,
       {},
       meanwhile::music_let_go_then_soft_stopped},
      {"music started, let go of by the tick, then soft-stopped with a fade-out, meanwhile",
       "",
       1,
       1,
       1,
       {},
       meanwhile::music_let_go_then_soft_stopped,
       500},
      {"output cannot start",
       "file:/nonexistent-directory/out.raw",
       0,
       0,
       0,
       {"sound_effects 0", "check 35 0", "check 35 0", "stop_audio", "music_channels 0", "check 36 0", "check 36 0"}},
  };
  krel_client_audio_install(directory.c_str());
  krel_soundpack *pack = krel_client_soundpack();
  ASSERT_NO_FATAL_FAILURE(make_town_piece());
  for (const start_case &c : cases) {
    SCOPED_TRACE(c.title);
    if (c.output[0]) setenv("VELLMORA_AUDIO_OUTPUT", c.output, 1);
    krel_client_get_system_config_record()->system_audio_enable = 1;
    krel_client_get_system_config_record()->system_music_enable = 1;
    pack->enable_sound_effects();
    pack->music_suspended = 0;
    size_t seen = log.text().size();
    recorded.take();
    recorded_notices notices;
    const char *notice = krel_client_audio_frame_start();
    // The start runs beside the window (a device that cannot be opened says so on the
    // start's thread too): the frame's start does not wait for it, and a later pass of
    // the loop takes its answer.
    EXPECT_EQ(krel_client_audio_try_pending(), 1);
    EXPECT_EQ(portaudio_is_enabled(), 0);
    krel_string_buffer reason;
    if (c.what != meanwhile::nothing) {
      krel_soundpack_rpc::music_playout_data create = music("area", krel_soundpack_rpc::CHANNEL_CREATE);
      create.set_loop(1);
      create.set_fadeout(c.fadeout_ms);
      ASSERT_EQ(krel_audio()->soundpack()->control_music_playout(create, &reason), 1) << reason.text();
      krel_soundpack_rpc::music_playout_data start = music("area", krel_soundpack_rpc::SOFT_START_PLAYOUT);
      start.set_filename("town");
      ASSERT_EQ(krel_audio()->soundpack()->control_music_playout(start, &reason), 1) << reason.text();
      ASSERT_EQ(krel_client_audio_try_pending(), 1);
    }
    if (c.what == meanwhile::music_let_go_then_soft_stopped) {
      // The per-second tick: the mixer, inactive until the output runs, lets go of it.
      krel_audio_reap_objects();
      ASSERT_FALSE(pack->find_channel("area")->current->is_mixing());
    }
    if (c.what == meanwhile::music_soft_stopped || c.what == meanwhile::music_let_go_then_soft_stopped) {
      ASSERT_EQ(krel_audio()->soundpack()->control_music_playout(music("area", krel_soundpack_rpc::SOFT_STOP), &reason),
                1)
          << reason.text();
      ASSERT_EQ(krel_client_audio_try_pending(), 1);
    }
    passes_until_the_start_is_over();
    EXPECT_EQ(krel_client_audio_try_pending(), 0);
    // What the output writes from the pass that took the start's answer on.
    const size_t from_pass = recorded_samples(scratch.file("out.raw")).size() * 2;
    std::vector<std::string> told = notices.lines();
    if (notice) told.insert(told.begin(), notice);
    EXPECT_EQ(told, c.expected_running ? std::vector<std::string>{}
                                       : std::vector<std::string>{krel_client_audio_switched_off_notice});
    EXPECT_EQ(recorded.take(), c.calls);
    EXPECT_EQ(portaudio_is_enabled(), c.expected_running);
    EXPECT_EQ(DConfig::GetSystemAudio(), c.expected_sound);
    EXPECT_EQ(DConfig::GetSystemMusic(), c.expected_music);
    EXPECT_EQ(pack->effects_disabled, c.expected_sound ? 0 : 1);
    EXPECT_EQ(pack->music_suspended, c.expected_music ? 0 : 1);
    if (c.what == meanwhile::music) {
      // The piece's tone, 0.4 of full scale, in what the output writes from now on.
      EXPECT_GT(loudest_written(scratch.file("out.raw"), from_pass, 6000, 10), 6000) << log.text();
    }
    if (c.what == meanwhile::music_soft_stopped || c.what == meanwhile::music_let_go_then_soft_stopped) {
      // Nothing of it plays again: no playout of the channel is mixed, and the second the
      // output writes after the pass (a piece started again would sound from its first
      // buffer on) is silence.
      const soundpack_music_channel *area = pack->find_channel("area");
      for (int32_t i = 0; i < area->playouts.count; i++) EXPECT_FALSE(area->playout(i)->is_mixing()) << i;
      EXPECT_EQ(log.text().find("channel 'area' plays", seen), std::string::npos) << log.text();
      const size_t second_bytes = 44100 * 4;
      for (int waited = 0;
           waited < 10000 && recorded_samples(scratch.file("out.raw")).size() * 2 < from_pass + second_bytes;
           waited += 20)
        krel_sleep_ms(20);
      const std::vector<int16_t> after = recorded_samples(scratch.file("out.raw"));
      ASSERT_GE(after.size() * 2, from_pass + second_bytes);
      int loudest = 0;
      for (size_t i = from_pass / 2; i < (from_pass + second_bytes) / 2; i++)
        loudest = std::max(loudest, std::abs((int)after[i]));
      EXPECT_EQ(loudest, 0);
    }
    if (c.what != meanwhile::nothing) {
      ASSERT_EQ(
          krel_audio()->soundpack()->control_music_playout(music("area", krel_soundpack_rpc::CHANNEL_DELETE), &reason),
          1)
          << reason.text();
    }
    EXPECT_EQ(log.text().find("Warning in krel_mw::delayed_initialization() - unable to open audio path.  Disabling in "
                              "config.",
                              seen) != std::string::npos,
              c.expected_running == 0);
    krel_client_audio_shutdown();
    EXPECT_EQ(portaudio_is_enabled(), 0);
  }
  // Switched off for good: saved so in the system configuration.
  krel_client_system_config reread;
  ASSERT_EQ(reread.load_system_config_file("vellmora.cfg"), 1);
  EXPECT_EQ(reread.system_audio_enable, 0);
  EXPECT_EQ(reread.system_music_enable, 0);
}

}  // namespace

namespace {

// A switch turned on, or off and on, while the frame's start waits for a device that is
// slow to answer: the switch shows its new state at once and joins that start rather
// than waiting for it on the main thread, and the start's answer, taken by a later pass,
// settles both switches. Given up at its bound, it turns both off with the frame start's
// notice: no switch stays on with no output behind it.
TEST_F(client_audio, a_switch_turned_on_during_the_frame_start_joins_it_without_waiting) {
  enum class toggle { music_off_and_on, sounds_off_and_on, music_on };
  struct toggle_case {
    const char *title;
    toggle what;
    // The device answers once the switch has been turned (else never, within the bound).
    bool answers;
    int32_t expected_running;
  };
  const toggle_case cases[] = {
      {"a switch's start takes the pending start and the device never answers: music", toggle::music_off_and_on, false,
       0},
      {"a switch's start takes the pending start and the device never answers: sounds", toggle::sounds_off_and_on,
       false, 0},
      {"music turned on, the device never answers", toggle::music_on, false, 0},
      {"music turned on, the device answers late", toggle::music_on, true, 1},
      {"sounds off and on, the device answers late", toggle::sounds_off_and_on, true, 1},
  };
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  slow_portaudio device;
  krel_client_audio_install(directory.c_str());
  settings_appliers *previous = krel_install_settings_appliers(&appliers);
  for (const toggle_case &c : cases) {
    SCOPED_TRACE(c.title);
    krel_client_get_system_config_record()->system_audio_enable = 1;
    krel_client_get_system_config_record()->system_music_enable = c.what == toggle::music_on ? 0 : 1;
    device.held = true;
    recorded_notices notices;
    ASSERT_EQ(krel_client_audio_frame_start(), nullptr);
    ASSERT_EQ(krel_client_audio_try_pending(), 1);
    const auto turned = std::chrono::steady_clock::now();
    switch (c.what) {
      case toggle::music_off_and_on:
        DConfig::SetSystemMusic(0);
        DConfig::SetSystemMusic(1);
        break;
      case toggle::sounds_off_and_on:
        DConfig::SetSystemAudio(0);
        DConfig::SetSystemAudio(1);
        break;
      case toggle::music_on:
        DConfig::SetSystemMusic(1);
        break;
    }
    std::cout << "The switch answered in " << seconds_since(turned) << " s.\n";
    // The device is still held: a switch that had waited for its answer would have
    // found the start given up or started, and taken it.
    EXPECT_EQ(krel_client_audio_try_pending(), 1) << "the switch waited for the start";
    EXPECT_EQ(DConfig::GetSystemAudio(), 1);
    EXPECT_EQ(DConfig::GetSystemMusic(), 1);
    EXPECT_TRUE(notices.lines().empty());
    if (c.answers) device.held = false;
    passes_until_the_start_is_over();
    ASSERT_EQ(krel_client_audio_try_pending(), 0);
    EXPECT_EQ(portaudio_is_enabled(), c.expected_running);
    EXPECT_EQ(DConfig::GetSystemAudio(), c.expected_running);
    EXPECT_EQ(DConfig::GetSystemMusic(), c.expected_running);
    EXPECT_EQ(notices.lines(), c.expected_running ? std::vector<std::string>{}
                                                  : std::vector<std::string>{krel_client_audio_unanswered_notice});
    if (c.expected_running) {
      krel_audio_play_wall_bump();
      EXPECT_GT(loudest_of_next_buffer(), 1000);
    }
    // The start left to its thread ends once the device answers, and undoes itself.
    device.held = false;
    for (int waited = 0; waited < 10000 && krel_audio_output_call_outstanding(); waited += 10) krel_sleep_ms(10);
    krel_client_audio_shutdown();
    EXPECT_EQ(device.opens - device.closes, 0) << "streams left open";
  }
  krel_install_settings_appliers(previous);
}

}  // namespace
