/*
 * Turns keys and data into the byte and text forms that tests compare or feed back in. fresh_key
 * passes a generated pair through der_of to import it into a krk, and signature_entry has one such
 * object sign the text of another. Encoding and sealing failures come back as empty strings.
 */
#include "support/key_material.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include "runtime/envelope.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"

std::string der_of(EVP_PKEY *key, bool is_private) {
  // With a null pointer the i2d call allocates the buffer itself, which is why it is released with
  // OPENSSL_free after the copy.
  unsigned char *der = nullptr;
  int length = is_private ? i2d_PrivateKey(key, &der) : i2d_PublicKey(key, &der);
  std::string bytes(reinterpret_cast<char *>(der), length > 0 ? (size_t)length : 0);
  OPENSSL_free(der);
  return bytes;
}

std::string base64_of(const std::string &bytes) {
  krel_string_buffer text;
  text.append_base64(bytes.data(), (int)bytes.size());
  return text.text();
}

std::string hex_of(const unsigned char *bytes, int count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < count; i++) {
    // High half first: the byte 0x3c gives "3" and then "c".
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::unique_ptr<krk> fresh_key(const char *name, const char *fprint) {
  EVP_PKEY *pair = EVP_RSA_gen(2048);
  std::string der = der_of(pair, true);
  EVP_PKEY_free(pair);
  auto key = std::make_unique<krk>(name);
  key->importv(reinterpret_cast<const unsigned char *>(der.data()), (int)der.size());
  key->fprint = strdup(fprint);
  return key;
}

std::string sealed(const std::string &data, const char *pass) {
  // Sized for the largest result, the data plus the fixed overhead, then cut to the length the
  // call returns; zero or less leaves "".
  std::string envelope(data.size() + krel_uk1_overhead, '\0');
  int n = krel_uk1_seal(envelope.data(), (int)envelope.size(), pass, data.data(), (int)data.size());
  envelope.resize(n > 0 ? (size_t)n : 0);
  return envelope;
}

std::string signature_entry(krk *signer, krk *subject, bool is_private) {
  krel_string_buffer text;
  text.set_quiet(1);
  if (is_private) {
    subject->private_signing_text(&text);
  } else {
    subject->public_signing_text(&text);
  }
  krel_string_buffer entry;
  // The prefix goes in before signing because ss adds to the same buffer: a fingerprint "ab" gives
  // "ab 0 " followed by the signature.
  entry.append(signer->fprint);
  entry.append(" 0 ");
  signer->ss(&entry, text.text());
  return entry.text();
}
