#pragma once
// Key material for the key tests: key bytes in the forms the tests compare (PKCS#1
// DER, base64, hexadecimal), fresh key objects, envelopes and signature entries.

#include <openssl/evp.h>

#include <memory>
#include <string>

class krk;

// The PKCS#1 DER form of a key's private or public half.
std::string der_of(EVP_PKEY *key, bool is_private);
// The base64 text of bytes, as the runtime's encoder writes it.
std::string base64_of(const std::string &bytes);
// Lowercase hexadecimal of count bytes, two digits a byte.
std::string hex_of(const unsigned char *bytes, int count);

// A key object holding the private half of a fresh 2048-bit key pair.
std::unique_ptr<krk> fresh_key(const char *name, const char *fprint);
// The ":uk1:" envelope of data under pass ("" when sealing fails).
std::string sealed(const std::string &data, const char *pass);
// "fingerprint 0 signature": signer's signature over subject's public or private
// signing text, as it stands in a signature list.
std::string signature_entry(krk *signer, krk *subject, bool is_private);
