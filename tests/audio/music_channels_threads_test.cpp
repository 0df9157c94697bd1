// Music channels driven by the server's operations while the paced file output records
// what would be heard: starts with fades, a second file taking over, resuming a file
// the channel still holds, pruning, suspension by the player's music switch, stops,
// the failure texts, a playout the mixer let go of being replaced rather than
// "resumed" in silence, and music changed while the output takes no sound (a FIFO whose
// reader stopped reading, as a hung sound server holds the output's thread). Marks
// taken from the recording's length at each operation place the checks in the
// recording (to within one 100 ms buffer).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_driver.h"
#include "audio/audio_output.h"
#include "audio/file_playout.h"
#include "audio/music_channel.h"
#include "audio/music_request.h"
#include "audio/soundpack.h"
#include "audio_test_support.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/heap_in_use.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr double loud = 2000;  // a tone at 0.4 of full scale is about 9000
constexpr double quiet = 20;

class music_channels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store = new scratch_directory();
    calm = make_ogg(store->path(), "calm", 44100, 2, 4.0);
    battle = make_ogg(store->path(), "battle", 44100, 2, 4.0);
  }
  static void TearDownTestSuite() { delete store; }

  void SetUp() override {
    ASSERT_FALSE(calm.empty());
    ASSERT_FALSE(battle.empty());
    krel_debug_level = 3;
    root = files.path() + "/root";
    fs::create_directories(root + "/soundpack");
    for (const char *name : {"calm", "battle"})
      fs::copy_file(store->file(std::string(name) + ".ogg"), root + "/soundpack/" + name + ".ogg");
    pack.set_soundpack_paths(root.c_str(), nullptr);
    output = files.file("out.raw");
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + output).c_str(), 1);
    ASSERT_EQ(start_portaudio(), 1);
  }
  void TearDown() override {
    delete_all_channels();
    if (portaudio_is_enabled()) stop_portaudio();
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    threads.wait_all_ended();
  }

  void delete_all_channels() {
    for (const std::string &name : created) {
      if (pack.find_channel(name.c_str())) op(name.c_str(), krel_music_channel_delete);
    }
    created.clear();
  }

  // One operation as the server sends it -> the result; the reason lands in reason.
  int op(const char *channel, int32_t code, const char *file = "", int32_t fadein = 0, int32_t fadeout = 0,
         int32_t loop = 0) {
    krel_music_request request;
    request.channel_name = channel;
    request.op = code;
    request.fadein = fadein;
    request.fadeout = fadeout;
    request.loop = loop;
    request.filename = file;
    reason.clear();
    if (code == krel_music_channel_create) created.push_back(channel);
    return pack.control_music_playout(request, &reason);
  }

  // The main loop for a while: the release step runs as the per-second tick would.
  static void run_main_loop_ms(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      krel_audio_mixer_reap_objects();
      krel_sleep_ms(20);
    }
  }
  // The main loop until the output has recorded at least frames in all -> whether it
  // did. The output's thread writes a buffer every 100 ms only as the machine lets it run;
  // a loaded machine holds it back and it then catches up, so the recording reaches a
  // point in its own time, which this waits for; the bound is only a hung output's.
  bool run_main_loop_until_recorded(size_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (mark() < frames) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      krel_audio_mixer_reap_objects();
      krel_sleep_ms(20);
    }
    return true;
  }
  // Frames recorded so far.
  size_t mark() const {
    std::error_code error;
    uintmax_t size = fs::file_size(output, error);
    return error ? 0 : (size_t)(size / 4);
  }
  std::vector<int16_t> finish_recording() {
    delete_all_channels();
    stop_portaudio();
    return read_samples(output);
  }
  // Root mean square of both sides over frames [from, to).
  static double loudness(const std::vector<int16_t> &out, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < to && 2 * f + 1 < out.size(); f++, n++) {
      sum += (double)out[2 * f] * out[2 * f] + (double)out[2 * f + 1] * out[2 * f + 1];
    }
    return n ? std::sqrt(sum / (2.0 * (double)n)) : -1;
  }
  // The stretch between two marks, leaving out a buffer and a bit at each end.
  static double loudness_between(const std::vector<int16_t> &out, size_t from, size_t to) {
    const size_t margin = 6000;
    return loudness(out, from + margin, to > margin ? to - margin : 0);
  }
  soundpack_music_channel *channel(const char *name) { return pack.find_channel(name); }

  static scratch_directory *store;
  static std::string calm, battle;
  report_state_guard report_state;
  log_capture log;
  counted_threads threads;
  scratch_directory files;
  std::string root, output;
  krel_soundpack pack;
  krel_string_buffer reason;
  std::vector<std::string> created;
};

