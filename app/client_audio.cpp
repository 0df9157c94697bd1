#include "app/client_audio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/dconfig.h"
#include "app/info_screens.h"
#include "app/menu_ids.h"
#include "app/player_notices.h"
#include "app/settings_appliers.h"
#include "audio/audio_driver.h"
#include "audio/audio_mixer.h"
#include "audio/music_request.h"
#include "audio/soundpack.h"
#include "audio/soundpack_updater.h"
#include "audio/synthetic_sources.h"
#include "client/audio_services.h"
#include "client/krel_soundpack_rpc.pb.h"
#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

void watch_output();

class client_audio final : public krel_audio_services, public krel_soundpack_services {
 public:
  void reap_objects() override {
    watch_output();
    krel_audio_mixer_reap_objects();
  }
  void disable_and_flush() override { krel_audio_flush_after_disconnect(); }
  krel_soundpack_services *soundpack() override { return this; }
  void play_wall_bump() override { new krel_audio_wall_bump(); }

  int control_music_playout(const krel_soundpack_rpc::music_playout_data &message,
                            krel_string_buffer *failure) override {
    krel_music_request request;
    request.channel_name = message.channel_name().c_str();
    request.op = message.op();
    request.fadein = message.fadein();
    request.fadeout = message.fadeout();
    request.loop = message.loop();
    request.filename = message.filename().c_str();
    return pack.control_music_playout(request, failure);
  }
  int try_play_sound(const char *text) override { return pack.try_play_sound(text); }

  krel_soundpack pack;
  // Keeps the pack in line with the web host's manifest; started with the frame.
  krel_soundpack_updater *updater = nullptr;
  std::string root;
  // The output ended on its own while a switch wanted it, and has not run since: it is
  // started again at next_try_us (monotonic), the tries retry_delay_s apart.
  bool output_lost = false;
  int32_t retry_delay_s = 0;
  int64_t next_try_us = 0;
  // The frame's start runs beside the window: its answer comes at a later pass.
  bool frame_start_pending = false;
};

client_audio *installed = nullptr;

// The tries to start a lost output again: 1, 2, 4 ... seconds apart, then every 30 s for
// as long as a switch wants sound. Each is a start as the switches make it, bounded the
// same way.
constexpr int32_t first_retry_s = 1;
constexpr int32_t last_retry_s = 30;

// A bound of the test seams (client_audio.h): the variable's value, or the program's own.
int32_t bound_from_environment(const char *variable, int32_t own_ms) {
  const char *value = getenv(variable);
  if (!value || !*value) return own_ms;
  char *end = nullptr;
  errno = 0;
  const long parsed = strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < 1 || parsed > 100000) return own_ms;
  return (int32_t)parsed;
}

int32_t start_bound_ms() {
  static const int32_t bound_ms =
      bound_from_environment(krel_client_audio_start_bound_variable, krel_audio_start_bound_ms);
  return bound_ms;
}

int32_t stop_bound_ms() {
  static const int32_t bound_ms =
      bound_from_environment(krel_client_audio_stop_bound_variable, krel_audio_stop_bound_ms);
  return bound_ms;
}

bool switches_want_output() {
  return DConfig::GetSystemAudio() || DConfig::GetSystemMusic();
}

// A lost output found (its stop has released what the mixer held): the player hears of
// it once, and the first try is due a second later.
void note_lost_output() {
  if (!krel_audio_output_lost()) return;
  if (!installed->output_lost) krel_notice_player(krel_client_audio_output_lost_notice);
  installed->output_lost = true;
  installed->retry_delay_s = first_retry_s;
  installed->next_try_us = krel_monotonic_useconds() + (int64_t)first_retry_s * 1000000;
}

// The output runs again after a loss (a try, or a switch's start): the music that played
// when it was lost plays again.
void note_output_back() {
  if (!installed->output_lost) return;
  installed->output_lost = false;
  installed->pack.music_play_again_after_output_restart();
  if (krel_debug_level > 1) krel_log_printf("krel_client_audio - the sound output runs again.\n");
  krel_notice_player(krel_client_audio_output_back_notice);
}

