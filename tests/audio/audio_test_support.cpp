/*
 * Holds the counters behind the test sources and turns mixer output and sound files into vectors
 * of 16-bit samples that tests can compare. make_ogg encodes a generated tone, and oggdec_samples
 * decodes such a file to give the expected samples. A failed tool yields an empty result instead
 * of an exception.
 */
#include "audio_test_support.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "support/run_program.h"

std::atomic<int> scripted_source::destroyed{0};
std::atomic<int> scripted_source::destroyed_elsewhere{0};

std::atomic<bool> gated_source::gate_open{false};
std::atomic<bool> gated_source::entered{false};
std::atomic<int> gated_source::producing{0};
std::atomic<int> gated_source::destroyed{0};
std::atomic<int> gated_source::destroyed_inside_a_pass{0};

void gated_source::reset() {
  gate_open = false;
  entered = false;
  producing = 0;
  destroyed = 0;
  destroyed_inside_a_pass = 0;
}

int gated_source::produce(int16_t *l, int16_t *r) {
  // Raised before entered, so once a test sees entered, a destruction that comes before the gate
  // opens counts as inside a pass.
  producing.fetch_add(1);
  entered.store(true);
  while (!gate_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *l = 50;
  *r = 50;
  producing.fetch_sub(1);
  return 1;
}

std::vector<int16_t> mix_frames(uint32_t frames) {
  // The nonzero filler makes samples the mixer leaves unwritten stand out from silence.
  std::vector<int16_t> out(frames * 2, 12345);
  krel_audio_mix(out.data(), frames);
  return out;
}

std::string make_ogg(const std::string &directory, const std::string &name, int rate, int channels, double seconds) {
  std::string wav = directory + "/" + name + ".wav";
  std::string ogg = directory + "/" + name + ".ogg";
  // One tone per side, so that swapped channels show; at 0.4 of full scale a single
  // source passes the clipping curve unchanged.
  program_result tone =
      run_program({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav, "synth",
                   std::to_string(seconds), "sine", "440", "sine", "660", "vol", "0.4"});
  if (tone.status != 0) return "";
  program_result encoded = run_program({"oggenc", "-Q", "-q", "2", "-o", ogg, wav});
  if (encoded.status != 0) return "";
  return ogg;
}

std::vector<int16_t> read_samples(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); i++) {
    // The uint8_t casts keep a signed char from spreading its sign bit: bytes 0xB4 0x01 give
    // 0x01B4 = 436, not 0xFFB4 = -76.
    samples[i] = (int16_t)(uint16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
  }
  return samples;
}

std::vector<int16_t> oggdec_samples(const std::string &path) {
  std::string raw = path + ".raw";
  // Headerless, little-endian, signed 16-bit output is the layout read_samples expects.
  program_result decoded = run_program({"oggdec", "-Q", "-R", "-e", "0", "-b", "16", "-s", "1", "-o", raw, path});
  if (decoded.status != 0) return {};
  return read_samples(raw);
}
