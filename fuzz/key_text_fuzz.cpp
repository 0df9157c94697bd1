// Key texts as a peer sends them (public) or a key store holds them (private): any text
// either loads or is refused whole, and a key that loads writes a text that reads back
// to the same text. The private form's round trip uses a key made once per process,
// since no private key is kept in the corpus; the input supplies its name, fingerprint
// and signature entries.

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

namespace {

// epkt or evkt of the key read from text, or "" when it does not load.
std::string written_form(const char *text, bool is_private) {
  krk key("fuzz");
  if (!(is_private ? key.ivkt(text) : key.ipkt(text))) {
    fuzz_check(key.rsa == nullptr && key.public_signatures == nullptr && key.private_signatures == nullptr);
    return "";
  }
  krel_string_buffer out;
  out.set_quiet(1);
  out.init_heap(krel_key_text_capacity);
  out.set_quiet(1);
  fuzz_check(is_private ? key.evkt(&out) : key.epkt(&out));
  std::string written(out.data, out.length);
  out.clear_and_zero();
  return written;
}

// A private key text for the throwaway key, with the input's fields around it.
std::string throwaway_private_text(const std::string &fields) {
  static std::string der_base64 = [] {
    // The smallest key the library takes: the private key check costs most of a run.
    EVP_PKEY *pkey = EVP_RSA_gen(512);
    fuzz_check(pkey != nullptr);
    unsigned char *der = nullptr;
    int length = i2d_PrivateKey(pkey, &der);
    fuzz_check(length > 0);
    krel_string_buffer b;
    b.init_heap(8192);
    b.append_base64(der, length);
    std::string text(b.data, b.length);
    OPENSSL_free(der);
    EVP_PKEY_free(pkey);
    return text;
  }();
  std::string name = fields.substr(0, fields.find(':'));
  std::string rest = fields.size() > name.size() ? fields.substr(name.size() + 1) : "";
  return "0:" + name + ":fp:" + der_base64 + ":" + rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  // Selector 1 adds the private forms, which cost a key check each: kept to a few
  // inputs so that the public parser gets most of the runs.
  uint8_t selector = in.take_byte();
  bool private_form = selector == 1;
  std::string text = in.take_text(krel_key_text_capacity - 1);

  std::string once = written_form(text.c_str(), false);
  if (!once.empty()) fuzz_check(written_form(once.c_str(), false) == once);
  if (private_form) {
    written_form(text.c_str(), true);
    std::string own = throwaway_private_text(text.substr(0, 2000));
    std::string first = written_form(own.c_str(), true);
    if (!first.empty()) fuzz_check(written_form(first.c_str(), true) == first);
  }
  return 0;
}