// A try that failed: the next one comes twice as far apart, at most last_retry_s.
void note_try_failed() {
  const int32_t delay_s = std::min(installed->retry_delay_s * 2, last_retry_s);
  // The pace is told at the first try that fails, not at every one: a server that
  // stays away adds at most one line a try to the log (the start's).
  if (krel_debug_level > 1 && installed->retry_delay_s == first_retry_s) {
    krel_log_printf(
        "krel_client_audio - the sound output could not be started again; next try in %d s, each later one twice as "
        "far apart, at most %d s.\n",
        (int)delay_s, (int)last_retry_s);
  }
  installed->retry_delay_s = delay_s;
  installed->next_try_us = krel_monotonic_useconds() + (int64_t)delay_s * 1000000;
}

// The per-second watch of the output: finds it lost, and begins a try to start it again
// when one is due. The try runs beside the window (audio_driver.h); a pass of the loop
// takes its answer (krel_client_audio_pass).
void watch_output() {
  if (krel_audio_start_try_pending()) return;
  note_lost_output();
  if (!installed->output_lost) return;
  if (portaudio_is_enabled()) {
    note_output_back();
    return;
  }
  if (!switches_want_output()) {
    // Both switches went off meanwhile: a switch turned on starts the output anew.
    installed->output_lost = false;
    return;
  }
  if (krel_monotonic_useconds() < installed->next_try_us) return;
  // A sound server that stays away makes the libraries and the driver say the same each
  // time: once is enough.
  if (!krel_audio_start_try_begin(start_bound_ms())) note_try_failed();
}

// The start's failure found -> the notice for the player, or null when the start was cut
// short by the program's end: it says nothing of the device, so the switches stay as the
// player left them, for the end to save.
const char *frame_start_failed() {
  if (krel_audio_last_start_cut_by_end()) return nullptr;
  const char *switched_off =
      krel_audio_last_start_unanswered() ? krel_client_audio_unanswered_notice : krel_client_audio_switched_off_notice;
  if (krel_debug_level > 1)
    krel_log_printf(
        "Warning in krel_mw::delayed_initialization() - unable to open audio path.  Disabling in config.\n");
  settings_appliers *appliers = krel_settings_appliers();
  DConfig::SetSystemAudio(0);
  appliers->check_menu_item(menu_enable_sounds, DConfig::GetSystemAudio() != 0);
  DConfig::SetSystemMusic(0);
  appliers->check_menu_item(menu_enable_music, DConfig::GetSystemMusic() != 0);
  return switched_off;
}

void follow_switches() {
  if (!DConfig::GetSystemAudio()) installed->pack.disable_sound_effects();
  if (!DConfig::GetSystemMusic()) installed->pack.music_try_suspend_all_channels();
}

// The frame's start is over (its answer taken here or by a switch's start meanwhile).
// Until the output ran, the mixer mixed nothing and let go of what registered: the
// music the server started meanwhile (the area's, at a log-in) plays now, as after a
// lost output's return; an effect of that moment stays unheard.
void frame_start_over(bool failed) {
  installed->frame_start_pending = false;
  if (!failed) {
    if (portaudio_is_enabled()) installed->pack.music_play_again_after_output_restart();
    return;
  }
  if (const char *notice = frame_start_failed()) krel_notice_player(notice);
  follow_switches();
}

}  // namespace

void krel_client_audio_install(const char *root) {
  if (!installed) {
    installed = new client_audio();
    krel_install_audio_services(installed);
  }
  installed->pack.set_soundpack_paths(root, nullptr);
  installed->root = root ? root : "";
}

void krel_client_audio_uninstall() {
  if (!installed) return;
  if (krel_audio() == installed) krel_install_audio_services(nullptr);
  krel_soundpack_stop_updater(&installed->updater);
  delete installed;
  installed = nullptr;
}