scratch_directory *music_channels::store;
std::string music_channels::calm, music_channels::battle;

TEST_F(music_channels, failures_give_their_reasons) {
  struct failure_case {
    const char *channel;
    int32_t code;
    const char *file;
    const char *reason;
  };
  ASSERT_EQ(op("main", krel_music_channel_create), 1);
  const failure_case cases[] = {
      {"", krel_music_soft_start, "calm", "arg 'channel' is required for all operations"},
      {"main", krel_music_channel_create, "", "channel 'main' already exists"},
      {"elsewhere", krel_music_soft_start, "calm", "channel 'elsewhere' does not exist"},
      {"elsewhere", krel_music_channel_delete, "", "channel 'elsewhere' does not exist"},
      {"main", 7, "", "operation 7 currently unimplemented"},
      {"main", krel_music_invalid, "", "operation 0 currently unimplemented"},
      {"main", 12, "", "operation 12 currently unimplemented"},
      {"main", krel_music_hard_start, "missing.ogg", "unable to open file"},
      {"main", krel_music_hard_start, "../calm.ogg", "file name refused"},
      {"main", krel_music_hard_start, "/etc/passwd", "file name refused"},
      {"main", krel_music_soft_start, "../../calm", "file name refused"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.code) + " " + c.file);
    EXPECT_EQ(op(c.channel, c.code, c.file), 0);
    EXPECT_STREQ(reason.text(), c.reason);
  }
  EXPECT_NE(log.text().find("Error in soundpack_music_channel::create_and_start_new_playout_object(), unable to "
                            "open file '" +
                            root + "/missing.ogg', reason 'unable to open file'."),
            std::string::npos);
  EXPECT_EQ(channel("main")->playouts.count, 0);
  EXPECT_NE(log.text().find("krel_soundpack::control_music_playout() - op 7, channame 'main', fadein 0, fadeout 0, "
                            "loop 0, fname ''"),
            std::string::npos);
  // The number of channels is bounded; a deleted one frees its place.
  for (int i = 1; i < krel_soundpack::max_channels; i++) ASSERT_EQ(op(("c" + std::to_string(i)).c_str(), 1), 1);
  EXPECT_EQ(op("one_more", krel_music_channel_create), 0);
  EXPECT_STREQ(reason.text(), "too many music channels");
  EXPECT_EQ(op("c1", krel_music_channel_delete), 1);
  EXPECT_EQ(op("one_more", krel_music_channel_create), 1);
}

TEST_F(music_channels, a_second_file_takes_over_and_the_first_resumes_where_it_stood) {
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 300, 300, 1), 1);
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1) << reason.text();
  krel_file_playout_object *first = channel("bg")->current;
  ASSERT_NE(first, nullptr);
  EXPECT_NE(log.text().find("found file '" + root + "/soundpack/calm.ogg'"), std::string::npos);
  run_main_loop_ms(700);
  size_t at_battle = mark();
  ASSERT_EQ(op("bg", krel_music_soft_start, "battle"), 1);
  krel_file_playout_object *second = channel("bg")->current;
  EXPECT_NE(second, first);
  EXPECT_EQ(channel("bg")->playouts.count, 2);
  run_main_loop_ms(700);
  // The first has faded out and is suspended, not finished: asked for again, it resumes.
  EXPECT_TRUE(first->is_suspended());
  size_t at_calm = mark();
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1);
  EXPECT_EQ(channel("bg")->current, first);
  EXPECT_EQ(first->opens(), 1);
  run_main_loop_ms(700);
  // The second has faded out meanwhile; the next operation drops it.
  EXPECT_EQ(channel("bg")->playouts.count, 2);
  ASSERT_EQ(op("bg", krel_music_soft_unsuspend), 1);
  EXPECT_EQ(channel("bg")->playouts.count, 1);
  size_t end = mark();
  std::vector<int16_t> out = finish_recording();
  EXPECT_GT(loudness_between(out, 0, at_battle), loud);
  EXPECT_GT(loudness_between(out, at_battle, at_calm), loud);
  EXPECT_GT(loudness_between(out, at_calm, end), loud);
  // The output's start and stop calls, its own thread and two decoders.
  EXPECT_EQ(threads.started(), 5);
}

