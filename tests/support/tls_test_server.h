#pragma once
// `openssl s_server` as the TLS peer of a test: it listens on 127.0.0.1 on a port the
// system picks, answers one connection (in its -www mode: a handshake, then an HTTP
// reply to a GET) and is stopped when the scope ends.

#include <sys/types.h>

#include <string>
#include <vector>

class tls_test_server {
 public:
  tls_test_server() = default;
  ~tls_test_server();
  tls_test_server(const tls_test_server &) = delete;
  tls_test_server &operator=(const tls_test_server &) = delete;

  // Starts the server with the certificate and key files and the extra arguments, and
  // waits (at most 10 seconds) until it listens. false when it did not come up;
  // output() then says why.
  bool start(const std::string &certificate, const std::string &key, const std::vector<std::string> &extra = {});
  int port() const { return listening_port; }
  // What the server wrote so far (standard output and error).
  const std::string &output() const { return written; }
  // Ends the server and collects the rest of its output.
  void stop();

 private:
  bool read_until_listening();

  pid_t pid = -1;
  int output_fd = -1;
  int listening_port = 0;
  std::string written;
};
