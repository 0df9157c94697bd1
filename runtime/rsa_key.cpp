/*
 * Holds one RSA key with its name, fingerprint text and signature entries, and moves it between
 * OpenSSL and a colon-separated text form. The imports all end in load_der, which installs a key
 * only into an object that has none; the text imports first split the fields, and the envelope
 * imports first decrypt them. The exports write the same layout back. Signing and verifying work
 * on SHA-256 digests, and a key's own signatures are checked by rebuilding its signing text and
 * passing it to the signer's vss.
 */
#include "runtime/rsa_key.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>

#include "runtime/base64.h"
#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/number_parse.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/sha256.h"
#include "runtime/string_buffer.h"
#include "runtime/words.h"

namespace {

void report(const char *text, uint32_t level = krel_log_sanity) {
  notify_hook(text, level, krel_fac_rsalib);
}

// "krk::" + operation + ", " + what.
void report_op(const char *operation, const char *what, uint32_t level = krel_log_sanity) {
  krel_string_buffer text;
  text.append("krk::");
  text.append(operation);
  text.append(", ");
  text.append(what);
  report(text.text(), level);
}

// Heap buffer for a whole key text; quiet when it will hold secrets, because the
// overflow report would print its first characters.
void init_key_text_buffer(krel_string_buffer *buffer, bool secret) {
  buffer->init_heap(krel_key_text_capacity);
  buffer->set_quiet(secret ? 1 : 0);
}

// Returns 0 so that a caller can report and fail in one statement.
int refuse(const char *operation, const char *what) {
  report_op(operation, what);
  return 0;
}

// Parses one whole PKCS#1 key; trailing bytes make it no key.
EVP_PKEY *parse_der(const unsigned char *der, int length, bool is_private) {
  if (!der || length < 1) return nullptr;
  // The d2i calls advance the pointer they are given, so a copy is passed and der stays as the
  // start for the length check.
  const unsigned char *cursor = der;
  EVP_PKEY *key = is_private ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, length)
                             : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, length);
  if (key && cursor != der + length) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

bool key_is_sound(EVP_PKEY *key, bool is_private) {
  EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  if (!context) return false;
  // The private check also covers how the private and public parts fit together. Both return 1 for
  // a good key and 0 or a negative value otherwise, hence the exact comparison below.
  int result = is_private ? EVP_PKEY_check(context) : EVP_PKEY_public_check(context);
  EVP_PKEY_CTX_free(context);
  return result == 1;
}

// The key's public or private PKCS#1 DER into *der (release it with free_der); the
// length, or 0.
int key_der(EVP_PKEY *key, bool is_private, unsigned char **der) {
  *der = nullptr;
  if (!key) return 0;
  // With *der null, OpenSSL allocates the output itself, which is why it must go back through
  // OPENSSL_free and not free.
  int length = is_private ? i2d_PrivateKey(key, der) : i2d_PublicKey(key, der);
  if (length > 0) return length;
  OPENSSL_free(*der);
  *der = nullptr;
  return 0;
}

// Wipes before freeing, since the DER may be a private key. A null der is accepted, so failure
// paths can call this without a test.
void free_der(unsigned char *der, int length) {
  if (!der) return;
  OPENSSL_cleanse(der, (size_t)length);
  OPENSSL_free(der);
}

// An RSA signing or verifying context: PKCS#1 v1.5 padding over a SHA-256 digest.
EVP_PKEY_CTX *signature_context(EVP_PKEY *key, bool signing) {
  EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  if (!context) return nullptr;
  // Signer and verifier must agree on padding and digest, so both get them from the one condition
  // below; a change to either makes existing signatures fail.
  int ready = signing ? EVP_PKEY_sign_init(context) : EVP_PKEY_verify_init(context);
  if (ready == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1) {
    return context;
  }
  EVP_PKEY_CTX_free(context);
  return nullptr;
}

