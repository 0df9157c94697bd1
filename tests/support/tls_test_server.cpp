/*
 * Builds openssl command lines: one for a server that stays running as the peer program, one for a
 * certificate command that runs to its end.
 */
#include "support/tls_test_server.h"

bool tls_test_server::start(const std::string &certificate, const std::string &key,
                            const std::vector<std::string> &extra) {
  // Port 0 lets the system choose a free port, so tests running side by side do not collide. With
  // -naccept 1 the server exits after one connection, so a second one needs another start().
  std::vector<std::string> argv = {"openssl", "s_server", "-accept",   "127.0.0.1:0", "-naccept", "1",
                                   "-www",    "-cert",    certificate, "-key",        key};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return program.start(argv);
}

program_result make_self_signed(const std::string &certificate, const std::string &key,
                                const std::string &subject_alt_names, int days) {
  // -nodes leaves the key file unencrypted, so the server can load it without asking for a
  // passphrase.
  std::vector<std::string> argv = {"openssl",
                                   "req",
                                   "-x509",
                                   "-newkey",
                                   "ec",
                                   "-pkeyopt",
                                   "ec_paramgen_curve:P-256",
                                   "-nodes",
                                   "-keyout",
                                   key,
                                   "-out",
                                   certificate,
                                   "-subj",
                                   "/CN=localhost",
                                   "-days",
                                   std::to_string(days)};
  // "DNS:localhost" becomes the two arguments -addext and subjectAltName=DNS:localhost.
  if (!subject_alt_names.empty()) argv.insert(argv.end(), {"-addext", "subjectAltName=" + subject_alt_names});
  return run_program(argv);
}
