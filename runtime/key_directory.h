#pragma once
// The key directory: where the program finds its key material. No key or pass phrase
// is built into the program; the key tool (tools/key_tool) makes a development set,
// and a deployment puts its own set in place. The directory is a setting with the
// default "keys" (relative to the working directory, which is the configuration
// directory once the program has booted); the environment variable VELLMORA_KEY_DIR
// overrides it.
//
// A set holds, by these names:
//   verification_key.uk1   ":uk1:" envelope of the verification key's public key text
//                          (with its NUL), as krk::import2 opens it; the trust anchor
//   verification_key.pass  its pass string (first line)
//   client_key.uk1         the client's key blob: envelope of its private key text, as
//                          krk::importv2 opens it
//   client_key.pass        its pass string
//   server_key.uk1/.pass   the same for a (test) server's key
//   ca.pem                 the TLS certificate authority that the game server's
//                          certificate must chain to (beside the system's trust)
//   cert.pem, cert_key.pem a TLS server certificate for "localhost" and its key
//   verification_key.pem   the verification private key (only where keys are signed)
//
// Missing or bad files give a failure with a clear reason, never a crash.

class krel_string_buffer;
class krk;

inline constexpr char krel_key_directory_default[] = "keys";
inline constexpr char krel_key_directory_variable[] = "VELLMORA_KEY_DIR";

inline constexpr char krel_key_file_verification[] = "verification_key.uk1";
inline constexpr char krel_key_file_verification_pass[] = "verification_key.pass";
inline constexpr char krel_key_file_verification_private[] = "verification_key.pem";
inline constexpr char krel_key_file_client[] = "client_key.uk1";
inline constexpr char krel_key_file_client_pass[] = "client_key.pass";
inline constexpr char krel_key_file_server[] = "server_key.uk1";
inline constexpr char krel_key_file_server_pass[] = "server_key.pass";
inline constexpr char krel_key_file_tls_ca[] = "ca.pem";
inline constexpr char krel_key_file_tls_certificate[] = "cert.pem";
inline constexpr char krel_key_file_tls_certificate_key[] = "cert_key.pem";

// Longest pass string read from a pass file.
constexpr int krel_key_pass_capacity = 1024;

// The setting (a copy is kept; null or empty restores the default). Safe from any
// thread.
void krel_key_directory_set(const char *path);
// Appends the directory in effect: VELLMORA_KEY_DIR when set and not empty, else the
// setting.
void krel_key_directory(krel_string_buffer *out);
// Appends the directory, "/" and file_name; 0 when the path did not fit.
int krel_key_directory_path(krel_string_buffer *out, const char *file_name);

// Reading. On failure each appends the reason to reason (when given) and reports it
// (ferr, facility 900).
//
// The whole file into out; the byte count, or 0 when the file cannot be read, is
// empty, or holds more than capacity bytes.
int krel_key_file_read(const char *file_name, void *out, int capacity, krel_string_buffer *reason);
// The first line of a pass file (no line end) into pass, which should be quiet; 0
// when the file cannot be read or the line is empty or longer than
// krel_key_pass_capacity.
int krel_key_file_read_pass(const char *file_name, krel_string_buffer *pass, krel_string_buffer *reason);
// Opens envelope_file with the pass string of pass_file into a new key object
// (krk::importv2 for a private key, krk::import2 otherwise); null on failure.
krk *krel_key_directory_load(const char *envelope_file, const char *pass_file, int is_private,
                             krel_string_buffer *reason);
// The client's own key (client_key.uk1 with client_key.pass).
krk *krel_client_key_load(krel_string_buffer *reason);