// Reads the field at *cursor (up to ":" or the end) into field, cut at its capacity.
// True when a ":" ended it; the cursor then stands after it.
bool next_field(const char **cursor, krel_string_buffer *field) {
  field->length = 0;
  field->data[0] = 0;
  const char *p = *cursor;
  const char *end = strchr(p, ':');
  size_t size = end ? (size_t)(end - p) : strlen(p);
  // A field longer than the buffer is cut, yet the cursor still moves past all of it. From
  // "0:abc:" the first call stores "0" and leaves the cursor at "abc:".
  int stored = size < (size_t)field->capacity ? (int)size : field->capacity;
  memcpy(field->data, p, (size_t)stored);
  field->length = stored;
  field->data[stored] = 0;
  *cursor = end ? end + 1 : p + size;
  return end != nullptr;
}

// Copies the entry, because the field buffer it comes from is overwritten by the next field.
extra_desc *new_signature_entry(const char *entry) {
  extra_desc *record = new_extra_desc();
  record->keyword = krel_strdup(entry);
  return record;
}

// How a run of signature entries ended.
enum class entries_end { empty_field, text_end, over_limit };

// Signature entries up to the first empty field or the end of the text, appended to
// entries. count counts the entries of the whole text; the one that would pass
// krel_key_signature_limit ends the reading.
entries_end read_signature_entries(const char **cursor, krel_string_buffer *field, extra_desc_appender *entries,
                                   int *count) {
  while (**cursor) {
    bool colon = next_field(cursor, field);
    if (field->length == 0) return colon ? entries_end::empty_field : entries_end::text_end;
    // Counted before it is stored, so exactly krel_key_signature_limit entries pass and the next
    // one stops the reading without being added.
    if (++*count > krel_key_signature_limit) return entries_end::over_limit;
    entries->append(new_signature_entry(field->text()));
    if (!colon) return entries_end::text_end;
  }
  return entries_end::text_end;
}

void report_over_limit(const char *operation) {
  krel_string_buffer what;
  what.append("more than ");
  what.append_int(krel_key_signature_limit);
  what.append(" signature entries?");
  report_op(operation, what.text());
}

// Each entry with a text, followed by ":".
void append_signature_entries(krel_string_buffer *buffer, const extra_desc *list) {
  for (; list; list = list->next) {
    // Entries without a text are skipped: writing one would leave an empty field, which the reader
    // takes for the end of the list.
    if (!list->keyword) continue;
    buffer->append(list->keyword);
    buffer->append_char(':');
  }
}

// The third word of a signature entry (the base64 signature) into signature.
void copy_word(const char *word, krel_string_buffer *signature) {
  // Stops at the first blank, tab, newline or end, so anything after the signature in the entry is
  // ignored.
  for (; *word && *word != ' ' && *word != '\t' && *word != '\n'; word++) signature->append_char(*word);
}

}  // namespace

krk::krk(const char *name)
    : name(krel_strdup(name)),
      fprint(nullptr),
      private_signatures(nullptr),
      public_signatures(nullptr),
      rsa(nullptr),
      has_private(0),
      has_public(0) {}

krk::~krk() {
  krel_free_and_clear(&name);
  krel_free_and_clear(&fprint);
  EVP_PKEY_free(rsa);
  rsa = nullptr;
  free_extra_list(&private_signatures);
  free_extra_list(&public_signatures);
}

// Parses and checks the key before touching the object, so a failed load leaves the object as it
// was. A loaded key is never replaced; drop_key has to come first.
int krk::load_der(const unsigned char *der, int length, bool is_private) {
  const char *operation = is_private ? "importv" : "import";
  if (rsa) {
    report_op(operation, "no rk");
    return 0;
  }
  EVP_PKEY *key = parse_der(der, length, is_private);
  if (!key) {
    // OpenSSL queues errors per thread; left there, they could be taken for the failure of a
    // later, unrelated call.
    ERR_clear_error();
    report_op(operation, "fail");
    return 0;
  }
  if (!key_is_sound(key, is_private)) {
    ERR_clear_error();
    EVP_PKEY_free(key);
    report_op(operation, "sanity check failed?");
    return 0;
  }
  // From here the object owns the key, and drop_key or the destructor frees it.
  rsa = key;
  // An RSA private key contains the public half, so both imports set this.
  has_public = 1;
  if (is_private) has_private = 1;
  return 1;
}

