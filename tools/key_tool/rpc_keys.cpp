// The keys of the RPC handshake: the verification key pair, whose public half every
// client and server trusts, and a client and a server key that carry its public
// signature. The private ones are stored in the enveloped key-text form that the
// program opens.

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>

#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/key_directory.h"
#include "runtime/rsa_key.h"
#include "runtime/secure_random.h"
#include "runtime/sha256.h"
#include "runtime/string_buffer.h"
#include "tools/key_tool/key_tool.h"

namespace {

// Hexadecimal digits of the fingerprint: the start of the SHA-256 of the public DER.
constexpr int fingerprint_digits = 32;

// A generated key pair and the key object holding it.
struct generated_key {
  EVP_PKEY *pair;
  krk *key;
};

void release(generated_key *generated) {
  EVP_PKEY_free(generated->pair);
  delete generated->key;
  generated->pair = nullptr;
  generated->key = nullptr;
}

bool set_fingerprint(krk *key) {
  unsigned char *der = nullptr;
  int length = i2d_PublicKey(key->rsa, &der);
  if (length < 1) return false;
  krel_sha256_digest digest;
  digest.update(der, (uint32_t)length);
  digest.finish();
  OPENSSL_free(der);
  krel_string_buffer text;
  digest.append_hex_prefix(&text, fingerprint_digits);
  key->fprint = krel_strdup(text.text());
  return true;
}

bool generate(const char *name, generated_key *generated) {
  generated->pair = EVP_RSA_gen(key_tool_rsa_bits);
  generated->key = new krk(name);
  unsigned char *der = nullptr;
  int length = generated->pair ? i2d_PrivateKey(generated->pair, &der) : 0;
  bool ok = length > 0 && generated->key->importv(der, length) && set_fingerprint(generated->key);
  if (der) OPENSSL_clear_free(der, (size_t)length);
  if (!ok) key_tool_complain("cannot generate an RSA key");
  return ok;
}

// Adds the signer's public signature to subject: "fingerprint 0 signature".
bool sign_public(krk *subject, krk *signer) {
  krel_string_buffer text;
  text.init_heap(krel_key_text_capacity);
  krel_string_buffer entry;
  entry.append(signer->fprint);
  entry.append(" 0 ");
  if (!subject->public_signing_text(&text) || !signer->ss(&entry, text.text())) {
    key_tool_complain("cannot sign a key");
    return false;
  }
  extra_desc_list_find_or_append(&subject->public_signatures, entry.text());
  return true;
}

// Seals a key text with its NUL under a fresh pass string and writes both files;
// proves first that the envelope opens to a key that the verification key signed.
bool write_envelope(const std::string &directory, const char *envelope_name, const char *pass_name,
                    const krel_string_buffer &text, bool is_private, krk *verifier) {
  krel_string_buffer pass;
  pass.set_quiet(1);
  int count = text.length + 1;
  unsigned char *envelope = static_cast<unsigned char *>(malloc((size_t)count + krel_uk1_overhead));
  bool ok = envelope && krel_secure_random_alnum(&pass, key_tool_pass_length) &&
            krel_uk1_seal(envelope, count + krel_uk1_overhead, pass.text(), text.text(), count) > 0;
  krk check(nullptr);
  int size = count + krel_uk1_overhead;
  ok = ok && (is_private ? check.importv2(envelope, size, pass.text()) : check.import2(envelope, size, pass.text()));
  ok = ok && (!is_private || check.vpks(verifier));
  if (!ok) key_tool_complain("cannot seal a key");
  pass.append_char('\n');
  ok = ok && write_output_file(directory, envelope_name, envelope, (size_t)size, true) &&
       write_output_file(directory, pass_name, pass.text(), (size_t)pass.length, true);
  pass.clear_and_zero();
  free(envelope);
  return ok;
}

bool write_signed_private_key(const std::string &directory, const char *name, const char *envelope_name,
                              const char *pass_name, krk *verifier) {
  generated_key generated{nullptr, nullptr};
  krel_string_buffer text;
  text.init_heap(krel_key_text_capacity);
  text.set_quiet(1);
  bool ok = generate(name, &generated) && sign_public(generated.key, verifier) && generated.key->evkt(&text) &&
            write_envelope(directory, envelope_name, pass_name, text, true, verifier);
  text.clear_and_zero();
  release(&generated);
  return ok;
}

// The verification private key in PKCS#1 PEM, the form `openssl rsa` reads and writes.
int write_traditional_key_pem(BIO *memory, const void *object) {
  EVP_PKEY *key = static_cast<EVP_PKEY *>(const_cast<void *>(object));
  return PEM_write_bio_PrivateKey_traditional(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
}

}  // namespace

bool make_rpc_keys(const std::string &directory) {
  generated_key verifier{nullptr, nullptr};
  krel_string_buffer public_text;
  public_text.init_heap(krel_key_text_capacity);
  bool ok = generate("vellmora_verification", &verifier) && verifier.key->epkt(&public_text) &&
            write_envelope(directory, krel_key_file_verification, krel_key_file_verification_pass, public_text, false,
                           verifier.key) &&
            write_pem(directory, krel_key_file_verification_private, write_traditional_key_pem, verifier.pair, true) &&
            write_signed_private_key(directory, "vellmora_client", krel_key_file_client, krel_key_file_client_pass,
                                     verifier.key) &&
            write_signed_private_key(directory, "vellmora_server", krel_key_file_server, krel_key_file_server_pass,
                                     verifier.key);
  release(&verifier);
  return ok;
}
