/*
 * Turns interleaved 16-bit samples into a complete Ogg Vorbis stream held in a string. The samples
 * become floats for the Vorbis analyser, whose blocks turn into packets and then into Ogg pages
 * that are appended to the output. The library states live in one object, so an early return frees
 * them too.
 */
#include "tools/test_server/ogg_encoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace {

constexpr long sample_rate = 44100;
// A low quality: the pack's files are a few seconds each and stay small.
constexpr float quality = 0.1f;
constexpr int serial_number = 0x56454c4c;
constexpr int frames_per_block = 1024;

struct encoder {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  // Set once dsp, block and stream are initialised; until then the destructor leaves those three
  // alone.
  bool analysing = false;

  encoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  // Clears in reverse order of set-up; info goes last because dsp still refers to it.
  ~encoder() {
    if (analysing) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
};

void append_page(const ogg_page &page, std::string *out) {
  out->append(reinterpret_cast<const char *>(page.header), (size_t)page.header_len);
  out->append(reinterpret_cast<const char *>(page.body), (size_t)page.body_len);
}

// Moves every finished block through the stream; flush forces out the last page.
void drain(encoder &e, std::string *out) {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
    vorbis_analysis(&e.block, nullptr);
    vorbis_bitrate_addblock(&e.block);
    while (vorbis_bitrate_flushpacket(&e.dsp, &packet)) {
      // A page comes out when libogg has enough for one, so packets may stay in the stream after
      // this returns.
      ogg_stream_packetin(&e.stream, &packet);
      while (ogg_stream_pageout(&e.stream, &page)) append_page(page, out);
    }
  }
}

}  // namespace

bool encode_ogg_vorbis(const std::vector<int16_t> &samples, int channels, std::string *out) {
  if (channels < 1 || channels > 2) return false;
  encoder e;
  if (vorbis_encode_init_vbr(&e.info, channels, sample_rate, quality) != 0) return false;
  vorbis_comment_add_tag(&e.comment, "ENCODER", "vellmora-testserver");
  if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return false;
  vorbis_block_init(&e.dsp, &e.block);
  ogg_stream_init(&e.stream, serial_number);
  e.analysing = true;

  ogg_packet header, comment_header, code_header;
  vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &comment_header, &code_header);
  ogg_stream_packetin(&e.stream, &header);
  ogg_stream_packetin(&e.stream, &comment_header);
  ogg_stream_packetin(&e.stream, &code_header);
  // Cleared after the set-up has succeeded, so a refusal leaves the caller's string as it was.
  out->clear();
  ogg_page page;
  // The headers stand on pages of their own, as players expect.
  while (ogg_stream_flush(&e.stream, &page)) append_page(page, out);

  // Rounds down: 5 samples in 2 channels make 2 frames, and the odd sample is dropped.
  const size_t frames = samples.size() / (size_t)channels;
  for (size_t done = 0; done < frames;) {
    int count = (int)(frames - done < frames_per_block ? frames - done : frames_per_block);
    float **buffer = vorbis_analysis_buffer(&e.dsp, count);
    for (int f = 0; f < count; f++) {
      for (int c = 0; c < channels; c++) {
        buffer[c][f] = samples[(done + (size_t)f) * (size_t)channels + (size_t)c] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&e.dsp, count);
    drain(e, out);
    done += (size_t)count;
  }
  // Zero frames marks the end of the input, which lets the analyser release its last blocks.
  vorbis_analysis_wrote(&e.dsp, 0);
  drain(e, out);
  while (ogg_stream_flush(&e.stream, &page)) append_page(page, out);
  return true;
}
