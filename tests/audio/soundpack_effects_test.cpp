// Sound effects of the sound pack: where a sound is looked for, what is refused (rate,
// channels, length, hostile names, files that are not regular), the playout limits
// and the bounded cache. The mixer is driven directly; nothing here is heard.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "audio/audio_mixer.h"
#include "audio/pcm_sample_buffer.h"
#include "audio/sound_effect.h"
#include "audio/sound_name_check.h"
#include "audio/soundpack.h"
#include "audio_test_support.h"
#include "support/log_capture.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// An Ogg file of exactly frames frames made by sox and oggenc -> its path, "" on failure.
std::string make_ogg_frames(const std::string &directory, const std::string &name, int rate, int channels,
                            long frames) {
  std::string wav = directory + "/" + name + ".wav";
  std::string ogg = directory + "/" + name + ".ogg";
  // Rate and channels before "-n": they then describe the generated samples, so the
  // length in samples is exact instead of passing through a rate conversion.
  if (run_program({"sox", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-b", "16", wav, "synth",
                   std::to_string(frames) + "s", "sine", "440", "vol", "0.4"})
          .status != 0)
    return "";
  if (run_program({"oggenc", "-Q", "-q", "2", "-o", ogg, wav}).status != 0) return "";
  fs::remove(wav);
  return ogg;
}

class soundpack_effects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store = new scratch_directory();
    tone = make_ogg_frames(store->path(), "tone", 44100, 2, 2205);
    mono = make_ogg_frames(store->path(), "mono", 44100, 1, 4410);
  }
  static void TearDownTestSuite() { delete store; }

  void SetUp() override {
    ASSERT_FALSE(tone.empty());
    ASSERT_FALSE(mono.empty());
    krel_debug_level = 3;
    root = files.path() + "/root";
    fs::create_directories(root + "/soundpack");
    fs::create_directories(root + "/soundpack_overrides");
    pack.set_soundpack_paths(root.c_str(), nullptr);
    krel_audio_flush_and_enable();
  }
  void TearDown() override { krel_audio_mixer_disable_and_flush(); }

  // Puts a copy of source at root-relative place as name.ogg; answers the path.
  std::string place(const std::string &source, const std::string &directory, const std::string &name) {
    std::string path = root + "/" + directory + "/" + name + ".ogg";
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    return path;
  }

  static scratch_directory *store;
  static std::string tone, mono;
  report_state_guard report_state;
  log_capture log;
  scratch_directory files;
  std::string root;
  krel_soundpack pack;
};

scratch_directory *soundpack_effects::store;
std::string soundpack_effects::tone, soundpack_effects::mono;

TEST_F(soundpack_effects, the_override_comes_first_then_the_second_root_then_the_pack) {
  struct search_case {
    const char *title;
    bool custom, custom_broken, second, pack;
    const char *chosen;  // "" when nothing is found
    const char *logged;
  };
  const search_case cases[] = {
      {"pack only", false, false, false, true, "/soundpack/", "got default sound"},
      {"override wins", true, false, false, true, "/soundpack_overrides/", "got custom sound"},
      {"broken override", true, true, false, true, "/soundpack/", "failed to decode custom soundpack file"},
      {"second root before the pack", false, false, true, true, "/second/soundpack/", "got SVN sound"},
      {"nowhere", false, false, false, false, "", "unable to open default soundpack file"},
  };
  int n = 0;
  for (const search_case &c : cases) {
    SCOPED_TRACE(c.title);
    std::string name = "s" + std::to_string(n++);
    std::string second = files.path() + "/second";
    pack.set_soundpack_paths(root.c_str(), c.second ? second.c_str() : nullptr);
    if (c.custom) {
      std::string path = place(tone, "soundpack_overrides", name);
      if (c.custom_broken)
        store->write_file("junk", "not an ogg file at all"),
            fs::copy_file(store->file("junk"), path, fs::copy_options::overwrite_existing);
    }
    if (c.second) {
      fs::create_directories(second + "/soundpack");
      fs::copy_file(tone, second + "/soundpack/" + name + ".ogg");
    }
    if (c.pack) place(mono, "soundpack", name);
    krel_sound_effect *entry = pack.get_sound_data(name.c_str());
    if (!c.chosen[0]) {
      EXPECT_EQ(entry, nullptr);
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->state, krel_sound_effect::loaded);
      EXPECT_NE(std::string(entry->path).find(c.chosen + name + ".ogg"), std::string::npos) << entry->path;
    }
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
  }
}

