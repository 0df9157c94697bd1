#pragma once
// The one TLS context of the process. Every TLS connection (the game connection's
// writeable socket, the TCP client socket) makes its connection object from it
// (krel_ssl_new_connection). init_ssl builds it once during the boot, before anything
// connects; after the first connection object it is never changed or freed.
//
// TLS 1.2 at least. The client's context verifies the server: the system's trust
// store plus the CA file of the key directory in effect when init_ssl runs
// (runtime/key_directory.h). Both are loaded when the first connection object is
// made, not by init_ssl: parsing the system's store is the slowest part of the set-up
// and no connection needs it before then; a store that cannot be loaded is reported
// there, and the handshakes then fail with the TLS library's reason. A client connection object also needs the host it
// connects to (krel_ssl_prepare_client) so that the certificate is checked against
// that name; a handshake on a connection that names no peer fails. A context that
// presents a certificate of its own (a server) does not ask its clients for one. A
// peer that closes its socket without ending the TLS session ends the stream as a
// clean close does (SSL_ERROR_ZERO_RETURN).

#include <openssl/ssl.h>

#include <cstdint>

// The context, null until init_ssl has built it (and null again when that failed).
extern SSL_CTX *krel_ssl_context;
// The cipher list set on the context and on every connection object: high-strength
// suites, strongest first, none without authentication.
extern const char *krel_ssl_cipher_list;
// Set at the start of the first init_ssl call.
extern int32_t krel_ssl_initialized;
// Set once the TLS library's global start-up has run.
extern int32_t krel_ssl_started;

// Builds the context. 1 when it is ready, 0 on failure. Only the first call does
// any work; later calls give the first call's result.
int init_ssl();

// A connection object from krel_ssl_context, the trusted authorities loaded into the
// context first (once, by the first call; safe from any thread). Null when there is
// no context or the library could not make one.
SSL *krel_ssl_new_connection();

// The TLS library's global start-up on its own: 0 at once when it has already run,
// else 1 on success. init_ssl runs the same start-up itself.
int krel_ssl_network_startup();
int krel_ssl_is_started();

// Reports message (hardfail, facility ssl), then the oldest queued TLS library
// error's text.
void krel_ssl_report_error(const char *message);

// Prepares one client connection object made from krel_ssl_context for host: the
// server name sent in the handshake and the name its certificate must carry among
// its subject alternative names (the subject's common name does not count; a
// numeric address is checked as an address and sends no server name). 1 on
// success, 0 (reported) when host is null, empty or cannot be set.
// Call it after SSL_clear, before the handshake.
int krel_ssl_prepare_client(SSL *ssl, const char *host);
// Why the peer's certificate was refused (the TLS library's text, such as
// "self-signed certificate" or "hostname mismatch"), or null when it was accepted
// or not yet checked.
const char *krel_ssl_verify_failure(const SSL *ssl);

// Server side: registrations made before init_ssl. The client makes none of them,
// so its context carries no certificate and no key. A null name is ignored.
void krel_ssl_add_certificate_chain_file(const char *file_name);
void krel_ssl_add_extra_chain_file(const char *file_name);
void krel_ssl_add_certificate_file(const char *file_name);
void krel_ssl_add_private_key_file(const char *file_name);
// PEM texts kept by pointer (not copied): they must live until init_ssl has run.
void krel_ssl_set_static_certificate(const char *pem_text);
void krel_ssl_set_static_private_key(const char *pem_text);
// An extra set-up step run on the new context before anything is loaded into it.
void krel_ssl_set_context_callback(void (*callback)());
// The pass phrase callback for encrypted private key files. The library must have
// started (krel_ssl_network_startup); otherwise the program ends.
void krel_ssl_set_password_callback(pem_password_cb *callback);
