#pragma once
// One sound effect of the sound pack: an Ogg Vorbis file decoded whole into a shared
// sample buffer the first time it is asked for, kept by the sound pack's effect cache
// and played by one-shot buffer playouts that add their own references. Main thread.

#include <cstdint>

class krel_pcm_sample_buffer;

class krel_sound_effect {
 public:
  enum state_value : int32_t {
    not_loaded = 0,
    loaded = 3,
    unusable = 99,  // the last file found could not be used
  };

  explicit krel_sound_effect(const char *name);
  ~krel_sound_effect();
  krel_sound_effect(const krel_sound_effect &) = delete;
  krel_sound_effect &operator=(const krel_sound_effect &) = delete;

  // 0 when no regular file could be opened at path (the next place is to be tried);
  // 1 when a file was found, with state telling whether it was usable.
  int load_from_ogg_file(const char *path);
  // Bytes of samples held (0 until loaded).
  int64_t size_bytes() const;

  krel_pcm_sample_buffer *buffer = nullptr;  // one reference, once loaded
  int32_t state = not_loaded;
  char *name;
  char *path = nullptr;
};

// The decode cap of one effect: 10 seconds of 16-bit stereo at 44100 Hz (20 of mono).
inline constexpr int64_t krel_sound_effect_max_bytes = 1764000;
// Edges of every effect are ramped so that a cut waveform does not click.
inline constexpr int32_t krel_sound_effect_edge_fade_ms = 5;
