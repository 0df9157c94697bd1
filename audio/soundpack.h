#pragma once
// The client's one sound pack: where the pack lies on disk, the cache of decoded sound
// effects, the effects the server asks for, and the named music channels the server
// drives (music_channel.h). Main thread only; the cache lock guards the cache's map
// alone, as the updater thread may one day look into it.
//
// Sound and music names come from the game server: a name that could leave the pack
// is refused before any path is made from it (sound_name_check.h), and files are only
// ever opened as regular files (sound_file_open.h). The cache keeps only effects that
// loaded, at most max_cached_effects of them and max_cached_bytes of samples in all;
// a name that is not found is looked for again at its next request. At most
// max_playouts_per_effect playouts of one effect and max_effect_playouts in all play
// at once, and at most max_channels music channels exist.
//
// Places searched for a sound or music file named N, in order:
//   root/soundpack_overrides/N.ogg   "custom" (the player's own)
//   alternate/soundpack/N.ogg        "SVN" (only with an alternate root)
//   root/soundpack/N.ogg             "default" (what the updater keeps)

#include <pthread.h>

#include <cstdint>

#include "runtime/void_pointer_map.h"

class krel_sound_effect;
class krel_string_buffer;
class soundpack_music_channel;
struct krel_music_request;

class krel_soundpack {
 public:
  static constexpr int32_t max_cached_effects = 512;
  static constexpr int64_t max_cached_bytes = 128ll * 1024 * 1024;
  static constexpr int32_t max_playouts_per_effect = 3;
  static constexpr int32_t max_effect_playouts = 32;
  static constexpr int32_t max_channels = 16;
  // The longest effect request text that is looked at.
  static constexpr int32_t max_request_length = 5999;

  krel_soundpack();
  ~krel_soundpack();
  krel_soundpack(const krel_soundpack &) = delete;
  krel_soundpack &operator=(const krel_soundpack &) = delete;

  // Copies both; null clears that path.
  void set_soundpack_paths(const char *root, const char *alternate_root);
  void disable_sound_effects() { effects_disabled = 1; }
  void enable_sound_effects() { effects_disabled = 0; }

  // Plays the effect named by the first word of text -> 1 when a playout was made.
  int try_play_sound(const char *text);
  // The loaded cache entry for name, loading it when needed, or null.
  krel_sound_effect *get_sound_data(const char *name);
  int file_load_to_memory(krel_sound_effect *entry, const char *path, const char *label);

  // One music operation -> 1, or 0 with the reason appended to error_text.
  int control_music_playout(const krel_music_request &request, krel_string_buffer *error_text);
  // The first existing regular file for the music name, into buffer -> 1, or 0.
  int try_construct_valid_path(krel_string_buffer *buffer, const char *name);
  int music_try_soft_start(soundpack_music_channel *channel, const krel_music_request &request,
                           krel_string_buffer *error_text);
  int music_try_hard_start(soundpack_music_channel *channel, const krel_music_request &request,
                           krel_string_buffer *error_text);
  void music_try_suspend_all_channels();
  void music_try_resume_all_channels();
  // The output was started again after it had been lost: the piece each channel was
  // playing plays again (soundpack_music_channel::play_again_after_output_restart).
  void music_play_again_after_output_restart();

  soundpack_music_channel *find_channel(const char *name) const;
  int32_t cached_effect_count() const { return effect_cache.count; }
  // Effect playouts that still hold their buffers.
  int32_t running_effect_playouts() const;

  int32_t effects_disabled = 0;
  int32_t music_suspended = 0;
  char *root = nullptr;
  char *alternate_root = nullptr;

 private:
  int execute_on_channel(soundpack_music_channel *channel, const krel_music_request &request,
                         krel_string_buffer *error_text);
  void remove_channel(soundpack_music_channel *channel);
  int64_t cached_bytes() const;

  krel_void_pointer_map music_channels;
  krel_void_pointer_map effect_cache;
  mutable pthread_mutex_t cache_lock;
};
