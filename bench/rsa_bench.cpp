// RSA signing and verification of the key objects at the key tool's key size, beside
// OpenSSL's own one-shot signing with the same key (which hashes with its own SHA-256).
// A handshake signs one nonce and verifies two signatures on each side.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "tools/key_tool/key_tool.h"

namespace {

// Times four loops, an OpenSSL baseline and a key-object version each for signing and for
// verifying, over the same 32-character nonce. All of them draw on one lazily built key set, whose
// constructor also makes the signatures that the verify loops check, so no verify loop depends on
// a sign loop having run first.
const char nonce[] = "0123456789abcdefghijklmnopqrstuv";

// One key pair for the whole run: the private key object and a public-only one.
struct bench_keys {
  bench_keys() : pair(EVP_RSA_gen(key_tool_rsa_bits)), signer("signer"), verifier("verifier") {
    unsigned char *der = nullptr;
    int length = i2d_PrivateKey(pair, &der);
    signer.importv(der, length);
    OPENSSL_clear_free(der, (size_t)length);
    // i2d_PublicKey allocates a buffer only when the pointer is null; otherwise it would write
    // through the pointer just freed.
    der = nullptr;
    length = i2d_PublicKey(pair, &der);
    verifier.import(der, length);
    OPENSSL_free(der);
    krel_string_buffer text;
    signer.ss(&text, nonce);
    signature = text.text();
    raw_signature.resize((size_t)EVP_PKEY_get_size(pair));
    // In and out value: the buffer's capacity going in, the signature's length coming out. An RSA
    // signature is as long as the modulus, so 2048 bits would give 256 bytes.
    size_t size = raw_signature.size();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, pair);
    // The array holds 33 bytes with its terminating zero; subtracting one signs the 32 characters
    // alone.
    EVP_DigestSign(context, raw_signature.data(), &size, reinterpret_cast<const unsigned char *>(nonce),
                   sizeof nonce - 1);
    EVP_MD_CTX_free(context);
  }
  EVP_PKEY *pair;
  krk signer;
  krk verifier;
  std::string signature;
  std::vector<unsigned char> raw_signature;
};

// The first call generates the key pair, which is slow, so each benchmark calls this before its
// timed loop. The object is never deleted and lives until the process ends.
bench_keys &keys() {
  static bench_keys *made = new bench_keys();
  return *made;
}

void openssl_sign_baseline(benchmark::State &state) {
  EVP_PKEY *pair = keys().pair;
  std::vector<unsigned char> signature((size_t)EVP_PKEY_get_size(pair));
  for (auto _ : state) {
    // Set again on each pass because EVP_DigestSign overwrites it with the length written.
    size_t size = signature.size();
    // Creating, initialising and freeing the context are part of the measured time.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, pair);
    EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const unsigned char *>(nonce), sizeof nonce - 1);
    EVP_MD_CTX_free(context);
    benchmark::DoNotOptimize(signature.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void krk_sign_measured(benchmark::State &state) {
  krk &signer = keys().signer;
  for (auto _ : state) {
    krel_string_buffer signature;
    benchmark::DoNotOptimize(signer.ss(&signature, nonce));
  }
  state.SetItemsProcessed(state.iterations());
}

void openssl_verify_baseline(benchmark::State &state) {
  bench_keys &k = keys();
  for (auto _ : state) {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, k.pair);
    benchmark::DoNotOptimize(EVP_DigestVerify(context, k.raw_signature.data(), k.raw_signature.size(),
                                              reinterpret_cast<const unsigned char *>(nonce), sizeof nonce - 1));
    EVP_MD_CTX_free(context);
  }
  state.SetItemsProcessed(state.iterations());
}

void krk_verify_measured(benchmark::State &state) {
  bench_keys &k = keys();
  for (auto _ : state) benchmark::DoNotOptimize(k.verifier.vss(nonce, k.signature.c_str()));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(openssl_sign_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(krk_sign_measured)->Unit(benchmark::kMillisecond);
// Verification uses the small public exponent and is far cheaper than signing, hence microseconds
// here and milliseconds above.
BENCHMARK(openssl_verify_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(krk_verify_measured)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
