#pragma once
// A stream cipher keyed by a text: the keystream is 32-byte blocks numbered from 0,
// block n being the SHA-256 of the text "H:n:" where H is the lowercase hexadecimal
// SHA-256 of the key text. Enciphering and deciphering are the same XOR, and every
// call starts at block 0. The cipher gives secrecy only together with the salted key
// texts of the ":uk1:" envelope (envelope.h); it carries no integrity of its own.
//
// Failures are reported through the report call (softfail, facility 100).

class krel_string_buffer;

// XORs src with the keystream of key_text into dest (dest may equal src). Returns
// src_size when the whole source fitted; otherwise dest holds the first dest_size
// bytes, the shortage is reported and the result is 0. A null key or source is
// reported and gives 0; a source size below 1 gives 0 without a report.
int krel_trivial_crypt_block(void *dest, int dest_size, const void *src, int src_size, const char *key_text);
// The same operation under its second name.
int krel_trivial_crypt(void *dest, int dest_size, const void *src, int src_size, const char *key_text);

// Enciphers count bytes and appends them base64 to buffer. 1 on success; 0 (with a
// report) when the cipher failed or the text did not fit the buffer.
int krel_trivial_encrypt_to_base64(krel_string_buffer *buffer, const void *bytes, int count, const char *key_text);
// As krel_trivial_encrypt_to_base64, but a count below 1 gives 0.
int krel_trivial_encrypt_bytes_to_base64(krel_string_buffer *buffer, const void *bytes, int count,
                                         const char *key_text);
// The bytes of a text without its terminator; an empty text gives 0.
int krel_trivial_encrypt_text_to_base64(krel_string_buffer *buffer, const char *text, const char *key_text);
// Decodes base64 text and deciphers it into dest. Returns the byte count, or 0 (with
// a report) when the text decodes to nothing or the bytes do not fit dest.
int krel_trivial_decrypt_from_base64(void *dest, int dest_size, const char *base64_text, const char *key_text);
