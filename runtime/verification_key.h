#pragma once
// The verification key: the trust anchor against which the keys of peers are tested.
// A peer's key counts only when it carries a public signature by this key. It is
// built on first use from the key directory's verification_key.uk1 and
// verification_key.pass (key_directory.h), or from the envelope that
// krel_builtin_verification_key_set_source installed, and kept for the life of the
// process once it loaded.

class krk;

// The key, or null when it cannot be built (a later call tries again).
krk *krel_builtin_verification_key();
// Destroys the key, if built, so that the next request builds it again. Nobody may
// still use the pointer that krel_builtin_verification_key returned.
void krel_builtin_verification_key_free();
// Replaces the source of the key with an envelope of length bytes and its pass phrase
// (both copied); a null envelope restores the key directory. Any built key is freed
// first. Lets tests and tools choose the trust anchor.
void krel_builtin_verification_key_set_source(const void *envelope, int length, const char *pass_phrase);

// 1 when key and the verification key both exist and key carries a valid public
// (private) signature by it.
int krel_builtin_check_public_signature(krk *key);
int krel_builtin_check_private_signature(krk *key);
// Reads a private key file (krk::ipkftf) and accepts it only when the verification
// key signed its private form; null otherwise (reported at level ferr).
krk *krel_load_verified_private_key(const char *path, const char *pass_phrase);
