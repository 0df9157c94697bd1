// The one TLS context. The client checks the game server's certificate (our own
// authority or the system's, and the host name it connects to), refuses protocol
// versions below TLS 1.2, and a failed set-up stays failed. openssl s_server and
// s_client are the peers.
//
// The context is built once per process, so every case builds it in a child process
// of its own; the child writes what it saw as "name=value" lines to a file.

#include "net/ssl_context.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/report.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/shared_key_set.h"
#include "support/tls_test_server.h"

namespace {

// ---- what a child saw

FILE *child_file = nullptr;

void record(const std::string &name, const std::string &value) {
  fprintf(child_file, "%s=%s\n", name.c_str(), value.c_str());
  fflush(child_file);
}

int record_report(const char *text, uint32_t level, int32_t facility) {
  record("report", std::to_string(level) + " " + std::to_string(facility) + " " + (text ? text : "(null)"));
  return 0;
}

struct child_view {
  int exit_status = -1;
  std::map<std::string, std::string> values;
  std::vector<std::string> reports;  // "level facility text"

  std::string operator[](const std::string &name) const {
    auto found = values.find(name);
    return found == values.end() ? "(missing)" : found->second;
  }
  bool reported(const std::string &part) const {
    for (const std::string &report : reports) {
      if (report.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Everything the child recorded, for failure messages.
  std::string all_reports() const {
    std::string text = "exit status " + std::to_string(exit_status) + "\n";
    for (const auto &[name, value] : values) text += name + "=" + value + "\n";
    for (const std::string &report : reports) text += "report " + report + "\n";
    return text;
  }
};

// Runs body in a child with the key directory key_directory; its reports and
// records come back in the view.
child_view run_case(const scratch_directory &dir, const std::string &key_directory, const std::function<void()> &body) {
  std::string path = dir.file("child_view");
  remove(path.c_str());
  child_outcome outcome = run_in_child([&] {
    child_file = fopen(path.c_str(), "w");
    if (!child_file) _exit(90);
    setenv("VELLMORA_KEY_DIR", key_directory.c_str(), 1);
    krel_set_notify_hook(record_report);
    body();
    fclose(child_file);
  });
  child_view view;
  view.exit_status = outcome.exit_status;
  std::string text = dir.read_file("child_view");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    size_t equals = line.find('=');
    std::string name = line.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (name == "report") {
      view.reports.push_back(value);
    } else {
      view.values[name] = value;
    }
  }
  return view;
}

void record_init() {
  int first = init_ssl();
  int second = init_ssl();
  record("init", std::to_string(first) + std::to_string(second));
  record("context", krel_ssl_context ? "set" : "null");
}

// ---- the client side of a connection

int connect_to_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// s_server -www answers a GET with a status line; reading it shows that the
// connection carries data both ways.
std::string exchange_request(SSL *ssl) {
  const char request[] = "GET / HTTP/1.0\r\n\r\n";
  if (SSL_write(ssl, request, sizeof request - 1) != (int)sizeof request - 1) return "(write failed)";
  std::string reply;
  char chunk[512];
  int n;
  while (reply.find("\r\n") == std::string::npos && (n = SSL_read(ssl, chunk, sizeof chunk)) > 0) {
    reply.append(chunk, (size_t)n);
  }
  return reply.substr(0, reply.find("\r\n"));
}

// The steps of the game connection's socket: a connection object from the context,
// the cipher list, the host to check, the descriptor, the handshake.
void record_connection(int port, const char *host) {
  record_init();
  if (!krel_ssl_context) return;
  int fd = connect_to_port(port);
  record("tcp", fd >= 0 ? "1" : "0");
  if (fd < 0) return;
  SSL *ssl = krel_ssl_new_connection();
  SSL_set_cipher_list(ssl, krel_ssl_cipher_list);
  record("prepared", host ? std::to_string(krel_ssl_prepare_client(ssl, host)) : "skipped");
  SSL_set_fd(ssl, fd);
  int done = SSL_connect(ssl);
  record("handshake", done == 1 ? "1" : "0");
  const char *refused = krel_ssl_verify_failure(ssl);
  record("verify", refused ? refused : "ok");
  if (done == 1) {
    record("version", SSL_get_version(ssl));
    record("reply", exchange_request(ssl));
  } else {
    // The oldest queued error is the one a caller reports as the reason.
    unsigned long first = ERR_peek_error();
    char error[256];
    ERR_error_string_n(first, error, sizeof error);
    record("error", error);
    record("first_error", std::to_string(ERR_GET_LIB(first)) + " " + std::to_string(ERR_GET_REASON(first)));
  }
  SSL_free(ssl);
  close(fd);
}

// ---- key material

// The tests' shared key set as "set" in dir: making a set takes seconds.
bool link_shared_key_set(const scratch_directory &dir) {
  const std::string set = shared_key_set();
  EXPECT_FALSE(set.empty()) << "the key tool made no set";
  return !set.empty() && symlink(set.c_str(), dir.file("set").c_str()) == 0;
}

const char bad_pem[] = "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";

// A certificate for "localhost" that signs itself (an EC key: made in a moment). It
// names the host in its subject alternative names unless common_name_only is set,
// when the name stands only in the subject's common name.
bool make_self_signed(const scratch_directory &dir, const std::string &certificate, const std::string &key,
                      bool common_name_only = false) {
  program_result made =
      ::make_self_signed(dir.file(certificate), dir.file(key), common_name_only ? "" : "DNS:localhost");
  EXPECT_EQ(made.status, 0) << made.output;
  return made.status == 0;
}

struct client_case {
  const char *name;
  const char *server;         // which running server: "set", "self-signed", "by-name", "cn-only"
  const char *key_directory;  // under the scratch directory
  const char *host;
  const char *handshake;
  const char *verify;
};

// "by-name" presents a certificate that no one trusts unless the client names
// "localhost" in its handshake; then it switches to the key set's certificate.
// "name-required" ends the handshake when the client names any other server.
// "cn-only" presents a trusted certificate that names "localhost" only in its common
// name, which is no longer where a host name is looked for.
const client_case client_cases[] = {
    {"our authority, host name", "set", "set", "localhost", "1", "ok"},
    {"numeric address: checked as an address, not sent as a name", "name-required", "set", "127.0.0.1", "1", "ok"},
    {"server name sent in the handshake", "by-name", "set", "localhost", "1", "ok"},
    {"wrong host name", "set", "set", "example.invalid", "0", "hostname mismatch"},
    {"self-signed certificate", "self-signed", "set", "localhost", "0", "self-signed certificate"},
    {"no authority file", "set", "empty", "localhost", "0", "unable to get local issuer certificate"},
    {"unreadable authority file", "set", "bad", "localhost", "0", "unable to get local issuer certificate"},
    {"connection that names no peer", "set", "set", nullptr, "0", "hostname mismatch"},
    {"host name only in the common name", "cn-only", "cn-only", "localhost", "0", "hostname mismatch"},
};

TEST(ssl_context, the_client_checks_the_certificate_and_host_of_its_server) {
  scratch_directory dir;
  ASSERT_TRUE(link_shared_key_set(dir));
  ASSERT_TRUE(make_self_signed(dir, "self.pem", "self_key.pem"));
  ASSERT_TRUE(make_self_signed(dir, "cn_only.pem", "cn_only_key.pem", true));
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("bad").c_str(), 0700), 0);
  dir.write_file("bad/ca.pem", bad_pem);
  ASSERT_EQ(mkdir(dir.file("cn-only").c_str(), 0700), 0);
  dir.write_file("cn-only/ca.pem", dir.read_file("cn_only.pem"));

