/*
 * Synthesises five short sounds from sines and filtered noise, and packs them for download.
 * demo_make_soundpack drives the work: a recipe makes a signal, to_samples turns it into 16-bit
 * samples, and the encoder writes the bytes kept in the pack. The manifest comes last because it
 * states the size and hash of the encoded bytes. After that, find looks up the finished bytes by
 * web path.
 */
#include "tools/test_server/demo_soundpack.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "runtime/sha256.h"
#include "runtime/string_buffer.h"
#include "tools/test_server/ogg_encoder.h"

const char demo_soundpack_manifest_name[] = "file_manifest_audio.txt.gz";
const char demo_soundpack_directory[] = "soundpack";

namespace {

constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;

// A mono signal; stereo files spread it over both channels.
using signal = std::vector<double>;

// Twelve semitones double the frequency: the town's drone at -24 is 440 / 4 = 110 Hz.
double note_hz(int semitones_from_a4) {
  return 440.0 * std::pow(2.0, semitones_from_a4 / 12.0);
}

// A plucked tone: a few harmonics under a quick attack and an exponential decay.
void add_pluck(signal &out, double start, double length, double hz, double loudness) {
  size_t first = (size_t)(start * rate);
  size_t count = (size_t)(length * rate);
  // The tone is added to what is there, so overlapping notes mix. One that runs past the end of
  // the signal is cut off.
  for (size_t i = 0; i < count && first + i < out.size(); i++) {
    double t = i / rate;
    // The attack rises over 10 ms, which avoids a click; the decay falls to exp(-3), about 5
    // percent, at the end of the length.
    double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t / length);
    double wave = std::sin(2 * pi * hz * t) + 0.4 * std::sin(4 * pi * hz * t) + 0.15 * std::sin(6 * pi * hz * t);
    out[first + i] += loudness * envelope * wave;
  }
}

// A melody over a drone: notes are semitones from A4, one every beat.
signal melody(double seconds, double beat, const std::vector<int> &notes, int drone) {
  signal out((size_t)(seconds * rate), 0.0);
  // A note lasts 1.8 beats and so rings into the next one. The note count must suit the length:
  // the town's 16 notes of 0.375 s fill its 6 seconds.
  for (size_t i = 0; i < notes.size(); i++) add_pluck(out, i * beat, beat * 1.8, note_hz(notes[i]), 0.22);
  for (double at = 0; at < seconds; at += beat * 4) add_pluck(out, at, beat * 4, note_hz(drone), 0.18);
  return out;
}

// Noise from a fixed generator, so that every start makes the same bytes.
double noise(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  // Bits 8 to 23 give 0 to 65535, which maps to -1.0 up to just under 1.0.
  return ((*state >> 8) & 0xffff) / 32768.0 - 1.0;
}

// A burst of low-passed noise with a thump below it.
signal burst(double seconds, double smoothing, double thump_hz, double loudness) {
  signal out((size_t)(seconds * rate), 0.0);
  uint32_t state = 12345;
  double low = 0;
  for (size_t i = 0; i < out.size(); i++) {
    double t = i / rate;
    // A one-pole low-pass: the smaller the smoothing, the slower it follows the noise and the
    // duller the sound, so the footstep (0.08) is duller than the hit (0.3).
    low += smoothing * (noise(&state) - low);
    double envelope = std::exp(-t / (seconds / 5));
    out[i] = loudness * envelope * (low * 2.5 + 0.6 * std::sin(2 * pi * thump_hz * t));
  }
  return out;
}

signal town() {
  return melody(6.0, 0.375, {0, 4, 7, 12, 7, 4, 2, 5, 9, 5, 2, -3, 0, 4, 7, 4}, -24);
}
signal outlands() {
  return melody(6.0, 0.5, {-3, 0, 3, 7, 5, 3, 0, 2, -2, 0, 3, 0}, -27);
}
signal footstep() {
  return burst(0.18, 0.08, 90, 0.5);
}
signal hit() {
  return burst(0.3, 0.3, 60, 0.6);
}
signal victory() {
  signal out((size_t)(1.4 * rate), 0.0);
  const int notes[] = {0, 4, 7, 12};
  // The last note starts at 0.45 s and rings for 0.9 s, so it ends at 1.35 s, within the 1.4 s
  // signal.
  for (int i = 0; i < 4; i++) add_pluck(out, i * 0.15, i == 3 ? 0.9 : 0.3, note_hz(notes[i] + 3), 0.3);
  return out;
}

