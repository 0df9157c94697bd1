#pragma once
// Key bytes in the forms the key tests compare: PKCS#1 DER and base64.

#include <openssl/evp.h>

#include <string>

// The PKCS#1 DER form of a key's private or public half.
std::string der_of(EVP_PKEY *key, bool is_private);
// The base64 text of bytes, as the runtime's encoder writes it.
std::string base64_of(const std::string &bytes);
