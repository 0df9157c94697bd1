#include "support/tls_test_server.h"

bool tls_test_server::start(const std::string &certificate, const std::string &key,
                            const std::vector<std::string> &extra) {
  std::vector<std::string> argv = {"openssl", "s_server", "-accept",   "127.0.0.1:0", "-naccept", "1",
                                   "-www",    "-cert",    certificate, "-key",        key};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return program.start(argv);
}
