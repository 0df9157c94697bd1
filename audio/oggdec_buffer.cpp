/*
 * Decodes an entire Ogg Vorbis file into one sample buffer in a single call. The declared length
 * is turned into a byte size and checked before the memory is taken, then a loop of ov_read calls
 * fills the samples and the total is trimmed to what arrived. The new buffer stays local until the
 * last step, so a failure on the way leaves the held one as it was. Once ov_open has succeeded,
 * each way out goes through ov_clear, which also closes the file.
 */
#include "audio/oggdec_buffer.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>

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

// ov_read writes the samples in the byte order asked for: the host's, so that it can
// decode straight into the buffer.
constexpr int host_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0;

// The most ov_read is asked for at once (it returns at most one packet's samples).
constexpr int64_t read_chunk_bytes = 64 * 1024;

}  // namespace

// Gives back only the holder's own reference; samples that others still hold references to outlive
// it.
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
    // A failed ov_open leaves the file with the caller, so it is closed here and ov_clear is not
    // called.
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
  // Two bytes per sample: ten stereo seconds at 44100 Hz are 441000 frames, 882000 samples and
  // 1764000 bytes.
  int64_t size = count * 2;
  // A size equal to max_bytes still passes. The sample count must also fit the int32_t that the
  // buffer's constructor and truncate take.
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
  auto *decoded_buffer = new krel_pcm_sample_buffer((int32_t)info->rate, info->channels, (int32_t)count);
  // With a count of 0 null samples are expected: an empty sound skips the loop below and still
  // succeeds.
  if (count > 0 && !decoded_buffer->samples) {
    report("Warning in krel_oggdec_buffer::decode_from_file() - unable to allocate the samples.", krel_log_perr);
    decoded_buffer->release();
    ov_clear(&decoder);
    return too_large;
  }
  char *bytes = reinterpret_cast<char *>(decoded_buffer->samples);
  int64_t read_bytes = 0;
  int bitstream = 0;
  while (read_bytes < size) {
    // Never asks for more than is left of the declared size, so a stream that runs longer cannot
    // write past the samples.
    int want = (int)std::min(read_chunk_bytes, size - read_bytes);
    long got = ov_read(&decoder, bytes + read_bytes, want, host_big_endian, 2, 1, &bitstream);
    if (got == 0) break;
    // A decoding error gives up the whole sound, while an early end, the 0 above, keeps what was
    // read.
    if (got < 0) {
      report("Warning in krel_oggdec_buffer::decode_from_file() - error in ogg bitstream.", krel_log_perr);
      ov_clear(&decoder);
      decoded_buffer->release();
      return not_vorbis;
    }
    read_bytes += got;
  }
  if (read_bytes == size) {
    // A stream longer than its declared length: what is past it is not kept.
    char scratch[scratch_bytes];
    long past = ov_read(&decoder, scratch, scratch_bytes, host_big_endian, 2, 1, &bitstream);
    if (past > 0) {
      report_sizes(
          "Warning in krel_oggdec_buffer::decode_from_file() - read data past end of buffer?  Got %lld, "
          "expected %lld.",
          (long long)(read_bytes + past), (long long)size, krel_log_pwarn);
    }
  } else {
    report_sizes("Warning in krel_oggdec_buffer::decode_from_file() - done reading, total size %lld, expected %lld.",
                 (long long)read_bytes, (long long)size, krel_log_pwarn);
  }
  // Bytes back to samples: 3000 bytes read of 4000 expected keep 1500 samples. When all arrived
  // this changes nothing.
  decoded_buffer->truncate((int32_t)(read_bytes / 2));
  // The old buffer is let go only now that the new one is complete.
  if (buffer) buffer->release();
  buffer = decoded_buffer;
  ov_clear(&decoder);
  return decoded;
}