int krk::import(const unsigned char *der, int length) {
  return load_der(der, length, false);
}

int krk::importv(const unsigned char *der, int length) {
  return load_der(der, length, true);
}

// Owns the two scratch buffers that parse_key_text fills. Keeping them here means that its many
// early returns all pass through the wiping below.
int krk::read_key_text(const char *text, bool is_private) {
  if (!text) {
    report_op(is_private ? "ivkt" : "ipkt", "null string 0?", is_private ? krel_log_sanity : krel_log_perr);
    return 0;
  }
  krel_string_buffer field;
  init_key_text_buffer(&field, is_private);
  unsigned char der[krel_key_der_capacity];
  int result = parse_key_text(text, is_private, &field, der);
  OPENSSL_cleanse(der, sizeof der);
  field.clear_and_zero();
  return result;
}

// Reads "0:name:fprint:base64", optionally followed by ":" and signature entries. In
// "0:n:f:AAAA:k1 0 s1::k2 0 s2:" the entry for k1 is public, and the empty field switches to the
// private entry for k2.
int krk::parse_key_text(const char *text, bool is_private, krel_string_buffer *field, unsigned char *der) {
  const char *operation = is_private ? "ivkt" : "ipkt";
  const char *cursor = text;
  bool colon = next_field(&cursor, field);
  int32_t version = 0;
  if (!parse_int_arg(field->text(), &version)) return refuse(operation, "no version?");
  if (version != 0) return refuse(operation, "bad version?");
  // Without a colon the text ended at the version and there is no name to read.
  if (!colon) return refuse(operation, "null string 1?");
  if (!next_field(&cursor, field)) return refuse(operation, "null string 2?");
  krel_replace_string(&name, field->text());
  if (!next_field(&cursor, field)) return refuse(operation, "null string 3?");
  krel_replace_string(&fprint, field->text());
  // The key data may be the last field, so a missing colon is no error here; it only means that no
  // signature entries follow.
  colon = next_field(&cursor, field);
  int der_length = krel_base64_decode(der, krel_key_der_capacity, field->text());
  if (der_length < 1) return refuse(operation, "bad b4 tag?");
  if (!load_der(der, der_length, is_private)) return refuse(operation, "bad b4 data?");
  // The key is already installed at this point, so too many signatures must take it out again, or
  // a failed import would leave a usable key behind.
  if (colon && !read_signature_lists(&cursor, field, is_private)) {
    drop_key();
    report_over_limit(operation);
    return 0;
  }
  return 1;
}

// Collects both lists locally and hands them to the object only when the limit holds, so a refused
// text adds no entries.
bool krk::read_signature_lists(const char **cursor, krel_string_buffer *field, bool is_private) {
  extra_desc *public_entries = nullptr;
  extra_desc *private_entries = nullptr;
  extra_desc_appender public_tail(&public_entries);
  extra_desc_appender private_tail(&private_entries);
  int count = 0;
  entries_end end = read_signature_entries(cursor, field, &public_tail, &count);
  // count carries over, so the limit covers public and private entries together. For a public
  // import, whatever follows the empty field is ignored.
  if (end == entries_end::empty_field && is_private) end = read_signature_entries(cursor, field, &private_tail, &count);
  if (end == entries_end::over_limit) {
    free_extra_list(&public_entries);
    free_extra_list(&private_entries);
    return false;
  }
  extra_desc_appender(&public_signatures).append(public_entries);
  extra_desc_appender(&private_signatures).append(private_entries);
  return true;
}

// Puts the object back to keyless, so load_der will accept a key again; name, fprint and the
// signature lists stay.
void krk::drop_key() {
  EVP_PKEY_free(rsa);
  rsa = nullptr;
  has_private = 0;
  has_public = 0;
}

int krk::ipkt(const char *text) {
  return read_key_text(text, false);
}

