#include "net/ssl_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/extra_desc.h"
#include "runtime/key_directory.h"
#include "runtime/logfile.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

SSL_CTX *krel_ssl_context = nullptr;
const char *krel_ssl_cipher_list = "HIGH:@STRENGTH:!aNULL";
int32_t krel_ssl_initialized = 0;
int32_t krel_ssl_started = 0;

namespace {

// The first init_ssl call's outcome, which every later call repeats: a boot that
// retried after a failure must not be told that the context is ready.
int32_t init_result = 0;

extra_desc *certificate_chain_files = nullptr;
extra_desc *extra_chain_files = nullptr;
extra_desc *certificate_files = nullptr;
extra_desc *private_key_files = nullptr;
const char *static_certificate = nullptr;
const char *static_private_key = nullptr;
void (*context_callback)() = nullptr;
pem_password_cb *password_callback = nullptr;

constexpr int message_capacity = 1024;
constexpr int library_error_capacity = 256;

// The oldest queued TLS library error as text. The rest of the queue is dropped:
// left behind, it would make a later SSL_get_error on this thread report a failure
// that did not happen.
void take_library_error(char *text, size_t capacity) {
  ERR_error_string_n(ERR_get_error(), text, capacity);
  ERR_clear_error();
}

void report_with_library_error(const char *message, uint32_t level) {
  char library_error[library_error_capacity];
  notify_hook(message, level, krel_fac_ssl);
  take_library_error(library_error, sizeof library_error);
  notify_hook(library_error, level, krel_fac_ssl);
}

int fail_init(const char *message) {
  krel_ssl_report_error(message);
  return 0;
}

int fail_init_for_file(const char *format, const char *file_name) {
  char message[message_capacity];
  snprintf(message, sizeof message, format, file_name);
  return fail_init(message);
}

void krel_ssl_add_file(extra_desc **list, const char *file_name) {
  if (!file_name) return;
  extra_desc *record = new_extra_desc();
  record->keyword = krel_strdup(file_name);
  append_to_list(list, record);
}

void start_library() {
  if (krel_ssl_started) return;
  uint64_t options = OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS;
  if (OPENSSL_init_ssl(options, nullptr) == 1) krel_ssl_started = 1;
}

// The key directory's authority file as it stood when init_ssl ran ("" when its path
// did not fit), and the one-time load of the trusted authorities into the context.
std::string authority_file;
std::once_flag authorities_loaded;

void note_authority_file() {
  krel_string_buffer path;
  if (!krel_key_directory_path(&path, krel_key_file_tls_ca)) {
    notify_hook("Warning in init_ssl(), the key directory's path is too long for its certificate authority file.",
                krel_log_ferr, krel_fac_ssl);
    authority_file.clear();
    return;
  }
  authority_file = path.text();
}

// The game server's certificate must chain to the system's trusted authorities or
// to the key directory's own. A missing or unreadable authority file of ours only
// narrows the trust to the system's, so it is reported and the connection goes on.
// The system's store is a file of well over a hundred certificates, parsed in tens of
// milliseconds: it waits for the first connection object rather than holding up the
// boot, whose first connection comes after the main frame is on the screen.
void load_trusted_authorities(SSL_CTX *context) {
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    report_with_library_error("Warning in init_ssl(), unable to load the system's trusted certificate authorities.",
                              krel_log_perr);
  }
  if (authority_file.empty() || SSL_CTX_load_verify_file(context, authority_file.c_str()) == 1) return;
  char message[message_capacity];
  snprintf(message, sizeof message,
           "Warning in init_ssl(), unable to load the certificate authority file '%s'; only the system's trusted "
           "authorities apply.",
           authority_file.c_str());
  report_with_library_error(message, krel_log_ferr);
}

// A context that presents a certificate of its own serves; one that does not is the
// client's, and a client checks whom it talks to.
bool serves() {
  return certificate_files || static_certificate;
}

// Whether the check names an address. Asking queues a "passed a null parameter"
// error when it names none; that must not stand in the error queue ahead of the
// handshake's real reason, so the queue is put back as it was.
bool names_an_address(X509_VERIFY_PARAM *param) {
  ERR_set_mark();
  char *address = X509_VERIFY_PARAM_get1_ip_asc(param);
  ERR_pop_to_mark();
  bool named = address != nullptr;
  OPENSSL_free(address);
  return named;
}

