// Reading long lists of named records: a tagged file's record list and a key text's
// signature entries, beside reading the same lines without building records. Each list
// is built in file order, so its cost must grow with its length, not with its square.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>

#include "bench/line_reading_baseline.h"
#include "runtime/extra_desc.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/tagged_text_file.h"

namespace {

// A record list of n one-line records, as fput_extra_list writes it.
std::string record_list_text(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "#S record " + std::to_string(i) + "\n";
  return text + "#end\n";
}

// The same bytes read line by line: the reading without the records.
void line_baseline(benchmark::State &state) {
  line_reading_baseline<256>(state, record_list_text((int)state.range(0)));
}

void record_list_measured(benchmark::State &state) {
  std::string text = record_list_text((int)state.range(0));
  for (auto _ : state) {
    FILE *file = fmemopen(text.data(), text.size(), "rb");
    extra_desc *list = nullptr;
    benchmark::DoNotOptimize(fget_extra_list(file, &list));
    fclose(file);
    free_extra_list(&list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A public key text of a fresh 2048-bit key followed by n one-character signature
// entries: 130,000 of them make a text of about 260 KB.
std::string key_text_with_entries(int n) {
  EVP_PKEY *pair = EVP_RSA_gen(2048);
  unsigned char *der = nullptr;
  int length = i2d_PublicKey(pair, &der);
  krel_string_buffer key;
  key.append_base64(der, length);
  OPENSSL_free(der);
  EVP_PKEY_free(pair);
  std::string text = "0:name:fprint:" + std::string(key.text()) + ":";
  for (int i = 0; i < n; i++) text += "s:";
  return text;
}

void key_text_measured(benchmark::State &state) {
  std::string text = key_text_with_entries((int)state.range(0));
  for (auto _ : state) {
    krk key(nullptr);
    benchmark::DoNotOptimize(key.ipkt(text.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(line_baseline)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(record_list_measured)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(key_text_measured)->Arg(256)->Arg(130000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
