#pragma once
// `openssl s_server` as the TLS peer of a test: it listens on 127.0.0.1 on a port the
// system picks, answers one connection (in its -www mode: a handshake, then an HTTP
// reply to a GET) and is stopped when the scope ends.

#include <string>
#include <vector>

#include "support/peer_program.h"
#include "support/run_program.h"

class tls_test_server {
 public:
  tls_test_server() = default;
  tls_test_server(const tls_test_server &) = delete;
  tls_test_server &operator=(const tls_test_server &) = delete;

  // Starts the server with the certificate and key files and the extra arguments, and
  // waits (at most 10 seconds) until it listens. false when it did not come up;
  // output() then says why.
  bool start(const std::string &certificate, const std::string &key, const std::vector<std::string> &extra = {});
  int port() const { return program.port(); }
  // What the server wrote so far (standard output and error).
  const std::string &output() const { return program.output(); }
  // The server's process (a test may stop and continue it).
  pid_t process_id() const { return program.process_id(); }
  // Ends the server and collects the rest of its output.
  void stop() { program.stop(); }

 private:
  // s_server names its socket in a line "ACCEPT 127.0.0.1:PORT" once it listens.
  peer_program program{"ACCEPT 127.0.0.1:", std::chrono::seconds(10)};
};

// A certificate for "localhost" that signs itself (an EC key: made in a moment), valid
// for days, written with its key to the two files. subject_alt_names (an -addext value
// such as "DNS:localhost") is where clients look for the host; "" leaves the name only
// in the subject's common name.
program_result make_self_signed(const std::string &certificate, const std::string &key,
                                const std::string &subject_alt_names, int days = 2);
