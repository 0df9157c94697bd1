#include "support/key_material.h"

#include <openssl/x509.h>

#include "runtime/string_buffer.h"

std::string der_of(EVP_PKEY *key, bool is_private) {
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