int krk::ivkt(const char *text) {
  return read_key_text(text, true);
}

int krk::import_envelope(const void *envelope, int length, const char *pass_phrase, bool is_private) {
  const char *operation = is_private ? "importv2" : "import2";
  // load_der would refuse too, but only after the envelope had been opened and the name replaced.
  if (rsa) return refuse(operation, "no rk");
  unsigned char *opened = static_cast<unsigned char *>(malloc(krel_key_text_capacity));
  if (!opened) return refuse(operation, "ki failed");
  int result = 0;
  // count is the number of bytes opened. The test for below 1 must come first, because the next
  // condition looks at byte count - 1.
  int count = krel_uk1_open(envelope, length, pass_phrase, opened, krel_key_text_capacity);
  if (count < 1) {
    report_op(operation, "ki failed");
  } else if (opened[count - 1] != 0 || !read_key_text(reinterpret_cast<const char *>(opened), is_private)) {
    // The key text must end inside the envelope; reading on would leave the array.
    report_op(operation, "ip failed");
  } else {
    result = 1;
  }
  // Wipes the full capacity and not just count bytes, on failure as well, as the buffer may hold a
  // private key text.
  OPENSSL_cleanse(opened, krel_key_text_capacity);
  free(opened);
  return result;
}

int krk::import2(const void *envelope, int length, const char *pass_phrase) {
  return import_envelope(envelope, length, pass_phrase, false);
}

int krk::importv2(const void *envelope, int length, const char *pass_phrase) {
  return import_envelope(envelope, length, pass_phrase, true);
}

// Writes the layout that parse_key_text reads. Without a key, key_der gives length 0 and nothing
// is appended.
int krk::append_key_text(krel_string_buffer *buffer, bool is_private) {
  unsigned char *der = nullptr;
  int length = key_der(rsa, is_private, &der);
  if (!length || !buffer) {
    // Also reached with a valid DER but a null buffer, so the DER has to be released here.
    free_der(der, length);
    report(is_private ? "krk::evkt, byte convert failed." : "krk::epkt, byte convert failed.");
    return 0;
  }
  buffer->append("0:");
  buffer->append(name ? name : "(null)");
  buffer->append_char(':');
  buffer->append(fprint ? fprint : "(null)");
  buffer->append_char(':');
  buffer->append_base64(der, length);
  buffer->append_char(':');
  free_der(der, length);
  append_signature_entries(buffer, public_signatures);
  if (is_private && private_signatures) {
    // This second colon makes the empty field that ends the public list. With no public entries
    // the text reads "0:n:f:AAAA::k2 0 s2:", and the reader still finds k2 in the private list.
    buffer->append_char(':');
    append_signature_entries(buffer, private_signatures);
  }
  // A full buffer counts as failure because the text may have been cut.
  return buffer->is_full() ? 0 : 1;
}

int krk::epkt(krel_string_buffer *buffer) {
  return append_key_text(buffer, false);
}

int krk::evkt(krel_string_buffer *buffer) {
  return append_key_text(buffer, true);
}

// Builds the bytes a signature covers: name, fprint and base64 key, each ended by a newline.
// Signature entries are left out, so adding one does not disturb the others, but any change to
// this layout invalidates existing signatures.
int krk::append_signing_text(krel_string_buffer *buffer, bool is_private) {
  unsigned char *der = nullptr;
  int length = key_der(rsa, is_private, &der);
  if (!length || !buffer) {
    free_der(der, length);
    report(is_private ? "krk::vxks, byte convert failed." : "krk::vpks, byte convert failed.");
    return 0;
  }
  buffer->append(name ? name : "(null)");
  buffer->append_char('\n');
  buffer->append(fprint ? fprint : "(null)");
  buffer->append_char('\n');
  buffer->append_base64(der, length);
  buffer->append_char('\n');
  free_der(der, length);
  return buffer->is_full() ? 0 : 1;
}

int krk::public_signing_text(krel_string_buffer *buffer) {
  return append_signing_text(buffer, false);
}