  // s_server may end after a refused handshake, so each case starts its own.
  std::string set_certificate = dir.file("set/cert.pem");
  std::string set_key = dir.file("set/cert_key.pem");
  std::string self_certificate = dir.file("self.pem");
  std::string self_key = dir.file("self_key.pem");
  const std::map<std::string, std::vector<std::string>> server_arguments = {
      {"set", {set_certificate, set_key}},
      {"self-signed", {self_certificate, self_key}},
      {"by-name",
       {self_certificate, self_key, "-cert2", set_certificate, "-key2", set_key, "-servername", "localhost"}},
      {"name-required",
       {set_certificate, set_key, "-cert2", set_certificate, "-key2", set_key, "-servername", "localhost",
        "-servername_fatal"}},
      {"cn-only", {dir.file("cn_only.pem"), dir.file("cn_only_key.pem")}},
  };

  for (const client_case &c : client_cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> &arguments = server_arguments.at(c.server);
    tls_test_server server;
    ASSERT_TRUE(server.start(arguments[0], arguments[1], {arguments.begin() + 2, arguments.end()})) << server.output();
    int port = server.port();
    child_view view = run_case(dir, dir.file(c.key_directory), [&] { record_connection(port, c.host); });
    ASSERT_EQ(view["init"], "11") << view.all_reports();
    EXPECT_EQ(view["prepared"], c.host ? "1" : "skipped");
    EXPECT_EQ(view["handshake"], c.handshake) << view.all_reports();
    EXPECT_EQ(view["verify"], c.verify);
    if (strcmp(c.handshake, "1") == 0) {
      EXPECT_EQ(view["reply"], "HTTP/1.0 200 ok");
      EXPECT_TRUE(view["version"] == "TLSv1.2" || view["version"] == "TLSv1.3") << view["version"];
    } else {
      // The first error a caller finds is the refused certificate, not a by-product
      // of the checks.
      EXPECT_EQ(view["first_error"],
                std::to_string(ERR_LIB_SSL) + " " + std::to_string(SSL_R_CERTIFICATE_VERIFY_FAILED))
          << view["error"];
    }
    bool own_authority = strcmp(c.key_directory, "empty") != 0 && strcmp(c.key_directory, "bad") != 0;
    std::string authority_file = dir.file(c.key_directory) + "/ca.pem";
    EXPECT_EQ(view.reported("unable to load the certificate authority file '" + authority_file + "'"), !own_authority)
        << view.all_reports();
  }
}

// The trusted authorities wait for the first connection object: init_ssl does not
// read them, the first connection object does, once, and it reads the authority file
// of the key directory that was in effect when init_ssl ran.
TEST(ssl_context, the_trusted_authorities_load_with_the_first_connection_object) {
  scratch_directory dir;
  ASSERT_TRUE(link_shared_key_set(dir));
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0700), 0);
  const std::string missing = "unable to load the certificate authority file '" + dir.file("empty") + "/ca.pem'";

  // The missing file is reported by the first connection object alone.
  child_view view = run_case(dir, dir.file("empty"), [] {
    record_init();
    record("report", "after init");
    SSL_free(krel_ssl_new_connection());
    record("report", "after the first connection object");
    SSL_free(krel_ssl_new_connection());
  });
  ASSERT_EQ(view["init"], "11") << view.all_reports();
  const auto after_init = std::find(view.reports.begin(), view.reports.end(), "after init");
  const auto after_first = std::find(view.reports.begin(), view.reports.end(), "after the first connection object");
  ASSERT_TRUE(after_init < after_first && after_first != view.reports.end()) << view.all_reports();
  auto reports_missing = [&](auto from, auto to) {
    return std::count_if(from, to, [&](const std::string &r) { return r.find(missing) != std::string::npos; });
  };
  EXPECT_EQ(reports_missing(view.reports.begin(), after_init), 0) << view.all_reports();
  EXPECT_EQ(reports_missing(after_init, after_first), 1) << view.all_reports();
  EXPECT_EQ(reports_missing(after_first, view.reports.end()), 0) << view.all_reports();

  // The key directory changes between init_ssl and the first connection: the
  // authority of the directory in effect at init_ssl still lets the handshake through,
  // and one of the directory that followed would not have.
  struct directory_case {
    const char *at_init;
    const char *later;
    const char *handshake;
    const char *verify;
  };
  const directory_case cases[] = {
      {"set", "empty", "1", "ok"},
      {"empty", "set", "0", "unable to get local issuer certificate"},
  };
  for (const directory_case &c : cases) {
    SCOPED_TRACE(std::string(c.at_init) + " then " + c.later);
    tls_test_server server;
    ASSERT_TRUE(server.start(dir.file("set/cert.pem"), dir.file("set/cert_key.pem"))) << server.output();
    const int port = server.port();
    const std::string later = dir.file(c.later);
    child_view connected = run_case(dir, dir.file(c.at_init), [&] {
      record_init();
      setenv("VELLMORA_KEY_DIR", later.c_str(), 1);
      record_connection(port, "localhost");
    });
    EXPECT_EQ(connected["handshake"], c.handshake) << connected.all_reports();
    EXPECT_EQ(connected["verify"], c.verify) << connected.all_reports();
  }
}