TEST_F(music_channels, a_start_of_nothing_silences_the_channel) {
  struct silence_case {
    int32_t code;
    const char *file;
  };
  const silence_case cases[] = {{krel_music_soft_start, "no_such_tune"}, {krel_music_hard_start, ""}};
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 200, 1), 1);
  for (const silence_case &c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(op("bg", krel_music_hard_start, "soundpack/calm.ogg"), 1) << reason.text();
    run_main_loop_ms(500);
    size_t at_silence = mark();
    EXPECT_EQ(op("bg", c.code, c.file), 1);
    EXPECT_EQ(channel("bg")->current, nullptr);
    run_main_loop_ms(700);
    size_t end = mark();
    std::vector<int16_t> out = read_samples(output);
    EXPECT_GT(loudness(out, at_silence - 10000, at_silence - 2000), loud);
    EXPECT_LT(loudness_between(out, at_silence + 9000, end), quiet);
  }
  EXPECT_NE(log.text().find("Warning in krel_soundpack::music_try_soft_start(), no valid path found for "
                            "'no_such_tune'.  Using empty filename."),
            std::string::npos);
}

TEST_F(music_channels, music_switched_off_starts_suspended_and_resumes_the_current_piece) {
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 200, 200, 1), 1);
  pack.music_try_suspend_all_channels();
  EXPECT_NE(log.text().find("krel_soundpack::music_try_suspend_all_channels() suspended channel 'bg'."),
            std::string::npos);
  ASSERT_EQ(op("bg", krel_music_soft_start, "battle"), 1);
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1);
  EXPECT_TRUE(channel("bg")->current->is_suspended());
  EXPECT_EQ(op("bg", krel_music_soft_unsuspend), 1);  // nothing while music is off
  EXPECT_EQ(channel("bg")->playouts.count, 1);
  run_main_loop_ms(600);
  size_t at_on = mark();
  pack.music_try_resume_all_channels();
  EXPECT_NE(log.text().find("krel_soundpack::music_try_resume_all_channels() resumed channel 'bg'."),
            std::string::npos);
  run_main_loop_ms(700);
  size_t end = mark();
  std::vector<int16_t> out = finish_recording();
  EXPECT_LT(loudness_between(out, 0, at_on), quiet);
  EXPECT_GT(loudness_between(out, at_on + 9000, end), loud);
}

TEST_F(music_channels, stops_end_the_playouts_and_a_hard_stop_forgets_the_current_one) {
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 300, 0), 1);
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1);
  run_main_loop_ms(400);
  size_t at_soft_stop = mark();
  ASSERT_EQ(op("bg", krel_music_soft_stop), 1);
  EXPECT_NE(channel("bg")->current, nullptr);
  run_main_loop_ms(700);
  EXPECT_TRUE(channel("bg")->current->is_finished());
  ASSERT_EQ(op("bg", krel_music_soft_start, "battle"), 1);
  EXPECT_EQ(channel("bg")->playouts.count, 1);  // the finished one is dropped
  run_main_loop_ms(400);
  size_t at_hard_stop = mark();
  ASSERT_EQ(op("bg", krel_music_hard_stop), 1);
  EXPECT_EQ(channel("bg")->current, nullptr);
  EXPECT_EQ(channel("bg")->playouts.count, 0);
  ASSERT_EQ(op("bg", krel_music_soft_unsuspend), 1);
  run_main_loop_ms(600);
  size_t end = mark();
  std::vector<int16_t> out = finish_recording();
  EXPECT_GT(loudness_between(out, 0, at_soft_stop), loud);
  EXPECT_LT(loudness_between(out, at_soft_stop + 20000, at_soft_stop + 26000), quiet);
  EXPECT_LT(loudness_between(out, at_hard_stop, end), quiet);
}