TEST_F(soundpack_effects, unusable_files_are_refused_with_their_reason) {
  struct limit_case {
    const char *name;
    int rate, channels;
    long frames;
    bool loads;
    const char *logged;
  };
  const limit_case cases[] = {
      {"rate48k", 48000, 2, 4800, false, "file '%s' had unusable sample rate 48000."},
      {"three_channels", 44100, 3, 4410, false, "file '%s' had unusable channel count 3."},
      {"ten_seconds", 44100, 2, 441000, true, "got default sound '%s'."},
      {"one_frame_more", 44100, 2, 441001, false, "file '%s' exceeds available decode space."},
  };
  for (const limit_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = make_ogg_frames(files.path(), c.name, c.rate, c.channels, c.frames);
    ASSERT_FALSE(source.empty());
    std::string path = place(source, "soundpack", c.name);
    EXPECT_EQ(pack.try_play_sound(c.name), c.loads ? 1 : 0);
    char expected[512];
    snprintf(expected, sizeof expected, c.logged, path.c_str());
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  }
  krel_sound_effect *ten = pack.get_sound_data("ten_seconds");
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->size_bytes(), krel_sound_effect_max_bytes);
  // Refused sounds are not kept: only the ten-second one is cached.
  EXPECT_EQ(pack.cached_effect_count(), 1);
}

TEST_F(soundpack_effects, a_fourth_playout_of_one_sound_waits_until_one_has_finished) {
  place(tone, "soundpack", "thud");
  for (int i = 0; i < 3; i++) EXPECT_EQ(pack.try_play_sound("thud"), 1) << i;
  EXPECT_EQ(pack.try_play_sound("thud"), 0);
  EXPECT_NE(log.text().find("krel_soundpack::try_play_sound() - too many simultaneous playouts of 'thud'"),
            std::string::npos);
  EXPECT_NE(log.text().find("queueing 2 channel, 2205 samples audio buffer for 'thud'"), std::string::npos);
  // Two more passes: the three still play.
  mix_frames(1000);
  EXPECT_EQ(pack.try_play_sound("thud"), 0);
  // They play to their end and wait for the release step, which a request that finds no
  // room runs first: the finished ones hand their references back and it plays.
  mix_frames(2205 - 1000 + 10);
  EXPECT_EQ(pack.running_effect_playouts(), 3);
  EXPECT_EQ(pack.try_play_sound("thud"), 1);
  EXPECT_EQ(pack.running_effect_playouts(), 1);
}

TEST_F(soundpack_effects, the_first_word_names_the_sound_and_disabled_effects_still_load) {
  place(tone, "soundpack", "bell");
  EXPECT_EQ(pack.try_play_sound("bell rings\tloudly"), 1);
  EXPECT_EQ(pack.running_effect_playouts(), 1);
  place(tone, "soundpack", "gong");
  pack.disable_sound_effects();
  EXPECT_EQ(pack.try_play_sound("gong\nnext"), 0);
  EXPECT_EQ(pack.cached_effect_count(), 2);
  EXPECT_EQ(pack.running_effect_playouts(), 1);
  pack.enable_sound_effects();
  EXPECT_EQ(pack.try_play_sound("gong"), 1);
  EXPECT_NE(log.text().find("krel_soundpack::get_sound_data() - found sound 'gong'."), std::string::npos);
}

TEST_F(soundpack_effects, nothing_plays_before_the_root_is_set) {
  krel_soundpack bare;
  EXPECT_EQ(bare.try_play_sound("thud"), 0);
  EXPECT_NE(log.text().find("Error in krel_soundpack::try_play_sound() - no soundpack path set yet."),
            std::string::npos);
}

