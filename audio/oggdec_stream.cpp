/*
 * Reads Ogg Vorbis music in pieces and converts it to the stereo or mono layout the caller wants.
 * A read goes from the stream object to a free function that picks a converter by the file's
 * channel count, and the number of samples written comes back through count_delivered, where 0
 * closes the decoder and marks the end. A successful open must come before reading, and opening
 * again starts a file from its beginning with the counters reset. The two flags are atomic; the
 * decoder and the other fields are plain and rely on the caller's serialising.
 */
#include "audio/oggdec_stream.h"

#include <cstdio>
#include <new>

#include "audio/sound_file_open.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

constexpr int mono_scratch_bytes = 2048;
constexpr int stereo_scratch_frames = 1024;

void report(const char *text, uint32_t level) {
  notify_hook(text, level, krel_fac_oggdec);
}

// One ov_read of at most bytes bytes into output: little-endian signed 16-bit.
long read_pcm(OggVorbis_File *decoder, void *output, int bytes) {
  int bitstream = 0;
  return ov_read(decoder, static_cast<char *>(output), bytes, 0, 2, 1, &bitstream);
}

int direct_write(OggVorbis_File *decoder, int16_t *output, int room) {
  int written = 0;
  // Room is in samples and ov_read wants bytes, hence the doubling. The loop is needed because one
  // ov_read may return far less than asked; it stops when not even one stereo frame fits.
  while (room - written >= 2) {
    long got = read_pcm(decoder, output + written, (room - written) * 2);
    if (got == 0) break;
    // What was written before the error is still delivered. If that is nothing, the 0 returned
    // ends the stream in count_delivered.
    if (got < 0) {
      report("Warning in krel_oggdec_direct_write() - error in ogg bitstream.", krel_log_perr);
      break;
    }
    written += (int)(got / 2);
  }
  return written;
}

int mono_to_stereo(OggVorbis_File *decoder, int16_t *output, int room) {
  int16_t scratch[mono_scratch_bytes / 2];
  int written = 0;
  for (;;) {
    // Each mono sample becomes two: the room left in samples is the mono bytes that fit.
    int ask = (room - written) & ~1;
    // With room for 4096 samples the first pass asks for 2048 bytes, at most 1024 mono samples,
    // which become 2048 in the output; later passes fill the rest.
    if (ask > mono_scratch_bytes) ask = mono_scratch_bytes;
    if (ask < 2) break;
    long got = read_pcm(decoder, scratch, ask);
    if (got == 0) break;
    if (got < 0) {
      report("Warning in krel_oggdec_mono_to_stereo() - error in ogg bitstream.", krel_log_perr);
      break;
    }
    for (long i = 0; i < got / 2; i++) {
      output[written++] = scratch[i];
      output[written++] = scratch[i];
    }
  }
  return written;
}

int stereo_to_mono(OggVorbis_File *decoder, int16_t *output, int room) {
  int16_t scratch[stereo_scratch_frames * 2];
  int written = 0;
  while (written < room) {
    int frames = room - written;
    if (frames > stereo_scratch_frames) frames = stereo_scratch_frames;
    // Four bytes make one stereo frame, and each frame yields one output sample, so frames is also
    // the room used.
    long got = read_pcm(decoder, scratch, frames * 4);
    if (got <= 0) {
      if (got < 0) report("Warning in krel_oggdec_to_mono_buffer() - error in ogg bitstream.", krel_log_perr);
      break;
    }
    // The sum is made in int and cannot overflow: 30000 and 32000 add to 62000 and give 31000.
    // Halving rounds toward zero, so -1 and -2 give -1.
    for (long i = 0; i < got / 4; i++) output[written++] = (int16_t)((scratch[2 * i] + scratch[2 * i + 1]) / 2);
  }
  return written;
}

int mono_direct(OggVorbis_File *decoder, int16_t *output, int room) {
  int written = 0;
  while (written < room) {
    long got = read_pcm(decoder, output + written, (room - written) * 2);
    if (got <= 0) {
      if (got < 0) report("Warning in krel_oggdec_to_mono_buffer() - error in ogg bitstream.", krel_log_perr);
      break;
    }
    written += (int)(got / 2);
  }
  return written;
}

void report_channels(const char *format, int channels) {
  char line[160];
  snprintf(line, sizeof line, format, channels);
  report(line, krel_log_perr);
}

}  // namespace

int krel_oggdec_to_stereo_buffer(OggVorbis_File *decoder, int16_t *output, int room) {
  // Through read_stereo this 0 counts as the end of the stream, so callers must offer room for at
  // least one frame.
  if (room < 2) {
    report("Error in krel_oggdec_to_stereo_buffer(), room for less than one frame.", krel_log_sanity);
    return 0;
  }
  vorbis_info *info = ov_info(decoder, -1);
  if (!info) {
    report("Warning in krel_oggdec_to_stereo_buffer() - unable to fetch vfile info.", krel_log_perr);
    return 0;
  }
  // An odd room is rounded down so that only whole left and right pairs are asked for: 7 becomes
  // 6.
  if (info->channels == 2) return direct_write(decoder, output, room & ~1);
  if (info->channels == 1) return mono_to_stereo(decoder, output, room);
  report_channels("Error in krel_oggdec_to_stereo_buffer(), bad channel count %d.", info->channels);
  return 0;
}

