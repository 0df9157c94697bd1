// The whole engine under load with the paced output pumping the mixer on its own
// thread, decoder threads filling rings, and the test as the main thread: it makes
// sources of every kind, starts and abandons music, disconnects, and runs the release
// step. Every object is destroyed exactly once, and the mixed ones on the main thread.

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_driver.h"
#include "audio/buffer_playout.h"
#include "audio/file_playout.h"
#include "audio/pcm_sample_buffer.h"
#include "audio/synthetic_sources.h"
#include "audio_test_support.h"
#include "runtime/string_buffer.h"
#include "runtime/thread.h"
#include "support/counted_threads.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

TEST(mixer_threads, every_object_is_destroyed_once_on_the_main_thread) {
  scratch_directory files;
  counted_threads threads;
  report_recorder reports;
  std::string music = make_ogg(files.path(), "music", 44100, 2, 1.0);
  ASSERT_FALSE(music.empty());
  setenv("VELLMORA_AUDIO_OUTPUT", ("file:" + files.file("out.raw")).c_str(), 1);
  scripted_source::destroyed = 0;
  scripted_source::destroyed_elsewhere = 0;
  ASSERT_EQ(start_portaudio(), 1);

  int16_t *samples = new int16_t[2000]();
  krel_pcm_sample_buffer *effect = new krel_pcm_sample_buffer(44100, 2, 2000, samples);
  int made = 0;
  for (int round = 0; round < 60; round++) {
    for (int i = 0; i < 5; i++, made++) new scripted_source(100, -100, 200 * (i + round % 7));
    new krel_audio_wall_bump();
    new krel_audio_noise_tick();
    new krel_audio_sine_wave(20, 8000, 330.0);
    new krel_audio_white_noise(15, 4000);
    new krel_audio_playout_from_buffer(effect);
    if (round % 10 == 0) {
      krel_file_playout_object *playout = new krel_file_playout_object(88200);
      krel_string_buffer error;
      playout->set_file(music.c_str(), &error);
      playout->set_fadeout_time(50);
      playout->start_playout_hard(&error);
      krel_sleep_ms(30);
      if (round % 20 == 0) playout->stop_playout_fadeout();
      playout->abandon();
    }
    if (round == 30) krel_audio_flush_after_disconnect();
    krel_audio_mixer_reap_objects();
    krel_sleep_ms(25);
  }
  stop_portaudio();
  unsetenv("VELLMORA_AUDIO_OUTPUT");
  threads.wait_all_ended();
  EXPECT_EQ(scripted_source::destroyed, made);
  EXPECT_EQ(scripted_source::destroyed_elsewhere, 0);
  EXPECT_EQ(effect->references(), 1);
  effect->release();
  EXPECT_EQ(reports.count_containing("Error"), 0u);
}

}  // namespace