TEST_F(soundpack_effects, hostile_names_open_nothing_outside_the_pack) {
  // A playable file beside the root, and one in the pack's own parent: what an escaping
  // name would reach.
  fs::copy_file(tone, files.path() + "/secret.ogg");
  fs::copy_file(tone, root + "/secret.ogg");
  const char *names[] = {
      "../../secret", "../secret",     "/" /* absolute */, "sub/../../../secret",
      "..",           "a\\..\\secret", "bell\x01",         "bell\x7f",
  };
  std::string absolute = files.path() + "/secret";
  for (const char *name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(krel_sound_name_is_safe(name), 0);
    EXPECT_EQ(pack.try_play_sound(name), 0);
  }
  EXPECT_EQ(pack.try_play_sound(absolute.c_str()), 0);
  EXPECT_EQ(pack.cached_effect_count(), 0);
  EXPECT_EQ(pack.running_effect_playouts(), 0);
  // Names that stay inside are fine, sub-directories and dots in names included.
  for (const char *name : {"bell", "doors/creak", "a..b", "./bell", "x.y/z"}) {
    EXPECT_EQ(krel_sound_name_is_safe(name), 1) << name;
  }
  EXPECT_EQ(krel_sound_name_is_safe(std::string(krel_sound_name_max_length + 1, 'a').c_str()), 0);
}

TEST_F(soundpack_effects, a_fifo_in_the_pack_is_not_opened) {
  // Opening a FIFO for reading waits for a writer: the load must not even try.
  ASSERT_EQ(mkfifo((root + "/soundpack/pipe.ogg").c_str(), 0600), 0);
  place(tone, "soundpack_overrides", "pipe2");
  ASSERT_EQ(mkfifo((root + "/soundpack/pipe2.ogg").c_str(), 0600), 0);
  EXPECT_EQ(pack.try_play_sound("pipe"), 0);
  EXPECT_NE(log.text().find("unable to open default soundpack file"), std::string::npos);
  EXPECT_EQ(pack.try_play_sound("pipe2"), 1);  // the override is a regular file
  fs::create_directories(root + "/soundpack/dir.ogg");
  EXPECT_EQ(pack.try_play_sound("dir"), 0);
}

TEST_F(soundpack_effects, the_cache_and_the_playouts_in_all_are_bounded) {
  // Names that match no file are not kept, however many the server sends.
  for (int i = 0; i < 2000; i++) EXPECT_EQ(pack.get_sound_data(("missing" + std::to_string(i)).c_str()), nullptr);
  EXPECT_EQ(pack.cached_effect_count(), 0);

  const int sounds = krel_soundpack::max_effect_playouts / krel_soundpack::max_playouts_per_effect + 1;
  int played = 0;
  for (int s = 0; s < sounds; s++) {
    std::string name = "fx" + std::to_string(s);
    place(tone, "soundpack", name);
    for (int i = 0; i < krel_soundpack::max_playouts_per_effect; i++) played += pack.try_play_sound(name.c_str());
  }
  EXPECT_EQ(played, krel_soundpack::max_effect_playouts);
  EXPECT_EQ(pack.running_effect_playouts(), krel_soundpack::max_effect_playouts);

  // Loaded effects stop being kept at the cache's limit.
  for (int i = sounds; i < krel_soundpack::max_cached_effects; i++) {
    fs::create_symlink(root + "/soundpack/fx0.ogg", root + "/soundpack/fx" + std::to_string(i) + ".ogg");
    ASSERT_NE(pack.get_sound_data(("fx" + std::to_string(i)).c_str()), nullptr) << i;
  }
  EXPECT_EQ(pack.cached_effect_count(), krel_soundpack::max_cached_effects);
  fs::create_symlink(root + "/soundpack/fx0.ogg", root + "/soundpack/one_more.ogg");
  EXPECT_EQ(pack.get_sound_data("one_more"), nullptr);
  EXPECT_NE(log.text().find("could not create sound effect for name 'one_more'"), std::string::npos);
}

}  // namespace