TEST(ssl_context, protocol_versions_below_tls_1_2_are_refused) {
  scratch_directory dir;
  ASSERT_TRUE(make_self_signed(dir, "self.pem", "self_key.pem"));
  ASSERT_EQ(mkdir(dir.file("keys").c_str(), 0700), 0);
  dir.write_file("keys/ca.pem", dir.read_file("self.pem"));
  tls_test_server old_server;
  std::vector<std::string> tls_1_1_only = {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"};
  if (!old_server.start(dir.file("self.pem"), dir.file("self_key.pem"), tls_1_1_only)) {
    GTEST_SKIP() << "openssl s_server does not serve TLS 1.1 here: " << old_server.output();
  }
  // The server must really speak TLS 1.1, or the refusal would prove nothing.
  std::string address = "127.0.0.1:" + std::to_string(old_server.port());
  program_result probe =
      run_program({"openssl", "s_client", "-connect", address, "-tls1_1", "-cipher", "ALL:@SECLEVEL=0"});
  if (probe.output.find("Protocol  : TLSv1.1") == std::string::npos ||
      probe.output.find("Cipher is (NONE)") != std::string::npos) {
    GTEST_SKIP() << "this OpenSSL does not complete a TLS 1.1 handshake: " << probe.output;
  }

  old_server.stop();
  ASSERT_TRUE(old_server.start(dir.file("self.pem"), dir.file("self_key.pem"), tls_1_1_only)) << old_server.output();
  int port = old_server.port();
  child_view view = run_case(dir, dir.file("keys"), [&] {
    record_connection(port, "localhost");
    record("minimum", std::to_string(SSL_CTX_get_min_proto_version(krel_ssl_context)));
  });
  ASSERT_EQ(view["init"], "11") << view.all_reports();
  EXPECT_EQ(view["handshake"], "0") << view.all_reports();
  EXPECT_EQ(view["minimum"], std::to_string(TLS1_2_VERSION));
  // The refusal is about the version, not about the certificate.
  EXPECT_EQ(view["verify"], "ok");
  EXPECT_NE(view["error"].find("protocol version"), std::string::npos) << view["error"];
}

// ---- failures of the set-up

struct init_failure_case {
  const char *name;
  void (*seam)();
  const char *message;
};

const init_failure_case init_failure_cases[] = {
    {"cipher list", [] { krel_ssl_cipher_list = "NO-SUCH-CIPHER"; },
     "Error in init_ssl(), unable to set cipher suite?"},
    {"certificate chain file", [] { krel_ssl_add_certificate_chain_file("/nonexistent/chain.pem"); },
     "Error in init_ssl(), unable to load server certificate chain from file '/nonexistent/chain.pem'."},
    {"extra chain file", [] { krel_ssl_add_extra_chain_file("/nonexistent/extra.pem"); },
     "Error in init_ssl(), unable to load server extra certificate chain from file '/nonexistent/extra.pem'."},
    {"certificate file", [] { krel_ssl_add_certificate_file("/nonexistent/cert.pem"); },
     "Error in init_ssl(), unable to load server certificate from file '/nonexistent/cert.pem'."},
    {"private key file", [] { krel_ssl_add_private_key_file("/nonexistent/key.pem"); },
     "Error in init_ssl(), unable to load server private key from file '/nonexistent/key.pem'."},
    {"static certificate", [] { krel_ssl_set_static_certificate(bad_pem); }, "Unable to read static certificate."},
    {"static private key", [] { krel_ssl_set_static_private_key(bad_pem); }, "Unable to read static private key."},
};

TEST(ssl_context, a_failed_set_up_stays_failed_and_leaves_no_context) {
  scratch_directory dir;
  for (const init_failure_case &c : init_failure_cases) {
    SCOPED_TRACE(c.name);
    child_view view = run_case(dir, dir.path(), [&] {
      c.seam();
      record_init();
    });
    EXPECT_EQ(view.exit_status, child_returned);
    EXPECT_EQ(view["init"], "00");
    EXPECT_EQ(view["context"], "null");
    // The program's own message, then the TLS library's reason, both hardfail.
    std::string own = std::to_string(krel_log_hardfail) + " " + std::to_string(krel_fac_ssl) + " " + c.message;
    auto at = std::find(view.reports.begin(), view.reports.end(), own);
    ASSERT_NE(at, view.reports.end()) << view.all_reports();
    ASSERT_NE(at + 1, view.reports.end());
    EXPECT_NE(at[1].find(" error:"), std::string::npos) << at[1];
  }
}

TEST(ssl_context, prepare_client_refuses_a_missing_host) {
  scratch_directory dir;
  child_view view = run_case(dir, dir.path(), [] {
    record_init();
    SSL *ssl = krel_ssl_new_connection();
    record("null", std::to_string(krel_ssl_prepare_client(ssl, nullptr)));
    record("empty", std::to_string(krel_ssl_prepare_client(ssl, "")));
    record("no_connection", std::to_string(krel_ssl_prepare_client(nullptr, "localhost")));
    SSL_free(ssl);
  });
  EXPECT_EQ(view["null"], "0");
  EXPECT_EQ(view["empty"], "0");
  EXPECT_EQ(view["no_connection"], "0");
  size_t refusals = std::count_if(view.reports.begin(), view.reports.end(), [](const std::string &report) {
    return report.find("no connection or no host name") != std::string::npos;
  });
  EXPECT_EQ(refusals, 3u) << view.all_reports();
}

// ---- the server side: registrations before init_ssl

int pass_phrase(char *buffer, int size, int, void *) {
  const char phrase[] = "correct horse";
  if (size < (int)sizeof phrase) return 0;
  memcpy(buffer, phrase, sizeof phrase);
  return (int)sizeof phrase - 1;
}

int listen_on_loopback(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Serves one TLS connection from the context to openssl s_client, which checks our
// certificate against authority.
void record_served_connection(const std::string &authority) {
  record_init();
  int port = 0;
  int listener = listen_on_loopback(&port);
  if (!krel_ssl_context || listener < 0) return;
  program_result peer{-1, ""};
  std::thread client([&] {
    peer = run_program({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-CAfile", authority,
                        "-verify_return_error", "-verify_hostname", "localhost"});
  });
  pollfd wait_for{listener, POLLIN, 0};
  int fd = poll(&wait_for, 1, 10000) == 1 ? accept(listener, nullptr, nullptr) : -1;
  SSL *ssl = krel_ssl_new_connection();
  SSL_set_fd(ssl, fd);
  record("accept", SSL_accept(ssl) == 1 ? "1" : "0");
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(fd);
  client.join();
  close(listener);
  bool verified = peer.output.find("Verify return code: 0 (ok)") != std::string::npos;
  record("peer_verified", verified ? "1" : "0");
}

TEST(ssl_context, a_server_presents_the_registered_certificate_and_key) {
  scratch_directory dir;
  ASSERT_TRUE(make_self_signed(dir, "self.pem", "self_key.pem"));
  program_result encrypted = run_program({"openssl", "pkey", "-in", dir.file("self_key.pem"), "-aes256", "-passout",
                                          "pass:correct horse", "-out", dir.file("locked_key.pem")});
  ASSERT_EQ(encrypted.status, 0) << encrypted.output;
  std::string certificate = dir.file("self.pem");
  std::string certificate_text = dir.read_file("self.pem");
  std::string key_text = dir.read_file("self_key.pem");
  std::string locked_key = dir.file("locked_key.pem");

  struct server_case {
    const char *name;
    std::function<void()> register_files;
  };
  const server_case cases[] = {
      {"files",
       [&] {
         krel_ssl_add_certificate_file(certificate.c_str());
         krel_ssl_add_private_key_file(dir.file("self_key.pem").c_str());
       }},
      {"texts",
       [&] {
         krel_ssl_set_static_certificate(certificate_text.c_str());
         krel_ssl_set_static_private_key(key_text.c_str());
       }},
      // The pass phrase callback is registered before the context exists.
      {"encrypted key file",
       [&] {
         krel_ssl_network_startup();
         krel_ssl_set_password_callback(pass_phrase);
         krel_ssl_add_certificate_file(certificate.c_str());
         krel_ssl_add_private_key_file(locked_key.c_str());
       }},
  };
  for (const server_case &c : cases) {
    SCOPED_TRACE(c.name);
    child_view view = run_case(dir, dir.path(), [&] {
      c.register_files();
      record_served_connection(certificate);
    });
    ASSERT_EQ(view["init"], "11") << view.all_reports();
    EXPECT_EQ(view["accept"], "1");
    EXPECT_EQ(view["peer_verified"], "1");
  }
}

TEST(ssl_context, start_up_runs_once_and_a_pass_phrase_callback_needs_it) {
  scratch_directory dir;
  child_view early = run_case(dir, dir.path(), [] { krel_ssl_set_password_callback(pass_phrase); });
  EXPECT_EQ(early.exit_status, 1);
  EXPECT_TRUE(early.reported(std::to_string(krel_log_sanity) + " " + std::to_string(krel_fac_ssl) +
                             " Core SSL error, base startup not yet complete.()"))
      << early.all_reports();

  child_view view = run_case(dir, dir.path(), [] {
    record("before", std::to_string(krel_ssl_is_started()));
    record("first", std::to_string(krel_ssl_network_startup()));
    record("second", std::to_string(krel_ssl_network_startup()));
    record("after", std::to_string(krel_ssl_is_started()));
  });
  EXPECT_EQ(view["before"], "0");
  EXPECT_EQ(view["first"], "1");
  EXPECT_EQ(view["second"], "0");
  EXPECT_EQ(view["after"], "1");
}

// A peer that vanishes without closing its TLS session (a crashed or killed server)
// ends the stream like a plain close, as the sockets expect.
TEST(ssl_context, a_peer_that_vanishes_ends_the_stream) {
  scratch_directory dir;
  ASSERT_TRUE(make_self_signed(dir, "self.pem", "self_key.pem"));
  ASSERT_EQ(mkdir(dir.file("keys").c_str(), 0700), 0);
  dir.write_file("keys/ca.pem", dir.read_file("self.pem"));
  std::string certificate = dir.file("self.pem");
  std::string key = dir.file("self_key.pem");
  child_view view = run_case(dir, dir.file("keys"), [&] {
    record_init();
    int port = 0;
    int listener = listen_on_loopback(&port);
    std::thread server([&] {
      SSL_CTX *server_context = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_file(server_context, certificate.c_str(), SSL_FILETYPE_PEM);
      SSL_CTX_use_PrivateKey_file(server_context, key.c_str(), SSL_FILETYPE_PEM);
      int fd = accept(listener, nullptr, nullptr);
      SSL *ssl = SSL_new(server_context);
      SSL_set_fd(ssl, fd);
      record("accept", std::to_string(SSL_accept(ssl)));
      close(fd);
      SSL_free(ssl);
      SSL_CTX_free(server_context);
    });
    int fd = connect_to_port(port);
    SSL *ssl = krel_ssl_new_connection();
    krel_ssl_prepare_client(ssl, "localhost");
    SSL_set_fd(ssl, fd);
    record("handshake", std::to_string(SSL_connect(ssl)));
    server.join();
    char byte;
    int read = SSL_read(ssl, &byte, 1);
    record("read", std::to_string(read) + " " + std::to_string(SSL_get_error(ssl, read)));
    SSL_free(ssl);
    close(fd);
    close(listener);
  });
  ASSERT_EQ(view["init"], "11") << view.all_reports();
  ASSERT_EQ(view["handshake"], "1") << view.all_reports();
  EXPECT_EQ(view["read"], "0 " + std::to_string(SSL_ERROR_ZERO_RETURN)) << view.all_reports();
}

}  // namespace