int krel_oggdec_to_mono_buffer(OggVorbis_File *decoder, int16_t *output, int room) {
  if (room < 1) return 0;
  vorbis_info *info = ov_info(decoder, -1);
  if (!info) {
    report("Warning in krel_oggdec_to_mono_buffer() - unable to fetch vfile info.", krel_log_perr);
    return 0;
  }
  if (info->channels == 1) return mono_direct(decoder, output, room);
  if (info->channels == 2) return stereo_to_mono(decoder, output, room);
  report_channels("Error in krel_oggdec_to_mono_buffer(), bad channel count %d.", info->channels);
  return 0;
}

int krel_oggdec_file_open(OggVorbis_File *decoder, const char *path) {
  FILE *file = krel_open_sound_file(path);
  if (!file) {
    report("Warning in krel_oggdec_file_open() - unable to open file.", krel_log_perr);
    return 0;
  }
  if (ov_open(file, decoder, nullptr, 0) != 0) {
    report("Warning in krel_oggdec_file_open() - file does not appear to contain an ogg bitstream.", krel_log_perr);
    // The decoder takes the file over only on success; until then closing it is this function's
    // task.
    fclose(file);
    return 0;
  }
  ov_pcm_seek(decoder, 0);
  if (!ov_info(decoder, -1)) {
    report("Warning in krel_oggdec_file_open() - unable to fetch vfile info from file.", krel_log_perr);
    ov_clear(decoder);
    return 0;
  }
  return 1;
}

krel_oggdec_stream::~krel_oggdec_stream() {
  close();
}

// Closes the file but keeps the OggVorbis_File memory, which open uses again. decoder_live keeps
// ov_clear away from a structure that holds no opened file, so calling this twice does no harm.
void krel_oggdec_stream::clear_decoder() {
  if (decoder && decoder_live) ov_clear(decoder);
  decoder_live = false;
}

int krel_oggdec_stream::open(const char *path, krel_string_buffer *error_text) {
  FILE *file = krel_open_sound_file(path);
  // Lowered before the old decoder is torn down, so is_open answers 0 throughout a reopening and
  // after each failure below.
  open_flag.store(0, std::memory_order_release);
  if (!file) {
    if (error_text) error_text->append("unable to open file");
    clear_decoder();
    return 0;
  }
  clear_decoder();
  if (!decoder) decoder = new (std::nothrow) OggVorbis_File();
  if (!decoder) {
    if (error_text) error_text->append("unable to allocate a decoder");
    fclose(file);
    return 0;
  }
  if (ov_open(file, decoder, nullptr, 0) != 0) {
    if (error_text) error_text->append("file does not appear to contain an ogg bitstream");
    // decoder_live is still false here, so a later close frees the structure without calling
    // ov_clear on it.
    fclose(file);
    return 0;
  }
  decoder_live = true;
  ov_pcm_seek(decoder, 0);
  vorbis_info *info = ov_info(decoder, -1);
  if (!info) {
    if (error_text) error_text->append("unable to fetch vfile info from file");
    clear_decoder();
    return 0;
  }
  ogg_int64_t frames = ov_pcm_total(decoder, -1);
  // Counts samples of every channel, as samples_delivered does: 44100 stereo frames are 88200. An
  // unknown length, which ov_pcm_total answers with a negative number, becomes 0.
  total_samples = frames > 0 ? (int64_t)frames * info->channels : 0;
  samples_delivered = 0;
  sample_rate = (int32_t)info->rate;
  channels = info->channels;
  end_flag.store(0, std::memory_order_release);
  // Raised last, with release order, so that a thread seeing the stream open through is_open also
  // sees the fields set above and the end flag cleared.
  open_flag.store(1, std::memory_order_release);
  return 1;
}

int krel_oggdec_stream::read_stereo(int16_t *output, int room) {
  // A closed stream answers 0 without going through count_delivered, so reading before an open
  // does not set the end flag.
  if (!is_open()) return 0;
  return count_delivered(krel_oggdec_to_stereo_buffer(decoder, output, room));
}

int krel_oggdec_stream::read_mono(int16_t *output, int room) {
  if (!is_open()) return 0;
  return count_delivered(krel_oggdec_to_mono_buffer(decoder, output, room));
}

int krel_oggdec_stream::count_delivered(int written) {
  if (written == 0) {
    clear_decoder();
    // Set before the open flag drops: a thread that sees the stream closed by this also sees that
    // it ended.
    end_flag.store(1, std::memory_order_release);
    open_flag.store(0, std::memory_order_release);
  }
  samples_delivered += written;
  return written;
}

// Leaves the end flag as it is, so closing early does not look like reaching the end. The null
// decoder makes a second close harmless.
void krel_oggdec_stream::close() {
  clear_decoder();
  delete decoder;
  decoder = nullptr;
  open_flag.store(0, std::memory_order_release);
}