int krk::private_signing_text(krel_string_buffer *buffer) {
  return append_signing_text(buffer, true);
}

int krk::ss(krel_string_buffer *buffer, const char *text) {
  if (!has_private || !rsa) return refuse("ss", "pk was null?");
  if (!text) return refuse("ss", "value was null?");
  krel_sha256_digest digest;
  digest.hash_text(text);
  // The largest signature the key can make, its modulus size: 256 bytes for a 2048-bit key, or 344
  // base64 characters. EVP_PKEY_sign takes size as the room available and sets it to the length
  // written.
  size_t size = (size_t)EVP_PKEY_get_size(rsa);
  unsigned char *signature = static_cast<unsigned char *>(malloc(size));
  EVP_PKEY_CTX *context = signature_context(rsa, true);
  int result = 0;
  // The order matters: a failed allocation or context ends the condition before EVP_PKEY_sign
  // could use it.
  if (!signature || !context || EVP_PKEY_sign(context, signature, &size, digest.bytes, krel_sha256_size) != 1) {
    ERR_clear_error();
    report("krk::ss, internal failure");
  } else if (!buffer || !buffer->append_base64(signature, (int)size)) {
    report("krk::ss, out of space?");
  } else {
    result = 1;
  }
  EVP_PKEY_CTX_free(context);
  free(signature);
  return result;
}

int krk::vss(const char *text, const char *signature) {
  if (!has_public || !rsa) return refuse("vss", "pk was null?");
  if (!text) return refuse("vss", "value was null?");
  if (!signature) return refuse("vss", "vss was null?");
  krel_sha256_digest digest;
  digest.hash_text(text);
  int size = EVP_PKEY_get_size(rsa);
  unsigned char *bytes = static_cast<unsigned char *>(malloc((size_t)size));
  // A signature that yields no bytes leaves length at 0 or below; then no context is made and the
  // result is 0.
  int length = bytes ? krel_base64_decode(bytes, size, signature) : 0;
  EVP_PKEY_CTX *context = length > 0 ? signature_context(rsa, false) : nullptr;
  // EVP_PKEY_verify gives 0 for a mismatch and may give a negative value for an error, so only 1
  // counts as valid. A mismatch returns 0 without a report.
  int result = context && EVP_PKEY_verify(context, bytes, (size_t)length, digest.bytes, krel_sha256_size) == 1;
  if (!result) ERR_clear_error();
  EVP_PKEY_CTX_free(context);
  free(bytes);
  return result;
}

// Looks for the entry that starts with the signer's fprint, in the form "fprint version
// signature", and verifies this key's signing text with the signer's public key.
int krk::check_signature(krk *signer, bool is_private) {
  if (!signer) return 0;
  const char *operation = is_private ? "vxks" : "vpks";
  const extra_desc *entry = is_private ? private_signatures : public_signatures;
  while (entry && !(entry->keyword && word_equal(entry->keyword, signer->fprint))) entry = entry->next;
  // No entry by this signer is an ordinary answer and stays unreported. Only the first match is
  // judged; later entries with the same fprint are not tried.
  if (!entry) return 0;
  const char *version_word = next_arg(entry->keyword);
  int32_t version = -1;
  if (!parse_int_arg(version_word, &version) || version < 0) return refuse(operation, "no version?");
  if (version != 0) return refuse(operation, "bad version?");
  krel_string_buffer text;
  init_key_text_buffer(&text, is_private);
  int result = 0;
  if (append_signing_text(&text, is_private)) {
    const char *signature_word = next_arg(version_word);
    if (!signature_word) {
      report_op(operation, "null string?");
    } else {
      krel_string_buffer signature;
      copy_word(signature_word, &signature);
      result = signer->vss(text.text(), signature.text());
    }
  }
  // For a private check the text holds the private key in base64, so it is wiped whether or not
  // the signature was valid.
  text.clear_and_zero();
  return result;
}

int krk::vpks(krk *signer) {
  return check_signature(signer, false);
}

int krk::vxks(krk *signer) {
  return check_signature(signer, true);
}
