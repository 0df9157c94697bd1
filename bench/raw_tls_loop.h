#pragma once
// The plain OpenSSL loop that the socket benchmarks measure themselves against: a
// loopback TCP connection with TLS on both ends, no main loop, no queues of ours.
// The client writes 31996-byte blocks (a socket buffer's capacity) as long as the
// kernel takes them and the server reads in 16 KiB pieces, in turn.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/socket_buffer.h"

inline constexpr int raw_read_chunk = 16384;

struct raw_pair {
  SSL_CTX *server_context = nullptr;
  SSL_CTX *client_context = nullptr;
  SSL *server = nullptr;
  SSL *client = nullptr;
  int server_fd = -1;
  int client_fd = -1;
  bool ready = false;
};

inline raw_pair open_raw_pair(const std::string &certificate, const std::string &key) {
  raw_pair pair;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, (sockaddr *)&address, length);
  listen(listener, 1);
  getsockname(listener, (sockaddr *)&address, &length);
  pair.client_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(pair.client_fd, (sockaddr *)&address, length);
  pair.server_fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  for (int fd : {pair.client_fd, pair.server_fd}) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  pair.server_context = SSL_CTX_new(TLS_server_method());
  pair.client_context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(pair.server_context, TLS1_2_VERSION);
  SSL_CTX_set_min_proto_version(pair.client_context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(pair.server_context, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(pair.server_context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    return pair;
  }
  pair.server = SSL_new(pair.server_context);
  pair.client = SSL_new(pair.client_context);
  SSL_set_fd(pair.server, pair.server_fd);
  SSL_set_fd(pair.client, pair.client_fd);
  fcntl(pair.client_fd, F_SETFL, O_NONBLOCK);
  fcntl(pair.server_fd, F_SETFL, O_NONBLOCK);
  int client_done = 0, server_done = 0;
  for (int round = 0; round < 100000 && !(client_done == 1 && server_done == 1); round++) {
    if (client_done != 1) client_done = SSL_connect(pair.client);
    if (server_done != 1) server_done = SSL_accept(pair.server);
  }
  pair.ready = client_done == 1 && server_done == 1;
  return pair;
}

inline void close_raw_pair(raw_pair &pair) {
  SSL_free(pair.client);
  SSL_free(pair.server);
  SSL_CTX_free(pair.client_context);
  SSL_CTX_free(pair.server_context);
  close(pair.client_fd);
  close(pair.server_fd);
}

// Writes what the kernel takes, reads what arrived, in turn: the same buffer sizes as
// the sockets (31996-byte writes, 16 KiB reads).
inline double push_through_raw(raw_pair &pair, const char *block, int64_t push_bytes) {
  char chunk[raw_read_chunk];
  int64_t sent = 0, received = 0;
  auto start = std::chrono::steady_clock::now();
  while (received < push_bytes) {
    while (sent < push_bytes) {
      int n = (int)std::min<int64_t>(push_bytes - sent, krel_socket_buffer::capacity);
      int written = SSL_write(pair.client, block, n);
      if (written <= 0) break;
      sent += written;
    }
    int got;
    while ((got = SSL_read(pair.server, chunk, sizeof chunk)) > 0) received += got;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count();
}
