#pragma once
// RPC keys made in memory, signed as the key tool signs them, for the programs that do
// not link the test library (the benchmarks and the fuzz targets). Header-only; every
// step that fails aborts, since nothing can be measured or searched without the keys.

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"

// A key object holding a fresh RSA key pair of bits, named and fingerprinted name.
inline krk *made_key(const char *name, int bits) {
  EVP_PKEY *pair = EVP_RSA_gen(bits);
  unsigned char *der = nullptr;
  int length = pair ? i2d_PrivateKey(pair, &der) : 0;
  krk *key = new krk(name);
  if (length < 1 || !key->importv(der, length)) abort();
  key->fprint = krel_strdup(name);
  OPENSSL_clear_free(der, (size_t)length);
  EVP_PKEY_free(pair);
  return key;
}

// The key's public key text, as the handshake sends it.
inline std::string public_key_text(krk *key) {
  krel_string_buffer text;
  if (!key->epkt(&text)) abort();
  return text.text();
}

// Adds signer's signature over subject's public signing text to subject's signatures.
inline void vouch(krk *signer, krk *subject) {
  krel_string_buffer text;
  krel_string_buffer entry;
  entry.append(signer->fprint);
  entry.append(" 0 ");
  if (!subject->public_signing_text(&text) || !signer->ss(&entry, text.text())) abort();
  extra_desc_list_find_or_append(&subject->public_signatures, entry.text());
}

// Makes verifier's public key the trust anchor, sealed under pass as it is shipped.
inline void install_verification_key(krk *verifier, const char *pass) {
  std::string anchor = public_key_text(verifier);
  std::string envelope(anchor.size() + 1 + krel_uk1_overhead, '\0');
  if (krel_uk1_seal(envelope.data(), (int)envelope.size(), pass, anchor.c_str(), (int)anchor.size() + 1) < 1) {
    abort();
  }
  krel_builtin_verification_key_set_source(envelope.data(), (int)envelope.size(), pass);
}
