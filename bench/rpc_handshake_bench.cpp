// What a connection pays to become usable, beside what TLS already costs it: the RPC
// negotiation line alone, and the negotiation with the four-frame signature handshake
// between a client and a server channel wired together in memory (keys at the key
// tool's size), against a bare TLS handshake of OpenSSL over loopback TCP with a
// certificate key at the key tool's TLS size. Each side of the RPC handshake makes one
// RSA signature and checks two (the verification key's over the peer key, the peer's
// over its nonce), so two 4096-bit signatures bound it from below. Then the whole road
// of an RPC connection on loopback: our client-role and server-role RPC sockets, both
// driven by the main-loop iteration of this one thread, through TCP connect, TLS
// handshake (the same certificate size and host name check), negotiation and the
// signature handshake, until both connected callbacks have reported.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "krel_rpc/rpc_channel_authenticated.h"
#include "krel_rpc/rpc_socket.h"
#include "net/listening_socket.h"
#include "net/main_loop.h"
#include "net/ssl_context.h"
#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/key_directory.h"
#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "tools/key_tool/key_tool.h"

namespace {

krk *make_key(const char *name, int bits) {
  EVP_PKEY *pair = EVP_RSA_gen(bits);
  unsigned char *der = nullptr;
  int length = i2d_PrivateKey(pair, &der);
  krk *key = new krk(name);
  if (length < 1 || !key->importv(der, length)) abort();
  key->fprint = krel_strdup(name);
  OPENSSL_clear_free(der, (size_t)length);
  EVP_PKEY_free(pair);
  return key;
}

void vouch(krk *signer, krk *subject) {
  krel_string_buffer text;
  krel_string_buffer entry;
  entry.append(signer->fprint);
  entry.append(" 0 ");
  if (!subject->public_signing_text(&text) || !signer->ss(&entry, text.text())) abort();
  extra_desc_list_find_or_append(&subject->public_signatures, entry.text());
}

// A verification key installed as the trust anchor, and a client and a server key
// that it signed, as the key tool makes them.
struct rpc_keys {
  rpc_keys() {
    krk *verifier = make_key("bench_verification", key_tool_rsa_bits);
    client = make_key("bench_client", key_tool_rsa_bits);
    server = make_key("bench_server", key_tool_rsa_bits);
    vouch(verifier, client);
    vouch(verifier, server);
    krel_string_buffer anchor;
    verifier->epkt(&anchor);
    std::string envelope((size_t)anchor.length + 1 + krel_uk1_overhead, '\0');
    krel_uk1_seal(envelope.data(), (int)envelope.size(), "bench", anchor.text(), anchor.length + 1);
    krel_builtin_verification_key_set_source(envelope.data(), (int)envelope.size(), "bench");
    if (!krel_builtin_check_public_signature(server)) abort();
    delete verifier;
  }
  krk *client;
  krk *server;
};

rpc_keys &keys() {
  static rpc_keys *made = new rpc_keys();
  return *made;
}

template <class A, class B>
void exchange(A &a, B &b) {
  char bytes[31996];
  for (int round = 0; round < 20; round++) {
    int32_t one = a.tx_get_bytes(bytes, sizeof bytes);
    if (one > 0) b.rx_store_bytes(bytes, one);
    int32_t two = b.tx_get_bytes(bytes, sizeof bytes);
    if (two > 0) a.rx_store_bytes(bytes, two);
    if (one <= 0 && two <= 0) return;
  }
}

void rpc_negotiation_in_memory(benchmark::State &state) {
  for (auto _ : state) {
    krel_rpc_channel_base client(krel_rpc_role_client);
    krel_rpc_channel_base server(krel_rpc_role_server);
    exchange(client, server);
    if (client.state != krel_rpc_base_data) state.SkipWithError("not negotiated");
  }
}
BENCHMARK(rpc_negotiation_in_memory);

void rpc_handshake_in_memory(benchmark::State &state) {
  rpc_keys &set = keys();
  for (auto _ : state) {
    krel_rpc_channel_authenticated client(set.client, krel_rpc_role_client);
    krel_rpc_channel_authenticated server(set.server, krel_rpc_role_server);
    exchange(client, server);
    if (client.state != krel_rpc_auth_authenticated || server.state != krel_rpc_auth_authenticated) {
      state.SkipWithError("not authenticated");
    }
  }
  state.SetLabel("RSA 4096, negotiation + 4 frames");
}
BENCHMARK(rpc_handshake_in_memory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The part of the handshake that each side spends loading the peer's key text: the
// key object checks every public key it loads, which at 4096 bits outweighs signing.
void peer_key_text_load(benchmark::State &state) {
  krel_string_buffer text;
  keys().server->epkt(&text);
  for (auto _ : state) {
    krk peer(nullptr);
    if (!peer.ipkt(text.text())) state.SkipWithError("key text refused");
  }
  state.SetLabel("RSA 4096 public key text with one signature");
}
BENCHMARK(peer_key_text_load)->Unit(benchmark::kMillisecond);

void own_key_signs_a_nonce(benchmark::State &state) {
  for (auto _ : state) {
    krel_string_buffer signature;
    if (!keys().client->ss(&signature, "0123456789abcdef")) state.SkipWithError("cannot sign");
  }
}
BENCHMARK(own_key_signs_a_nonce)->Unit(benchmark::kMillisecond);

// The bare TLS baseline: a server thread accepting on 127.0.0.1, a self-signed
// certificate for "localhost", default protocol (TLS 1.3) and groups.
struct tls_server {
  tls_server() {
    EVP_PKEY *key = EVP_RSA_gen(key_tool_tls_bits);
    X509 *certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    // Our sockets check the host name against the subject alternative names only.
    X509V3_CTX extension_context;
    X509V3_set_ctx_nodb(&extension_context);
    X509V3_set_ctx(&extension_context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *names =
        X509V3_EXT_conf_nid(nullptr, &extension_context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(certificate, names, -1);
    X509_EXTENSION_free(names);
    X509_sign(certificate, key, EVP_sha256());
    certificate_pem = pem_of(certificate, nullptr);
    key_pem = pem_of(nullptr, key);
    server_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(server_context, certificate);
    SSL_CTX_use_PrivateKey(server_context, key);
    client_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(client_context, TLS1_2_VERSION);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(client_context), certificate);
    SSL_CTX_set_verify(client_context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(client_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_session_cache_mode(server_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(server_context, SSL_OP_NO_TICKET);
    X509_free(certificate);
    EVP_PKEY_free(key);

    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(listener, 16) != 0) abort();
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    port = ntohs(address.sin_port);
    worker = std::thread([this] { serve(); });
  }

  void serve() {
    for (;;) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0 || stopping) {
        if (fd >= 0) close(fd);
        return;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL *ssl = SSL_new(server_context);
      SSL_set_fd(ssl, fd);
      // One byte after the handshake, so that the client's measured time covers the
      // whole exchange in both directions.
      if (SSL_accept(ssl) == 1) SSL_write(ssl, "!", 1);
      SSL_free(ssl);
      close(fd);
    }
  }

  // One client connection: TCP connect, TLS handshake with certificate and host name
  // check, first byte read.
  bool connect_once() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    SSL *ssl = SSL_new(client_context);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "localhost");
    char byte;
    ok = ok && SSL_connect(ssl) == 1 && SSL_read(ssl, &byte, 1) == 1;
    SSL_free(ssl);
    close(fd);
    return ok;
  }

  static std::string pem_of(X509 *certificate, EVP_PKEY *key) {
    BIO *memory = BIO_new(BIO_s_mem());
    if (certificate) PEM_write_bio_X509(memory, certificate);
    if (key) PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long length = BIO_get_mem_data(memory, &data);
    std::string text(data, (size_t)length);
    BIO_free(memory);
    return text;
  }

  std::string certificate_pem;
  std::string key_pem;
  SSL_CTX *server_context;
  SSL_CTX *client_context;
  int listener;
  uint16_t port;
  std::atomic<bool> stopping{false};
  std::thread worker;
};

tls_server &tls() {
  static tls_server *made = new tls_server();
  return *made;
}

void tls_handshake_loopback(benchmark::State &state) {
  tls_server &server = tls();
  for (auto _ : state) {
    if (!server.connect_once()) state.SkipWithError("TLS handshake failed");
  }
  state.SetLabel("RSA 2048 certificate, TCP connect + handshake + 1 byte");
}
BENCHMARK(tls_handshake_loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's TLS context for our sockets: it presents the baseline's certificate
// and trusts it through a key directory holding it as the authority.
struct rpc_socket_world {
  rpc_socket_world() {
    tls_server &server = tls();
    char directory[] = "/tmp/rpc_socket_bench_XXXXXX";
    if (!mkdtemp(directory)) abort();
    std::string authority = std::string(directory) + "/" + krel_key_file_tls_ca;
    FILE *file = fopen(authority.c_str(), "w");
    if (!file || fputs(server.certificate_pem.c_str(), file) < 0 || fclose(file) != 0) abort();
    setenv(krel_key_directory_variable, directory, 1);
    krel_ssl_set_static_certificate(server.certificate_pem.c_str());
    krel_ssl_set_static_private_key(server.key_pem.c_str());
    if (!init_ssl()) abort();
    unlink(authority.c_str());
    rmdir(directory);
    listener = new krel_listening_socket(accept_one, this);
    if (!listener->open("127.0.0.1", 0)) abort();
  }

  static void connected(krel_server_rpc_socket *socket, const char *, const char *failure) {
    (void)socket;
    if (failure) current->failed = true;
    current->reported++;
  }
  static krel_server_socket_writeable *accept_one(void *user) {
    rpc_socket_world *world = static_cast<rpc_socket_world *>(user);
    world->served = new krel_server_rpc_socket(0, keys().server, krel_rpc_role_server, connected);
    return world->served;
  }

  static rpc_socket_world *current;
  krel_listening_socket *listener;
  krel_server_rpc_socket *served = nullptr;
  int reported = 0;
  bool failed = false;
};
rpc_socket_world *rpc_socket_world::current = nullptr;

rpc_socket_world &world() {
  static rpc_socket_world *made = [] {
    rpc_socket_world *w = new rpc_socket_world();
    rpc_socket_world::current = w;
    return w;
  }();
  return *made;
}

void rpc_socket_handshake_loopback(benchmark::State &state) {
  keys();
  rpc_socket_world &w = world();
  for (auto _ : state) {
    w.reported = 0;
    w.failed = false;
    w.served = nullptr;
    krel_server_rpc_socket *client =
        new krel_server_rpc_socket(0, keys().client, krel_rpc_role_client, rpc_socket_world::connected);
    client->set_verify_host("localhost");
    client->start_connection("127.0.0.1", w.listener->bound_port());
    while (w.reported < 2 && !w.failed) krel_main_loop_iteration();
    if (w.failed) state.SkipWithError("connection failed");
    state.PauseTiming();
    client->transport_failed("done");
    if (w.served) w.served->transport_failed("done");
    krel_main_loop_iteration();
    state.ResumeTiming();
  }
  state.SetLabel("one thread, both ends: TCP + TLS (RSA 2048) + negotiation + 4 frames (RSA 4096)");
}
BENCHMARK(rpc_socket_handshake_loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // The channels report nothing on the good path; keep the output clean all the same.
  krel_set_notify_hook([](const char *, uint32_t, int32_t) { return 0; });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
