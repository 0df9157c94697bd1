#pragma once
// Unpredictable bytes and texts from the system's cryptographic generator (OpenSSL's
// RAND_bytes), for everything an attacker must not guess: envelope salts, handshake
// nonces and identifiers. The texts use the same alphabets as the generator's
// string-buffer appends (random.h), drawn without bias. Safe from any thread.
//
// Each function returns 1 on success. When the generator fails it reports (softfail,
// facility 100), appends nothing (or leaves out zeroed) and returns 0; callers must
// not go on with a weaker value.

class krel_string_buffer;

// count bytes into out; a count below 1 succeeds with nothing written.
int krel_secure_random_bytes(void *out, int count);
// n characters "0"-"9", "a"-"f".
int krel_secure_random_hex(krel_string_buffer *buffer, int n);
// n characters "0"-"9", "a"-"v".
int krel_secure_random_base32(krel_string_buffer *buffer, int n);
// n characters of the base64 alphabet (no pads).
int krel_secure_random_base64(krel_string_buffer *buffer, int n);
// n characters of the generator's alphanumeric form: "0"-"9" and "a"-"z" without h,
// j and s, and never "gg".
int krel_secure_random_alnum(krel_string_buffer *buffer, int n);
