#pragma once
// The ":uk1:" envelope: bytes sealed under a pass phrase with a random salt and an
// integrity digest. Key objects keep their private key texts, and the program its
// client key and verification key, in this form.
//
// Layout for N data bytes, N + 32 bytes in all:
//   0 to 15       salt, 16 bytes from the cryptographic generator, in clear
//   16 to 31      first 16 bytes of the SHA-256 of the data, enciphered
//   32 to N + 31  the data, enciphered
// Bytes 16 onwards are one run of the keystream cipher (keystream_cipher.h) keyed by
// the pass phrase, ":uk1:" and the salt's 32 lowercase hexadecimal digits (a null
// pass phrase counts as "(null)"). Base64 forms encode the whole envelope.
//
// Opening checks the digest in constant time. A wrong pass phrase, a damaged or cut
// envelope and a too-small output all give 0 alike, without a report; the caller
// words the failure. An envelope of 0 data bytes opens to 0 and cannot be told from
// a failure. Pass phrases and opened bytes that pass through the call's own buffers
// are wiped before they are released.
//
// The string-buffer forms are members of krel_string_buffer (string_buffer.h):
//   void append_uk1_sealed(const char *pass_phrase, const void *data, int count);
//       appends the base64 envelope of count bytes (nothing when sealing fails)
//   void append_uk1_sealed_text(const char *pass_phrase, const char *text);
//       the same for a text including its terminating NUL
//   int append_uk1_opened(const char *pass_phrase, const char *base64_text);
//       opens a base64 envelope and appends the data bytes as characters while the
//       buffer has room; 1 when the digest matched, else 0 (nothing appended). A
//       buffer that receives opened secrets should be quiet (set_quiet) and wiped
//       (clear_and_zero) after use.

#include "runtime/keystream_cipher.h"

constexpr int krel_uk1_overhead = 32;

// Writes the envelope of count data bytes to out and returns count + 32; 0 without
// writing when out_size is below count + 32, count is negative, or no salt can be
// drawn.
int krel_uk1_seal(void *out, int out_size, const char *pass_phrase, const void *data, int count);
// Opens an envelope of blob_size bytes: copies the N = blob_size - 32 data bytes to
// out and returns N, or returns 0 and leaves out untouched (blob shorter than 32
// bytes, out_size below N, digest mismatch).
int krel_uk1_open(const void *blob, int blob_size, const char *pass_phrase, void *out, int out_size);
// The same for an envelope given in base64; a text that does not decode to exactly
// its counted length (krel_base64_decoded_length) is refused.
int krel_uk1_open_base64(const char *base64_text, const char *pass_phrase, void *out, int out_size);
