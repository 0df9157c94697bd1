// The sound engine's mixing cost: one 100 ms buffer (4410 frames) of 28 sound effects
// playing at once; the audio thread has 100 ms for it, the aim is under 0.5 ms.
// Decoding is measured against oggdec by ogg_decode_bench.

#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audio_mixer.h"
#include "audio/buffer_playout.h"
#include "audio/pcm_sample_buffer.h"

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

}  // namespace

BENCHMARK_MAIN();
