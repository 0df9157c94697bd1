#pragma once
// The sound system as the connection code and the main loop's hooks see it. The
// audio driver, the mixer and the sound pack sit beside the client library, so the
// client names only these operations; the audio side installs an implementation at
// start-up. Until one is installed (and in headless runs) every call does nothing.
// Main thread only.

#include <cstdint>

class krel_string_buffer;

namespace krel_soundpack_rpc {
class music_playout_data;
}

// The sound pack's music channels.
class krel_soundpack_services {
 public:
  virtual ~krel_soundpack_services() = default;

  // Carries out one music operation of the server. Answers 1 on success, 0 on
  // failure with the reason appended to failure.
  virtual int control_music_playout(const krel_soundpack_rpc::music_playout_data &message,
                                    krel_string_buffer *failure) = 0;
  // Plays the sound effect named by the first word of text (the server's sound
  // message). Answers 1 when a playout was made; silent unless the audio side
  // overrides it.
  virtual int try_play_sound(const char *text) {
    (void)text;
    return 0;
  }
};

// The mixer and its audio objects.
class krel_audio_services {
 public:
  virtual ~krel_audio_services() = default;

  // Deletes the audio objects the mixer has finished with (every queued and active
  // one while output is off).
  virtual void reap_objects() = 0;
  // Stops every sound effect and music playout at once and releases them.
  virtual void disable_and_flush() = 0;
  // The sound pack; never null.
  virtual krel_soundpack_services *soundpack() = 0;
  // The thud of walking into a wall (the automap's wall bump); heard only while the
  // output runs. Silent unless the audio side overrides it.
  virtual void play_wall_bump() {}
};

// The installed audio services, or a do-nothing stand-in; never null.
krel_audio_services *krel_audio();
// Installs audio (null: none) and answers the services it replaces (null: none).
krel_audio_services *krel_install_audio_services(krel_audio_services *audio);

// Called once a second by the main loop's second tick.
void krel_audio_reap_objects();
// Called when the game connection ends.
void krel_audio_disable_and_flush();
// Called by the automap when the player walks into a wall.
void krel_audio_play_wall_bump();