// A client connection must name the peer it expects (krel_ssl_prepare_client): a
// connection made without a name would accept any certificate a trusted authority
// signed, so its handshake fails instead.
int require_named_peer(int preverify_ok, X509_STORE_CTX *store) {
  if (!preverify_ok || X509_STORE_CTX_get_error_depth(store) != 0) return preverify_ok;
  X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(store);
  if (X509_VERIFY_PARAM_get0_host(param, 0) || names_an_address(param)) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

int configure_context(SSL_CTX *context) {
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    return fail_init("Error in init_ssl(), unable to set the minimum protocol version?");
  }
  if (SSL_CTX_set_cipher_list(context, krel_ssl_cipher_list) != 1) {
    return fail_init("Error in init_ssl(), unable to set cipher suite?");
  }
  // A peer that closes without close_notify ends the stream as a plain close would;
  // truncated messages are caught by their own lengths.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (context_callback) context_callback();
  SSL_CTX_set_dh_auto(context, 1);
  note_authority_file();
  if (!serves()) SSL_CTX_set_verify(context, SSL_VERIFY_PEER, require_named_peer);
  if (password_callback) SSL_CTX_set_default_passwd_cb(context, password_callback);
  return 1;
}

int use_private_key_file(SSL_CTX *context, const char *file_name) {
  return SSL_CTX_use_PrivateKey_file(context, file_name, SSL_FILETYPE_PEM);
}

// The registered files in the order they load: both chain lists hold trusted
// certificates for verification, then the certificates and keys the context presents.
struct file_list_load {
  extra_desc *const *list;
  int (*load)(SSL_CTX *context, const char *file_name);
  const char *failure_format;
};

const file_list_load file_list_loads[] = {
    {&certificate_chain_files, SSL_CTX_load_verify_file,
     "Error in init_ssl(), unable to load server certificate chain from file '%s'."},
    {&extra_chain_files, SSL_CTX_load_verify_file,
     "Error in init_ssl(), unable to load server extra certificate chain from file '%s'."},
    {&certificate_files, SSL_CTX_use_certificate_chain_file,
     "Error in init_ssl(), unable to load server certificate from file '%s'."},
    {&private_key_files, use_private_key_file,
     "Error in init_ssl(), unable to load server private key from file '%s'."},
};

int load_server_files(SSL_CTX *context) {
  for (const file_list_load &step : file_list_loads) {
    for (const extra_desc *file = *step.list; file; file = file->next) {
      if (step.load(context, file->keyword) != 1) return fail_init_for_file(step.failure_format, file->keyword);
    }
  }
  return 1;
}

