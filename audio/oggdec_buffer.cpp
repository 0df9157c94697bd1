#include "audio/oggdec_buffer.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <new>

#include "audio/pcm_sample_buffer.h"
#include "audio/sound_file_open.h"
#include "runtime/report.h"

namespace {

constexpr int scratch_bytes = 4096;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_oggdec);
}

void report_sizes(const char *format, long long got, long long expected, uint32_t level) {
  char line[256];
  snprintf(line, sizeof line, format, got, expected);
  report(line, level);
}

// The decoded data, little-endian 16-bit pairs appended from the scratch area.
struct sample_sink {
  int16_t *samples;
  int64_t stored_bytes = 0;

  void append(const unsigned char *bytes, int64_t count) {
    for (int64_t i = 0; i + 1 < count; i += 2) {
      samples[stored_bytes / 2] = (int16_t)(uint16_t)(bytes[i] | (bytes[i + 1] << 8));
      stored_bytes += 2;
    }
  }
};

}  // namespace

krel_oggdec_buffer::~krel_oggdec_buffer() {
  if (buffer) buffer->release();
}

int krel_oggdec_buffer::decode_from_file(const char *path, int64_t max_bytes) {
  if (max_bytes < 1024) {
    report("krel_oggdec_buffer::decode_from_file() - max size smaller than 1024 bytes.", krel_log_softfail);
    return too_large;
  }
  FILE *file = krel_open_sound_file(path);
  if (!file) {
    char line[1200];
    snprintf(line, sizeof line, "Warning in krel_oggdec_buffer::decode_from_file() - unable to open file '%.1024s'.",
             path ? path : "(null)");
    report(line, krel_log_perr);
    return cannot_open;
  }
  OggVorbis_File decoder;
  if (ov_open(file, &decoder, nullptr, 0) != 0) {
    report("Warning in krel_oggdec_buffer::decode_from_file() - not an Ogg bitstream?", krel_log_perr);
    fclose(file);
    return not_vorbis;
  }
  // From here on the decoder owns the file.
  ov_pcm_seek(&decoder, 0);
  vorbis_info *info = ov_info(&decoder, -1);
  if (!info || info->channels < 1) {
    report("Warning in krel_oggdec_buffer::decode_from_file() - unable to fetch vfile info.", krel_log_perr);
    ov_clear(&decoder);
    return not_vorbis;
  }
  ogg_int64_t frames = ov_pcm_total(&decoder, -1);
  if (frames < 0) {
    report("Warning in krel_oggdec_buffer::decode_from_file() - file has no length.", krel_log_perr);
    ov_clear(&decoder);
    return not_vorbis;
  }
  // In 64 bits: the frame count and the channel count are the file's to choose.
  int64_t count = (int64_t)frames * info->channels;
  int64_t size = count * 2;
  if (frames > INT32_MAX || size > max_bytes || count > INT32_MAX) {
    char line[200];
    snprintf(
        line, sizeof line,
        "Warning in krel_oggdec_buffer::decode_from_file() - file is too large for constraint, estimated size %lld.",
        (long long)size);
    report(line, krel_log_perr);
    ov_clear(&decoder);
    return too_large;
  }
  int16_t *samples = count > 0 ? new (std::nothrow) int16_t[count] : nullptr;
  if (count > 0 && !samples) {
    report("Warning in krel_oggdec_buffer::decode_from_file() - unable to allocate the samples.", krel_log_perr);
    ov_clear(&decoder);
    return too_large;
  }
  sample_sink sink{samples};
  int64_t read_bytes = 0;
  unsigned char scratch[scratch_bytes];
  int bitstream = 0;
  while (read_bytes < size) {
    long got = ov_read(&decoder, reinterpret_cast<char *>(scratch), scratch_bytes, 0, 2, 1, &bitstream);
    if (got == 0) break;
    if (got < 0) {
      report("Warning in krel_oggdec_buffer::decode_from_file() - error in ogg bitstream.", krel_log_perr);
      ov_clear(&decoder);
      delete[] samples;
      return not_vorbis;
    }
    if (read_bytes + got > size) {
      report_sizes(
          "Warning in krel_oggdec_buffer::decode_from_file() - read data past end of buffer?  Got %lld, "
          "expected %lld.",
          (long long)(read_bytes + got), (long long)size, krel_log_pwarn);
      sink.append(scratch, size - read_bytes);
      read_bytes = size;
      break;
    }
    read_bytes += got;
    if (got > 1) sink.append(scratch, got);
  }
  if (read_bytes < size) {
    report_sizes("Warning in krel_oggdec_buffer::decode_from_file() - done reading, total size %lld, expected %lld.",
                 (long long)read_bytes, (long long)size, krel_log_pwarn);
  }
  if (buffer) buffer->release();
  buffer = new krel_pcm_sample_buffer((int32_t)info->rate, info->channels, (int32_t)(sink.stored_bytes / 2), samples);
  ov_clear(&decoder);
  return decoded;
}
