#pragma once
// Whole-file decoding of an Ogg Vorbis sound (sound effects) into a new sample
// buffer, at the file's own rate and channel count. The file comes from the sound
// pack (downloaded): its declared length is checked against a cap before anything is
// allocated, and nothing past the cap is ever stored.

#include <cstdint>

class krel_pcm_sample_buffer;

class krel_oggdec_buffer {
 public:
  enum result : int {
    decoded = 0,
    cannot_open = 1,
    not_vorbis = 2,  // not an Ogg Vorbis stream, or a decoding error
    too_large = 3,   // the cap is below 1024 bytes or the decoded data would pass it
  };

  krel_oggdec_buffer() = default;
  ~krel_oggdec_buffer();
  krel_oggdec_buffer(const krel_oggdec_buffer &) = delete;
  krel_oggdec_buffer &operator=(const krel_oggdec_buffer &) = delete;

  // Decodes path into a new buffer of at most max_bytes bytes of samples. Only a
  // success replaces the held buffer.
  int decode_from_file(const char *path, int64_t max_bytes);

  // The held buffer (one reference, released with the holder), or null.
  krel_pcm_sample_buffer *buffer = nullptr;
};