TEST_F(music_channels, a_playout_the_mixer_let_go_of_is_replaced_not_resumed) {
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 0, 1), 1);
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1);
  krel_file_playout_object *before = channel("bg")->current;
  run_main_loop_ms(400);
  // The game connection ends: every sound of it is released at once. The flush waits
  // for a mix pass under way, so of what the output writes from now on only the buffer
  // it may have mixed before the flush and not yet written holds the old playout.
  krel_audio_flush_after_disconnect();
  const size_t silent_from = mark() + krel_audio_frames_per_buffer;
  EXPECT_FALSE(before->is_mixing());
  run_main_loop_ms(300);
  // At least 300 ms of the silence recorded, however late the output's thread ran.
  ASSERT_TRUE(run_main_loop_until_recorded(silent_from + 3 * krel_audio_frames_per_buffer));
  // Written before the restart, so mixed before it.
  const size_t at_restart = mark();
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1);
  EXPECT_NE(channel("bg")->current, before);
  EXPECT_EQ(channel("bg")->playouts.count, 1);
  ASSERT_TRUE(run_main_loop_until_recorded(at_restart + 6 * krel_audio_frames_per_buffer));
  size_t end = mark();
  std::vector<int16_t> out = finish_recording();
  EXPECT_LT(loudness(out, silent_from, at_restart), quiet);
  EXPECT_GT(loudness_between(out, at_restart, end), loud);
  // The old decoder thread ended with its playout.
  threads.wait_all_ended();
  // The output's start and stop calls, its own thread and two decoders.
  EXPECT_EQ(threads.started(), 5);
}

// Music and sound both switched off stop the output, and the mixer lets go of every
// playout; switching music back on starts the output again and must be heard, whether
// the piece played before the stop or the server started it while the output was off.
TEST_F(music_channels, music_switched_back_on_after_the_output_stopped_is_heard_again) {
  struct stop_case {
    const char *name;
    const char *before_stop;  // the piece playing when the output stops ("" none)
    const char *while_off;    // the piece the server starts while it is off ("" none)
    const char *heard;
  };
  const stop_case cases[] = {
      {"the piece that played", "calm", "", "calm"},
      {"a piece started while the output was off", "calm", "battle", "battle"},
  };
  for (const stop_case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!portaudio_is_enabled()) {
      setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + output).c_str(), 1);
      ASSERT_EQ(start_portaudio(), 1);
    }
    ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 0, 1), 1);
    ASSERT_EQ(op("bg", krel_music_soft_start, c.before_stop), 1);
    run_main_loop_ms(300);
    pack.music_try_suspend_all_channels();
    stop_portaudio();
    if (c.while_off[0]) {
      ASSERT_EQ(op("bg", krel_music_soft_start, c.while_off), 1);
    }
    run_main_loop_ms(100);
    ASSERT_NE(channel("bg")->current, nullptr);
    EXPECT_FALSE(channel("bg")->current->is_mixing());

    const std::string again = files.file(std::string("again-") + c.while_off + ".raw");
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + again).c_str(), 1);
    ASSERT_EQ(start_portaudio(), 1);
    pack.music_try_resume_all_channels();
    ASSERT_NE(channel("bg")->current, nullptr);
    EXPECT_TRUE(channel("bg")->current->is_mixing());
    EXPECT_STREQ(fs::path(channel("bg")->current->file()).stem().c_str(), c.heard);
    EXPECT_EQ(channel("bg")->playouts.count, 1);
    run_main_loop_ms(700);
    delete_all_channels();
    stop_portaudio();
    const std::vector<int16_t> out = read_samples(again);
    EXPECT_GT(loudness_between(out, 0, out.size() / 2), loud);
  }
}

