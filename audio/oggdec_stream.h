#pragma once
// Reading an Ogg Vorbis file piece by piece as 16-bit frames (streamed music). Used by
// one playout's decoder thread and by the main thread when the playout opens or
// restarts, which the playout serialises under its decoder lock; only the end flag is
// read from other threads (atomic).

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdint>

class krel_string_buffer;

class krel_oggdec_stream {
 public:
  krel_oggdec_stream() = default;
  ~krel_oggdec_stream();
  krel_oggdec_stream(const krel_oggdec_stream &) = delete;
  krel_oggdec_stream &operator=(const krel_oggdec_stream &) = delete;

  // Opens (or reopens) path from its first sample -> 1, or 0 with a reason appended to
  // error_text.
  int open(const char *path, krel_string_buffer *error_text);
  // Up to room samples (whole frames) as stereo; mono files play each sample on both
  // sides. Answers the samples written; 0 ends the stream (end of stream set).
  int read_stereo(int16_t *output, int room);
  // Up to room samples as mono; stereo files are averaged.
  int read_mono(int16_t *output, int room);
  // Closes the file and frees the decoder state.
  void close();

  int end_of_stream() const { return end_flag.load(std::memory_order_acquire); }
  int is_open() const { return open_flag.load(std::memory_order_acquire); }

  OggVorbis_File *decoder = nullptr;
  bool decoder_live = false;  // decoder holds an opened file
  int64_t total_samples = 0;
  int64_t samples_delivered = 0;
  int32_t sample_rate = 0;
  int32_t channels = 2;

 private:
  void clear_decoder();
  // Counts what a read delivered; nothing delivered is the end of the stream.
  int count_delivered(int written);

  std::atomic<int32_t> end_flag{0};
  std::atomic<int32_t> open_flag{0};
};

// Opens decoder on path from its first sample -> 1, or reports and answers 0. The
// decoder owns the file from a success on.
int krel_oggdec_file_open(OggVorbis_File *decoder, const char *path);
// The readers behind read_stereo and read_mono: answer the int16 samples written.
int krel_oggdec_to_stereo_buffer(OggVorbis_File *decoder, int16_t *output, int room);
int krel_oggdec_to_mono_buffer(OggVorbis_File *decoder, int16_t *output, int room);
