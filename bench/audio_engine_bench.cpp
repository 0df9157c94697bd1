// The sound engine's costs, side by side in one run:
//   mix_28_voices: one 100 ms buffer (4410 frames) of 28 sound effects playing at once;
//     the audio thread has 100 ms for it, the aim is under 0.5 ms.
//   decode_10s_stereo_ours / _oggdec: a 10-second stereo file decoded whole by the
//     engine and by oggdec (as a program, writing raw samples to /dev/null); the aim is
//     at least 0.9 of oggdec's rate.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/buffer_playout.h"
#include "audio/oggdec_buffer.h"
#include "audio/pcm_sample_buffer.h"
#include "support/run_program.h"

namespace {

void mix_28_voices(benchmark::State &state) {
  constexpr int voices = 28;
  constexpr int frames = 4410;
  // Effects long enough never to end during the run.
  std::vector<krel_pcm_sample_buffer *> effects;
  for (int v = 0; v < voices; v++) {
    int32_t total = 2 * 44100 * 60;
    int16_t *samples = new int16_t[total];
    for (int32_t i = 0; i < total; i++) samples[i] = (int16_t)((i * (v + 3)) % 2000 - 1000);
    effects.push_back(new krel_pcm_sample_buffer(44100, 2, total, samples));
  }
  krel_audio_flush_and_enable();
  std::vector<int16_t> out(2 * frames);
  int64_t buffers = 0;
  for (auto _ : state) {
    if (buffers % 500 == 0) {
      state.PauseTiming();
      krel_audio_flush_and_enable();
      for (krel_pcm_sample_buffer *effect : effects) new krel_audio_playout_from_buffer(effect);
      state.ResumeTiming();
    }
    krel_audio_mix(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
    buffers++;
  }
  krel_audio_mixer_disable_and_flush();
  for (krel_pcm_sample_buffer *effect : effects) effect->release();
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(mix_28_voices)->Unit(benchmark::kMicrosecond);

const std::string &ten_second_file() {
  static const std::string path = [] {
    std::string wav = "/tmp/audio_engine_bench.wav";
    std::string ogg = "/tmp/audio_engine_bench.ogg";
    run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "pinknoise", "vol", "0.5"});
    run_program({"oggenc", "-Q", "-q", "5", "-o", ogg, wav});
    return ogg;
  }();
  return path;
}

void decode_10s_stereo_ours(benchmark::State &state) {
  const std::string &path = ten_second_file();
  for (auto _ : state) {
    krel_oggdec_buffer holder;
    if (holder.decode_from_file(path.c_str(), 1 << 24) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(holder.buffer);
  }
  state.SetBytesProcessed(state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(decode_10s_stereo_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void decode_10s_stereo_oggdec(benchmark::State &state) {
  const std::string &path = ten_second_file();
  for (auto _ : state) {
    program_result result = run_program({"oggdec", "-Q", "-R", "-o", "/dev/null", path});
    if (result.status != 0) state.SkipWithError("oggdec failed");
  }
  state.SetBytesProcessed(state.iterations() * 44100 * 10 * 4);
}
BENCHMARK(decode_10s_stereo_oggdec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