// The server stops or suspends the piece while the output does not play it: the output
// was lost or stopped under it (the mixer let go of the piece), or stopped while a
// fade-out the order began was under way. However the output comes back (its return
// plays the piece that played when it went, the player's music switch resumes the
// channels), a stopped piece stays stopped, and a suspended one stays suspended until
// the server resumes it.
TEST_F(music_channels, music_the_server_stopped_while_the_output_was_off_stays_stopped) {
  enum class back { output_restarted, music_switch };
  struct order_case {
    const char *title;
    back way;
    int32_t order;
    int32_t fadeout_ms;
    // The order comes while the piece plays and its fade-out runs when the output stops;
    // else once the output has stopped.
    bool during_the_fade;
  };
  const order_case cases[] = {
      {"soft stop, output back", back::output_restarted, krel_music_soft_stop, 0, false},
      {"soft stop with a fade-out, output back", back::output_restarted, krel_music_soft_stop, 500, false},
      {"hard stop, output back", back::output_restarted, krel_music_hard_stop, 0, false},
      {"soft stop whose fade-out the output's stop cut short, output back", back::output_restarted,
       krel_music_soft_stop, 3000, true},
      {"soft stop, music switched back on", back::music_switch, krel_music_soft_stop, 0, false},
      {"soft stop with a fade-out, music switched back on", back::music_switch, krel_music_soft_stop, 500, false},
      {"soft suspend, output back", back::output_restarted, krel_music_soft_suspend, 500, false},
      {"soft suspend whose fade-out the output's stop cut short, output back", back::output_restarted,
       krel_music_soft_suspend, 3000, true},
  };
  int row = 0;
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.title);
    if (!portaudio_is_enabled()) {
      ASSERT_EQ(start_portaudio(), 1);
    }
    ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, c.fadeout_ms, 1), 1);
    ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1) << reason.text();
    run_main_loop_ms(300);
    if (c.during_the_fade) {
      ASSERT_EQ(op("bg", c.order), 1) << reason.text();
    }
    if (c.way == back::music_switch) pack.music_try_suspend_all_channels();
    stop_portaudio();
    ASSERT_NE(channel("bg")->current, nullptr);
    if (!c.during_the_fade) {
      ASSERT_FALSE(channel("bg")->current->is_mixing());
      ASSERT_EQ(op("bg", c.order), 1) << reason.text();
    }

    const std::string again = files.file("again-" + std::to_string(row++) + ".raw");
    setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + again).c_str(), 1);
    ASSERT_EQ(start_portaudio(), 1);
    if (c.way == back::music_switch) {
      pack.music_try_resume_all_channels();
    } else {
      pack.music_play_again_after_output_restart();
    }
    soundpack_music_channel *bg = channel("bg");
    for (int32_t i = 0; i < bg->playouts.count; i++) EXPECT_FALSE(bg->playout(i)->is_mixing()) << i;
    // A piece started again sounds from the output's second buffer on (no fade-in):
    // the first second the output writes is silence.
    const auto frames_written = [&] {
      std::error_code error;
      const uintmax_t size = fs::file_size(again, error);
      return error ? (size_t)0 : (size_t)(size / 4);
    };
    for (int waited = 0; waited < 10000 && frames_written() < 44100; waited += 20) run_main_loop_ms(20);
    const std::vector<int16_t> first_second = read_samples(again);
    ASSERT_GE(first_second.size() / 2, 44100u);
    int loudest = 0;
    for (size_t i = 0; i < 2 * 44100; i++) loudest = std::max(loudest, std::abs((int)first_second[i]));
    EXPECT_EQ(loudest, 0);

    if (c.order == krel_music_soft_suspend) {
      // Suspended, it is the server's to resume: then it is heard.
      ASSERT_EQ(op("bg", krel_music_soft_unsuspend), 1) << reason.text();
      const size_t at_resume = frames_written();
      for (int waited = 0; waited < 10000 && frames_written() < at_resume + 3 * 4410 + 44100; waited += 20)
        run_main_loop_ms(20);
      const std::vector<int16_t> out = read_samples(again);
      EXPECT_GT(loudness(out, at_resume + 3 * 4410, at_resume + 3 * 4410 + 44100), loud);
    }
    delete_all_channels();
    stop_portaudio();
  }
}

TEST_F(music_channels, a_channel_keeps_a_bounded_number_of_playouts) {
  // Long fade-outs keep every earlier playout fading when the next start comes.
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 5000, 1), 1);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(op("bg", krel_music_soft_start, i % 2 ? "calm" : "battle"), 1);
    std::string name = "tune" + std::to_string(i);
    fs::copy_file(root + "/soundpack/calm.ogg", root + "/soundpack/" + name + ".ogg");
    ASSERT_EQ(op("bg", krel_music_soft_start, name.c_str()), 1);
    EXPECT_LE(channel("bg")->playouts.count, soundpack_music_channel::max_playouts);
  }
  run_main_loop_ms(100);
}

// The files of this process that end in ".ogg" (its open music files).
int open_ogg_files() {
  int count = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.size() > 4 && target.compare(target.size() - 4, 4, ".ogg") == 0) count++;
  }
  return count;
}

int open_files() {
  int count = 0;
  for (auto at = fs::directory_iterator("/proc/self/fd"); at != fs::directory_iterator(); ++at) count++;
  return count;
}

