// The TLS half of a development set: a certificate authority and a server certificate
// for "localhost" signed by it, so that the client's certificate and host-name checks
// run against the local test server as they do against the real one.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "runtime/key_directory.h"
#include "runtime/secure_random.h"
#include "tools/key_tool/key_tool.h"

namespace {

// make_certificate turns these into seconds: 825 days become 71,280,000 and 3650 days 315,360,000,
// which still fits a 32-bit long. The authority has to outlive the server certificate for the
// chain to stay valid.
constexpr long authority_days = 3650;
constexpr long certificate_days = 825;
constexpr const char *organisation = "Vellmora development";

// An extension as its OpenSSL type number and a value in configuration syntax, where a leading
// "critical," sets the critical flag.
struct extension {
  int nid;
  const char *value;
};

// The server certificate's authority key identifier is taken from the subject key identifier here,
// so removing that entry makes the server certificate fail.
const extension authority_extensions[] = {
    {NID_basic_constraints, "critical,CA:TRUE"},
    {NID_key_usage, "critical,keyCertSign,cRLSign"},
    {NID_subject_key_identifier, "hash"},
};

// Host checks compare against the alternative names, so the server can be reached as localhost or
// by either loopback address. "keyid:always" makes the extension fail, rather than be left out,
// when the issuer has no key identifier.
const extension server_extensions[] = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
    {NID_ext_key_usage, "serverAuth"},
    {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
    {NID_subject_key_identifier, "hash"},
    {NID_authority_key_identifier, "keyid:always"},
};

// What one certificate is: its key, its name, who signs it and how.
struct certificate_request {
  EVP_PKEY *key;
  const char *common_name;
  X509 *issuer;  // null: self-signed
  EVP_PKEY *issuer_key;
  long days;
  const extension *extensions;
  int extension_count;
};

bool set_random_serial(X509 *certificate) {
  unsigned char bytes[16];
  if (!krel_secure_random_bytes(bytes, sizeof bytes)) return false;
  bytes[0] &= 0x7f;  // a positive serial
  BIGNUM *serial = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // BN_to_ASN1_INTEGER fills the serial the certificate already owns, so only the BIGNUM is freed
  // here; BN_free accepts null.
  bool ok = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
  BN_free(serial);
  return ok;
}

// The subject name is edited in place inside the certificate. X509_set_issuer_name copies its
// argument, so for a self-signed certificate both entries must be in before the last call.
bool set_names(X509 *certificate, const certificate_request &request) {
  X509_NAME *name = X509_get_subject_name(certificate);
  const unsigned char *o = reinterpret_cast<const unsigned char *>(organisation);
  const unsigned char *cn = reinterpret_cast<const unsigned char *>(request.common_name);
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, o, -1, -1, 0) &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) &&
         X509_set_issuer_name(certificate, request.issuer ? X509_get_subject_name(request.issuer) : name);
}

bool add_extensions(X509 *certificate, const certificate_request &request) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, request.issuer ? request.issuer : certificate, certificate, nullptr, nullptr, 0);
  for (int i = 0; i < request.extension_count; i++) {
    X509_EXTENSION *made =
        X509V3_EXT_conf_nid(nullptr, &context, request.extensions[i].nid, request.extensions[i].value);
    bool added = made && X509_add_ext(certificate, made, -1);
    // X509_add_ext stores a copy, so the extension is freed on success and failure alike.
    X509_EXTENSION_free(made);
    if (!added) return false;
  }
  return true;
}

X509 *make_certificate(const certificate_request &request) {
  X509 *certificate = X509_new();
  // The chain stops at the first failure and its order matters: the public key precedes the
  // extensions because "hash" is computed from it, and signing comes last because the signature
  // covers all the rest. Validity starts an hour back, so a client whose clock runs slightly
  // behind still accepts the certificate.
  bool ok = certificate && X509_set_version(certificate, X509_VERSION_3) && set_random_serial(certificate) &&
            X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(certificate), request.days * 24 * 3600) &&
            X509_set_pubkey(certificate, request.key) && set_names(certificate, request) &&
            add_extensions(certificate, request) && X509_sign(certificate, request.issuer_key, EVP_sha256()) > 0;
  if (ok) return certificate;
  X509_free(certificate);
  return nullptr;
}

int write_certificate_pem(BIO *memory, const void *object) {
  return PEM_write_bio_X509(memory, static_cast<X509 *>(const_cast<void *>(object)));
}

// No cipher and no passphrase are passed, so the key is written as unencrypted PEM.
int write_private_key_pem(BIO *memory, const void *object) {
  EVP_PKEY *key = static_cast<EVP_PKEY *>(const_cast<void *>(object));
  return PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
}

}  // namespace

bool make_tls_files(const std::string &directory) {
  EVP_PKEY *authority_key = EVP_RSA_gen(key_tool_tls_bits);
  EVP_PKEY *server_key = EVP_RSA_gen(key_tool_tls_bits);
  X509 *authority = nullptr;
  X509 *server = nullptr;
  if (authority_key && server_key) {
    authority = make_certificate({authority_key, "Vellmora development CA", nullptr, authority_key, authority_days,
                                  authority_extensions, (int)std::size(authority_extensions)});
  }
  if (authority) {
    server = make_certificate({server_key, "localhost", authority, authority_key, certificate_days, server_extensions,
                               (int)std::size(server_extensions)});
  }
  // Writing stops at the first failure, and nothing here removes files already written. Only the
  // private key passes true as the last argument.
  bool ok = server && write_pem(directory, krel_key_file_tls_ca, write_certificate_pem, authority, false) &&
            write_pem(directory, krel_key_file_tls_certificate, write_certificate_pem, server, false) &&
            write_pem(directory, krel_key_file_tls_certificate_key, write_private_key_pem, server_key, true);
  // A failed key, authority or signature leaves server null and is reported here; a failed write
  // only makes the result false.
  if (!server) key_tool_complain("cannot make the TLS certificates");
  X509_free(server);
  X509_free(authority);
  EVP_PKEY_free(server_key);
  EVP_PKEY_free(authority_key);
  return ok;
}
