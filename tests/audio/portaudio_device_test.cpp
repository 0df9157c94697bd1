// The PortAudio end against ALSA as configured in a scratch HOME: the null device
// (which takes buffers as fast as they come) and a default device that does not
// exist. ALSA reads its configuration once per process, so each case runs in a child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "audio/audio_driver.h"
#include "audio/portaudio_driver.h"
#include "audio/synthetic_sources.h"
#include "audio_test_support.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// Runs body in a child whose HOME holds asoundrc; answers the child's exit status
// (the body's result, or 99 when the child died).
// PortAudio's start looks at every ALSA and JACK device first, which a machine whose
// cores are all busy can stretch past the program's start bound; these cases are about
// the device, not the bound (the output stop and driver tests try that), so
// they give the start a minute.
constexpr int32_t start_bound_ms = 60000;

int in_child_with_alsa(const std::string &asoundrc, const std::function<int()> &body) {
  scratch_directory home;
  home.write_file(".asoundrc", asoundrc);
  pid_t child = fork();
  if (child == 0) {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("VELLMORA_AUDIO_OUTPUT");
    setenv("JACK_NO_START_SERVER", "1", 1);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(portaudio_device, the_null_device_starts_mixes_and_stops) {
  int result = in_child_with_alsa("pcm.!default { type null }\n", [] {
    report_recorder reports;
    new scripted_source(1, 1, 1000000);
    if (start_portaudio_within(start_bound_ms) != 1) return 1;
    if (!portaudio_is_enabled() || !krel_portaudio_driver_has_stream()) return 2;
    new scripted_source(3, 3, 44100);
    usleep(200 * 1000);
    stop_portaudio();
    if (portaudio_is_enabled() || krel_portaudio_driver_has_stream()) return 3;
    // Both sources are gone: the first flushed by the start, the second by the stop.
    if (scripted_source::destroyed != 2) return 4;
    if (reports.count_containing("Error") != 0) return 5;
    // A second start and stop: PortAudio initialised again.
    if (start_portaudio_within(start_bound_ms) != 1) return 6;
    stop_portaudio();
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(portaudio_device, a_missing_device_fails_the_start_with_a_warning) {
  int result = in_child_with_alsa("pcm.!default { type hw card 9 }\n", [] {
    report_recorder reports;
    new scripted_source(1, 1, 1000);
    if (start_portaudio_within(start_bound_ms) != 0) return 1;
    if (reports.count_text("Warning in krel_portaudio_driver_start() - no device available.") != 1) return 2;
    if (scripted_source::destroyed != 1 || krel_audio_mixer_is_active()) return 3;
    stop_portaudio();
    if (reports.count_text("stop_portaudio() called, but audio not enabled.  Retrying stop.") != 1) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