struct sound_recipe {
  const char *name;
  int channels;
  signal (*make)();
};

// The names are those the demonstration world sends (demo_world.cpp).
const sound_recipe recipes[] = {
    {"town", 2, town}, {"outlands", 2, outlands}, {"footstep", 1, footstep}, {"hit", 1, hit}, {"victory", 1, victory},
};

std::vector<int16_t> to_samples(const signal &in, int channels) {
  std::vector<int16_t> out;
  out.reserve(in.size() * (size_t)channels);
  for (size_t i = 0; i < in.size(); i++) {
    // Overlapping notes can add up beyond 1.0; without the clamp the product would not fit into 16
    // bits.
    double v = std::max(-1.0, std::min(1.0, in[i]));
    for (int c = 0; c < channels; c++) {
      // The second channel a little quieter: a touch of width.
      double level = c == 0 ? 1.0 : 0.85;
      out.push_back((int16_t)std::lround(v * level * 32767.0));
    }
  }
  return out;
}

std::string hex_sha256(const std::string &bytes) {
  krel_sha256_digest digest;
  digest.update(bytes.data(), (uint32_t)bytes.size());
  digest.finish();
  krel_string_buffer text;
  digest.append_hex(&text);
  return text.text();
}

bool gzip(const std::string &in, std::string *out) {
  z_stream stream = {};
  // 15 bits of window, plus 16: a gzip wrapper.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Room for the worst case, so that a single deflate call with Z_FINISH can end the stream; any
  // other result counts as failure.
  out->assign(deflateBound(&stream, (uLong)in.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  stream.avail_in = (uInt)in.size();
  stream.next_out = reinterpret_cast<Bytef *>(&(*out)[0]);
  stream.avail_out = (uInt)out->size();
  int result = deflate(&stream, Z_FINISH);
  out->resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

}  // namespace

const std::string *demo_soundpack::find(const std::string &path) const {
  const std::string prefix = std::string(demo_soundpack_directory) + "/";
  // The path must begin with "soundpack/", without a leading slash.
  if (path.compare(0, prefix.size(), prefix) != 0) return nullptr;
  const std::string name = path.substr(prefix.size());
  if (name == demo_soundpack_manifest_name) return &manifest;
  for (const demo_sound_file &file : files) {
    if (file.name == name) return &file.bytes;
  }
  return nullptr;
}

std::string demo_soundpack_manifest_text(const demo_soundpack &pack) {
  std::string text = "# The sound pack of the local test server's demonstration world\n";
  for (const demo_sound_file &file : pack.files) {
    char size[16];
    // The size is right-aligned in ten columns with a blank on either side: twelve characters and
    // the terminator, which fit the buffer.
    snprintf(size, sizeof size, " %10zu ", file.bytes.size());
    text += hex_sha256(file.bytes) + size + file.name + "\n";
  }
  return text;
}

bool demo_make_soundpack(demo_soundpack *pack, std::string *error) {
  pack->files.clear();
  for (const sound_recipe &recipe : recipes) {
    demo_sound_file file;
    file.name = std::string(recipe.name) + ".ogg";
    if (!encode_ogg_vorbis(to_samples(recipe.make(), recipe.channels), recipe.channels, &file.bytes)) {
      *error = "the Ogg Vorbis encoder refused " + file.name;
      return false;
    }
    pack->files.push_back(std::move(file));
  }
  // Must follow the loop, since the text is built from pack->files.
  if (!gzip(demo_soundpack_manifest_text(*pack), &pack->manifest)) {
    *error = "the manifest could not be compressed";
    return false;
  }
  return true;
}
