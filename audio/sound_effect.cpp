/*
 * Turns one Ogg file into a sample buffer that is ready to play. load_from_ogg_file decodes into a
 * local holder, checks rate and channel count, ramps the edges and only then takes a reference and
 * puts the buffer in place. Its answer and the state are read together: 0 sends the caller on to
 * another place, 1 with unusable means a file was there but could not be used.
 */
#include "audio/sound_effect.h"

#include <cstdio>

#include "audio/audio_object.h"
#include "audio/oggdec_buffer.h"
#include "audio/pcm_sample_buffer.h"
#include "audio/sound_file_open.h"
#include "runtime/log_quote.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

// Each format takes one string, the quoted path, since the caller passes nothing else; a new
// result needs the same shape.
const char *decode_failure_format(int result) {
  switch (result) {
    case krel_oggdec_buffer::not_vorbis:
      return "Error in krel_sound_effect::load_from_ogg_file() - bad file format for '%s'.\n";
    case krel_oggdec_buffer::too_large:
      return "Error in krel_sound_effect::load_from_ogg_file() - file '%s' exceeds available decode space.\n";
    default:
      return "Error in krel_sound_effect::load_from_ogg_file() - decode failed for file '%s'.\n";
  }
}

}  // namespace

krel_sound_effect::krel_sound_effect(const char *name) : name(krel_strdup(name ? name : "")) {}

krel_sound_effect::~krel_sound_effect() {
  if (buffer) buffer->release();
  krel_free_and_clear(&name);
  krel_free_and_clear(&path);
}

int64_t krel_sound_effect::size_bytes() const {
  // total_samples counts both channels of stereo, so 1000 stereo frames are 2000 samples and 4000
  // bytes; widening first keeps the product in 64 bits.
  return buffer ? (int64_t)buffer->total_samples * 2 : 0;
}

int krel_sound_effect::load_from_ogg_file(const char *file_path) {
  FILE *probe = krel_open_sound_file(file_path);
  if (!probe) return 0;
  fclose(probe);

  krel_oggdec_buffer holder;
  int result = holder.decode_from_file(file_path, krel_sound_effect_max_bytes);
  // The file can vanish between the probe and the decode, so this counts as not found and leaves
  // the state alone.
  if (result == krel_oggdec_buffer::cannot_open) {
    if (krel_debug_level > 1)
      krel_log_printf("Error in krel_sound_effect::load_from_ogg_file() - cannot open '%s'.\n",
                      krel_log_quote(file_path).text);
    return 0;
  }
  if (result != krel_oggdec_buffer::decoded) {
    if (krel_debug_level > 1) krel_log_printf(decode_failure_format(result), krel_log_quote(file_path).text);
    state = unusable;
    return 1;
  }
  krel_pcm_sample_buffer *decoded = holder.buffer;
  if (decoded->sample_rate != krel_audio_frames_per_second) {
    if (krel_debug_level > 1)
      krel_log_printf("Error in krel_sound_effect::load_from_ogg_file() - file '%s' had unusable sample rate %d.\n",
                      krel_log_quote(file_path).text, (int)decoded->sample_rate);
    state = unusable;
    return 1;
  }
  if (decoded->channels != 1 && decoded->channels != 2) {
    if (krel_debug_level > 1)
      krel_log_printf("Error in krel_sound_effect::load_from_ogg_file() - file '%s' had unusable channel count %d.\n",
                      krel_log_quote(file_path).text, (int)decoded->channels);
    state = unusable;
    return 1;
  }
  krel_free_and_clear(&path);
  path = krel_strdup(file_path);
  decoded->fade_in(krel_sound_effect_edge_fade_ms);
  decoded->fade_out(krel_sound_effect_edge_fade_ms);
  // This reference is the effect's own, given back by the destructor or when a later load replaces
  // the buffer.
  decoded->add_reference();
  if (buffer) buffer->release();
  buffer = decoded;
  state = loaded;
  return 1;
}
