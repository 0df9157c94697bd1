#pragma once
// vellmora-keytool: makes a complete development key set from scratch.
//
//   vellmora-keytool [--force] DIRECTORY
//
// DIRECTORY is created (mode 0700) when missing; a directory that holds a set, or part
// of one, is replaced only with --force. The set is made whole or not at all: its files
// are written into a directory beside DIRECTORY, which then takes DIRECTORY's place
// (key_set_in_place.cpp); secrets get mode 0600. The set (names from
// runtime/key_directory.h):
//   verification_key.uk1   envelope of the verification key's public key text, as
//                          krk::import2 opens it (the clients' and servers' trust anchor)
//   verification_key.pass  its random 8-character pass string
//   verification_key.pem   the verification private key (PKCS#1 PEM), for signing more keys
//   client_key.uk1         the client's key blob: envelope of its private key text, with a
//                          public signature by the verification key, as krk::importv2 opens it
//   client_key.pass        its random 8-character pass string
//   server_key.uk1/.pass   the same for the local test server's key
//   ca.pem                 a TLS certificate authority (self-signed)
//   cert.pem               a TLS server certificate for "localhost" (and 127.0.0.1, ::1)
//                          signed by that authority
//   cert_key.pem           the certificate's private key (PKCS#8 PEM)
// Nothing of this is meant to be committed: each machine, and each test, makes its own.

#include <openssl/types.h>

#include <string>

// RSA modulus size of the verification, client and server keys.
constexpr int key_tool_rsa_bits = 4096;
// RSA modulus size of the TLS authority and certificate keys.
constexpr int key_tool_tls_bits = 2048;
constexpr int key_tool_pass_length = 8;

// Every file of a set, by name.
extern const char *const key_set_files[];
extern const int key_set_file_count;

// Where a set is made and where it goes.
struct key_set_target {
  std::string directory;  // DIRECTORY, a link to a directory resolved
  std::string parent;     // its parent and its own name
  std::string base;
  std::string aside;  // the directory the set is written into, until it is in place
  bool exists;        // DIRECTORY existed at the start
};
// Checks DIRECTORY (refusing one that holds a set, or part of one, unless force is set),
// removes what stopped runs left beside it and makes the directory aside. Complains on
// standard error.
bool begin_key_set(const char *directory, bool force, key_set_target *target);
// Puts the set made aside in DIRECTORY's place, with whatever else the old directory
// held; a failure leaves DIRECTORY as it was.
bool put_key_set_in_place(key_set_target *target);
// Removes the set made aside (after a failure).
void abandon_key_set(key_set_target *target);
// Tests stop the tool at a step with VELLMORA_KEYTOOL_STOP_AFTER=step ("first_file",
// "all_files", "in_place"): it is killed there, as by SIGKILL from outside.
void key_tool_test_stop(const char *step);
// Writes the file whole under directory; secret files get mode 0600, others 0644.
bool write_output_file(const std::string &directory, const char *name, const void *bytes, size_t length, bool secret);
// Writes object in PEM form (made by writer) as the file name; a secret's PEM text is
// wiped from memory afterwards.
typedef int (*pem_writer)(BIO *memory, const void *object);
bool write_pem(const std::string &directory, const char *name, pem_writer writer, const void *object, bool secret);

// The verification key pair and the client and server keys signed by it.
bool make_rpc_keys(const std::string &directory);
// The TLS authority and the "localhost" certificate.
bool make_tls_files(const std::string &directory);

// Prints the tool's complaint and OpenSSL's error queue to standard error.
void key_tool_complain(const char *what);
