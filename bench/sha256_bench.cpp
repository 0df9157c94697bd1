// SHA-256 throughput: the runtime's own digest (on the processor's SHA instructions
// and on the portable code) beside OpenSSL's EVP SHA-256, on the same buffers.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "runtime/sha256.h"

namespace {

// Fills the buffer with a fixed pattern, so each benchmark hashes identical input. The cast keeps
// the low byte: indexes 0, 1 and 2 give 7, 138 and 13 (269 - 256).
std::vector<unsigned char> message(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = (unsigned char)(i * 131 + 7);
  return bytes;
}

void run_ours(benchmark::State &state, int hardware) {
  // The setter's result is compared with the request; a mismatch skips the run, so portable code
  // is not timed under the hardware name.
  if (krel_sha256_set_hardware(hardware) != hardware) {
    state.SkipWithError("no SHA instructions on this processor");
    return;
  }
  std::vector<unsigned char> bytes = message((size_t)state.range(0));
  unsigned char out[32];
  for (auto _ : state) {
    // A fresh context per pass puts init and final inside the timing, which weighs far more on 64
    // bytes than on 1 MiB.
    krel_sha256_context context;
    krel_sha256_init(&context);
    krel_sha256_update(&context, bytes.data(), (uint32_t)bytes.size());
    krel_sha256_final(&context, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
  // The setting outlives this function, so hardware mode is requested again for whatever runs
  // next.
  krel_sha256_set_hardware(1);
}

void ours(benchmark::State &state) {
  run_ours(state, 1);
}
void ours_portable(benchmark::State &state) {
  run_ours(state, 0);
}

void openssl_evp(benchmark::State &state) {
  std::vector<unsigned char> bytes = message((size_t)state.range(0));
  unsigned char out[32];
  unsigned int length = 0;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  // Fetched once outside the loop, so the timing covers hashing and not the algorithm lookup.
  EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  for (auto _ : state) {
    EVP_DigestInit_ex(context, sha256, nullptr);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context, out, &length);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(sha256);
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(openssl_evp)->Arg(1 << 20)->Arg(64);
BENCHMARK(ours)->Arg(1 << 20)->Arg(64);
BENCHMARK(ours_portable)->Arg(1 << 20)->Arg(64);

BENCHMARK_MAIN();