krel_soundpack *krel_client_soundpack() {
  return installed ? &installed->pack : nullptr;
}

void krel_client_audio_pass() {
  if (!installed) return;
  const auto answer = krel_audio_start_try_take();
  if (answer == krel_audio_try_running) return;
  if (installed->frame_start_pending) {
    // With no answer here the frame's start was let go of meanwhile (both switches went
    // off). Whatever came after it, a switch left on with no output behind it goes off
    // with the frame start's notice, as when the start itself failed.
    const bool failed = answer == krel_audio_try_failed ||
                        (answer == krel_audio_try_none && !portaudio_is_enabled() && switches_want_output());
    frame_start_over(failed);
  } else if (answer == krel_audio_try_started) {
    note_output_back();
  } else if (answer == krel_audio_try_failed) {
    note_try_failed();
  }
}

int32_t krel_client_audio_try_pending() {
  return installed ? krel_audio_start_try_pending() : 0;
}

int32_t krel_client_audio_output_running() {
  if (!installed) return 0;
  // An output that ended on its own does not run: a switch turned on starts it anew.
  note_lost_output();
  return portaudio_is_enabled();
}

int32_t krel_client_audio_start_output() {
  if (!installed) return 0;
  // A start under way (the frame's, or a try after a loss) is joined, not waited for:
  // its answer comes at a later pass, as that start's own does, and settles the switch
  // with it.
  if (krel_audio_start_try_pending()) return 1;
  if (!start_portaudio_within(start_bound_ms())) return 0;
  note_output_back();
  return 1;
}

void krel_client_audio_stop_output() {
  if (installed) stop_portaudio_within(stop_bound_ms());
}

int32_t krel_client_audio_start_unanswered() {
  return installed ? krel_audio_last_start_unanswered() : 0;
}

void krel_client_audio_set_effects_enabled(int32_t on) {
  if (!installed) return;
  if (on) {
    installed->pack.enable_sound_effects();
  } else {
    installed->pack.disable_sound_effects();
  }
}

void krel_client_audio_set_music_running(int32_t on) {
  if (!installed) return;
  if (on) {
    installed->pack.music_try_resume_all_channels();
  } else {
    installed->pack.music_try_suspend_all_channels();
  }
}

const char krel_client_audio_switched_off_notice[] =
    "Sound and music are switched off: the audio output could not be started (no sound device?).\n"
    "To switch them back on, choose Preferences / Enable Sounds and Preferences / Enable Music.";

const char krel_client_audio_unanswered_notice[] =
    "Sound and music are switched off: the sound device does not answer (a sound server that hangs?).\n"
    "To switch them back on, choose Preferences / Enable Sounds and Preferences / Enable Music.";

const char krel_client_audio_output_lost_notice[] =
    "The sound output stopped: the sound server went away or the sound device was removed. Sound and music come "
    "back by themselves once the sound server answers again.";

const char krel_client_audio_output_back_notice[] = "The sound output works again.";

const char *krel_client_audio_frame_start() {
  if (!installed) return nullptr;
  const char *switched_off = nullptr;
  if (switches_want_output() && !portaudio_is_enabled()) {
    // The start runs on its own thread; a pass of the loop takes its answer
    // (krel_client_audio_pass). One that cannot even begin answers here.
    if (krel_audio_start_try_begin(start_bound_ms())) {
      installed->frame_start_pending = true;
    } else {
      switched_off = frame_start_failed();
    }
  }
  follow_switches();
  if (!installed->updater && !installed->root.empty()) {
    krel_soundpack_start_updater(&installed->updater, installed->root.c_str(), 0, krel_web_host(), "soundpack",
                                 "file_manifest_audio.txt.gz");
  }
  return switched_off;
}

void krel_client_audio_shutdown() {
  if (installed) {
    krel_soundpack_stop_updater(&installed->updater);
    stop_portaudio_within(stop_bound_ms());
  } else {
    krel_audio_disable_and_flush();
  }
}
