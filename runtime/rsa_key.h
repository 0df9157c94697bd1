#pragma once
// RSA key objects: a key with a name, a fingerprint and the signatures that other keys
// made over it. The authentication handshake proves both ends of a connection with
// them: a peer's key counts only when the verification key signed it, and the peer
// then signs a fresh nonce with it.
//
// Signatures are RSASSA-PKCS1-v1_5 with SHA-256 over the program's own digest of the
// text (sha256.h); the bytes equal those of `openssl dgst -sha256 -sign` with the same
// key. Keys travel as PKCS#1 DER inside base64 texts:
//   public key text   "0:" name ":" fprint ":" key ":" signature entry ":" ... ":"
//   private key text  "0:" name ":" fprint ":" key ":" public entries ":" ":" private
//                     entries ":"   (without private entries evkt leaves the empty
//                     field out; ivkt reads either form)
// A missing name or fingerprint is written "(null)". A signature entry holds three
// words: the signer's fingerprint, the version 0 and the base64 signature over this
// key's signing text ("name\nfprint\nkey\n", the key in public or private form).
//
// Every failure is reported (facility 900, sanity unless said otherwise) and answered
// with 0 or null. Buffers and arrays that held private key material or pass phrases
// are wiped before they are released. An object is used by one thread at a time.

#include <openssl/types.h>

#include <cstdint>

class krel_string_buffer;
struct extra_desc;

// Capacity of the buffers that hold whole key texts and opened envelopes.
constexpr int krel_key_text_capacity = 262144;
// Largest DER key the key texts and files carry.
constexpr int krel_key_der_capacity = 10240;
// Most signature entries one key text or key file may carry, over both lists. A key
// carries one signature for each key that vouches for it: a handful in practice. A
// text or file with more is refused, since a small text could otherwise make the
// reader build a record for every two of its bytes.
constexpr int krel_key_signature_limit = 256;

class krk {
 public:
  // Copies name (null allowed); no fingerprint, no key, empty lists.
  explicit krk(const char *name);
  ~krk();
  krk(const krk &) = delete;
  krk &operator=(const krk &) = delete;

  // Loading refuses when the object already holds a key. The DER forms must be one
  // whole PKCS#1 key that passes the key check.
  int import(const unsigned char *der, int length);
  int importv(const unsigned char *der, int length);
  // Key texts: name, fingerprint, key and signature lists. A text with more than
  // krel_key_signature_limit signature entries is refused ("more than 256 signature
  // entries?") and leaves no key.
  int ipkt(const char *text);
  int ivkt(const char *text);
  // A ":uk1:" envelope whose data is a key text with its terminating NUL.
  int import2(const void *envelope, int length, const char *pass_phrase);
  int importv2(const void *envelope, int length, const char *pass_phrase);
  // Key files ("Krel Private Key File" / "Krel Public Key File"): a new object, or
  // null when the file gives no key.
  static krk *ipkftf(const char *path, const char *pass_phrase);
  static krk *ippftf(const char *path);

  // Append the public and the private key text (the forms ipkt and ivkt read); 0 when
  // the key cannot be serialised or the text did not fit the buffer. A buffer given
  // the private one holds key material: make it quiet and wipe it after use.
  int epkt(krel_string_buffer *buffer);
  int evkt(krel_string_buffer *buffer);
  // Append the texts that public and private signatures cover. A buffer given the
  // private one holds key material: make it quiet and wipe it after use.
  int public_signing_text(krel_string_buffer *buffer);
  int private_signing_text(krel_string_buffer *buffer);

  // Appends the base64 signature of text (needs the private key).
  int ss(krel_string_buffer *buffer, const char *text);
  // 1 when signature (base64) is a valid signature of text by this key. A bad
  // signature is no report.
  int vss(const char *text, const char *signature);
  // 1 when this key carries a valid public (vpks) or private (vxks) signature by
  // signer; only the first entry with the signer's fingerprint is tried.
  int vpks(krk *signer);
  int vxks(krk *signer);

  char *name;
  char *fprint;  // one word, matched against the first word of signature entries
  extra_desc *private_signatures;
  extra_desc *public_signatures;
  EVP_PKEY *rsa;
  int32_t has_private;
  int32_t has_public;

 private:
  int load_der(const unsigned char *der, int length, bool is_private);
  int read_key_text(const char *text, bool is_private);
  int parse_key_text(const char *text, bool is_private, krel_string_buffer *field, unsigned char *der);
  // The signature entries after the key field, appended in text order; false, with
  // both lists unchanged, when the text carries more than krel_key_signature_limit.
  bool read_signature_lists(const char **cursor, krel_string_buffer *field, bool is_private);
  void drop_key();
  int import_envelope(const void *envelope, int length, const char *pass_phrase, bool is_private);
  int append_key_text(krel_string_buffer *buffer, bool is_private);
  int append_signing_text(krel_string_buffer *buffer, bool is_private);
  int check_signature(krk *signer, bool is_private);
};