// A reader of the output's FIFO that can stop reading: the output's thread then waits in
// its write once the pipe is full, taking no sound, as a sound server that hangs holds
// PortAudio's. What it reads while it reads is kept.
class held_reader {
 public:
  explicit held_reader(const std::string &path) : fd(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    worker = std::thread([this] { run(); });
  }
  ~held_reader() {
    ending.store(true);
    reading.store(true);
    worker.join();
    if (fd >= 0) close(fd);
  }
  bool opened() const { return fd >= 0; }
  void stop_reading() { reading.store(false); }
  void read_again() { reading.store(true); }
  // Waits (10 s at most) until the pipe is full: what it holds no longer grows over half
  // a second, the output's thread waiting in its write.
  bool wait_until_full() const {
    int queued = 0, before = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queued == 0 || queued != before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      before = queued;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (ioctl(fd, FIONREAD, &queued) != 0) return false;
    }
    return true;
  }
  size_t frames() const {
    std::lock_guard<std::mutex> guard(lock);
    return bytes.size() / 4;
  }
  std::vector<int16_t> samples() const {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
      out[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
    return out;
  }

 private:
  void run() {
    char chunk[65536];
    while (!ending.load()) {
      ssize_t got = reading.load() ? read(fd, chunk, sizeof chunk) : -1;
      if (got > 0) {
        std::lock_guard<std::mutex> guard(lock);
        bytes.append(chunk, (size_t)got);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  int fd;
  std::atomic<bool> reading{true};
  std::atomic<bool> ending{false};
  std::thread worker;
  mutable std::mutex lock;
  std::string bytes;
};

// The server changes the music 300 times, 35 ms apart, while the output takes no sound:
// each change replaces the channel's playout, and what is replaced is let go of as when
// the output runs (its file closed, its ring freed), so the files and the memory held
// stay where they were. When the output takes sound again, the current piece plays.
TEST_F(music_channels, changes_while_the_output_takes_no_sound_keep_only_the_current_piece) {
  signal(SIGPIPE, SIG_IGN);
  stop_portaudio();
  const std::string fifo = files.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  held_reader reader(fifo);
  ASSERT_TRUE(reader.opened());
  setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + fifo).c_str(), 1);
  ASSERT_EQ(start_portaudio(), 1);
  // No fades: each change suspends the other piece at once, and the channel drops it.
  ASSERT_EQ(op("bg", krel_music_channel_create, "", 0, 0, 1), 1);
  ASSERT_EQ(op("bg", krel_music_soft_start, "calm"), 1) << reason.text();
  run_main_loop_ms(300);
  reader.stop_reading();
  ASSERT_TRUE(reader.wait_until_full());
  const int ogg_before = open_ogg_files();
  const int files_before = open_files();
  const int64_t heap_before = heap_in_use();
  int ogg_most = ogg_before;
  constexpr int changes = 300;
  for (int i = 0; i < changes; i++) {
    ASSERT_EQ(op("bg", krel_music_soft_start, i % 2 ? "battle" : "calm"), 1) << reason.text();
    // The main loop between two messages: the per-second tick's release step.
    run_main_loop_ms(35);
    ogg_most = std::max(ogg_most, open_ogg_files());
  }
  // The replaced playouts' decoder threads end within their 250 ms step.
  run_main_loop_ms(1000);
  const int ogg_after = open_ogg_files();
  const int files_after = open_files();
  const int64_t heap_after = heap_in_use();
  std::cout << changes << " changes while the output takes no sound: open Ogg files " << ogg_before << " -> "
            << ogg_after << " (at most " << ogg_most << " meanwhile), open files " << files_before << " -> "
            << files_after << ", heap " << heap_before / 1024 << " kB -> " << heap_after / 1024 << " kB.\n";
  // The current piece and the one it replaced last, whose decoder may not have ended yet.
  EXPECT_LE(ogg_after, ogg_before + 2);
  EXPECT_LE(files_after, files_before + 4);
  // A playout holds a two-second ring (345 kB) and its decoder's state: a few at most.
  EXPECT_LT(heap_after - heap_before, 8 * 1024 * 1024);
  // While the first second of the hang passes the output still counts as running, and
  // the changes of that second are held until then.
  EXPECT_LE(ogg_most, ogg_before + 50);

  // The output takes sound again: the current piece plays on.
  krel_file_playout_object *current = channel("bg")->current;
  ASSERT_NE(current, nullptr);
  EXPECT_STREQ(fs::path(current->file()).stem().c_str(), "battle");
  const size_t at_resume = reader.frames();
  reader.read_again();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reader.frames() < at_resume + 3 * 44100 && std::chrono::steady_clock::now() < deadline) run_main_loop_ms(100);
  EXPECT_TRUE(current->is_mixing());
  EXPECT_EQ(channel("bg")->current, current);
  const std::vector<int16_t> out = reader.samples();
  ASSERT_GE(out.size() / 2, at_resume + 3 * 44100);
  // The pipe's and the held write's buffers from before the hang come first.
  EXPECT_GT(loudness(out, at_resume + 2 * 44100, at_resume + 3 * 44100), loud);
  delete_all_channels();
  stop_portaudio();
}

}  // namespace