int load_static_certificate(SSL_CTX *context) {
  BIO *memory = BIO_new_mem_buf(static_certificate, -1);
  X509 *certificate = memory ? PEM_read_bio_X509(memory, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(memory);
  if (!certificate) return fail_init("Unable to read static certificate.");
  int used = SSL_CTX_use_certificate(context, certificate);
  X509_free(certificate);
  return used == 1 ? 1 : fail_init("Unable to load static certificate.");
}

int load_static_private_key(SSL_CTX *context) {
  BIO *memory = BIO_new_mem_buf(static_private_key, -1);
  EVP_PKEY *key = memory ? PEM_read_bio_PrivateKey(memory, nullptr, SSL_CTX_get_default_passwd_cb(context),
                                                   SSL_CTX_get_default_passwd_cb_userdata(context))
                         : nullptr;
  BIO_free(memory);
  if (!key) return fail_init("Unable to read static private key.");
  int used = SSL_CTX_use_PrivateKey(context, key);
  EVP_PKEY_free(key);
  return used == 1 ? 1 : fail_init("Unable to load static private key.");
}

int build_context() {
  start_library();
  if (!krel_ssl_started) return fail_init("Error in init_ssl(), unable to start the TLS library?");
  signal(SIGPIPE, SIG_IGN);
  const SSL_METHOD *method = TLS_method();
  if (!method) return fail_init("Error in init_ssl(), unable to allocate method?");
  krel_ssl_context = SSL_CTX_new(method);
  if (!krel_ssl_context) return fail_init("Error in init_ssl(), unable to allocate context?");
  if (!configure_context(krel_ssl_context) || !load_server_files(krel_ssl_context)) return 0;
  if (static_certificate && !load_static_certificate(krel_ssl_context)) return 0;
  if (static_private_key && !load_static_private_key(krel_ssl_context)) return 0;
  return 1;
}

bool is_numeric_address(const char *host) {
  unsigned char address[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

int fail_prepare(const char *format, const char *host) {
  char message[message_capacity];
  snprintf(message, sizeof message, format, host);
  report_with_library_error(message, krel_log_softfail);
  return 0;
}

}  // namespace

int init_ssl() {
  if (krel_ssl_initialized) return init_result;
  krel_ssl_initialized = 1;
  init_result = build_context();
  // A half-built context could connect without the checks that follow the failing
  // step, so nothing may use it.
  if (!init_result) {
    SSL_CTX_free(krel_ssl_context);
    krel_ssl_context = nullptr;
  }
  return init_result;
}

SSL *krel_ssl_new_connection() {
  if (!krel_ssl_context) return nullptr;
  std::call_once(authorities_loaded, [] { load_trusted_authorities(krel_ssl_context); });
  return SSL_new(krel_ssl_context);
}

int krel_ssl_network_startup() {
  if (krel_ssl_started) return 0;
  start_library();
  return krel_ssl_started;
}

int krel_ssl_is_started() {
  return krel_ssl_started;
}

void krel_ssl_report_error(const char *message) {
  report_with_library_error(message, krel_log_hardfail);
}

int krel_ssl_prepare_client(SSL *ssl, const char *host) {
  if (!ssl || !host || !*host) {
    notify_hook("Error in krel_ssl_prepare_client(), no connection or no host name.", krel_log_sanity, krel_fac_ssl);
    return 0;
  }
  SSL_set_verify(ssl, SSL_VERIFY_PEER, require_named_peer);
  // A server name in the handshake is a DNS name; an address is checked against the
  // certificate's address entries instead.
  if (is_numeric_address(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) != 1) {
      return fail_prepare("Error in krel_ssl_prepare_client(), unable to set the address '%s' to check.", host);
    }
    return 1;
  }
  if (SSL_set_tlsext_host_name(ssl, host) != 1) {
    return fail_prepare("Error in krel_ssl_prepare_client(), unable to set the server name '%s'.", host);
  }
  // The host name must stand in the certificate's subject alternative names: a
  // certificate without them is not matched by its subject's common name.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  if (SSL_set1_host(ssl, host) != 1) {
    return fail_prepare("Error in krel_ssl_prepare_client(), unable to set the host name '%s' to check.", host);
  }
  return 1;
}

const char *krel_ssl_verify_failure(const SSL *ssl) {
  if (!ssl) return nullptr;
  long result = SSL_get_verify_result(ssl);
  return result == X509_V_OK ? nullptr : X509_verify_cert_error_string(result);
}

void krel_ssl_add_certificate_chain_file(const char *file_name) {
  krel_ssl_add_file(&certificate_chain_files, file_name);
}

void krel_ssl_add_extra_chain_file(const char *file_name) {
  krel_ssl_add_file(&extra_chain_files, file_name);
}

void krel_ssl_add_certificate_file(const char *file_name) {
  krel_ssl_add_file(&certificate_files, file_name);
}

void krel_ssl_add_private_key_file(const char *file_name) {
  krel_ssl_add_file(&private_key_files, file_name);
}

void krel_ssl_set_static_certificate(const char *pem_text) {
  static_certificate = pem_text;
}

void krel_ssl_set_static_private_key(const char *pem_text) {
  static_private_key = pem_text;
}

void krel_ssl_set_context_callback(void (*callback)()) {
  context_callback = callback;
}

// The context may not exist yet (registrations come before init_ssl), so the callback
// is also kept for init_ssl to install before it loads any key.
void krel_ssl_set_password_callback(pem_password_cb *callback) {
  if (!krel_ssl_started) {
    notify_hook("Core SSL error, base startup not yet complete.()", krel_log_sanity, krel_fac_ssl);
    krel_fatal_exit(0);
  }
  password_callback = callback;
  if (krel_ssl_context) SSL_CTX_set_default_passwd_cb(krel_ssl_context, callback);
}
