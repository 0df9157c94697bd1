// The development key tool, run as a program: the set it makes must work with the
// program's own key loading and with openssl.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/key_directory.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

// The set under test; making one takes seconds, so one test makes it and runs every
// check on it.
scratch_directory *dir = nullptr;
std::string set;

std::string file(const char *name) {
  return set + "/" + name;
}

void client_and_server_keys_pass_the_verification_key_check() {
  krel_string_buffer reason;
  std::unique_ptr<krk> client(krel_client_key_load(&reason));
  ASSERT_NE(client, nullptr) << reason.text();
  std::unique_ptr<krk> server(krel_key_directory_load(krel_key_file_server, krel_key_file_server_pass, 1, &reason));
  ASSERT_NE(server, nullptr) << reason.text();
  EXPECT_EQ(client->has_private, 1);
  EXPECT_EQ(EVP_PKEY_get_bits(client->rsa), 4096);
  EXPECT_EQ(krel_builtin_check_public_signature(client.get()), 1);
  EXPECT_EQ(krel_builtin_check_public_signature(server.get()), 1);
  EXPECT_STRNE(client->fprint, server->fprint);

  // The handshake's view: each side's public key text, checked by the other side.
  krel_string_buffer text;
  ASSERT_EQ(client->epkt(&text), 1);
  krk peer(nullptr);
  ASSERT_EQ(peer.ipkt(text.text()), 1);
  EXPECT_EQ(krel_builtin_check_public_signature(&peer), 1);
  krel_string_buffer signature;
  ASSERT_EQ(client->ss(&signature, "server nonce 0123456789"), 1);
  EXPECT_EQ(peer.vss("server nonce 0123456789", signature.text()), 1);
}

void the_blob_opens_with_its_pass_string() {
  std::string blob = dir->read_file("set/client_key.uk1");
  std::string pass_line = dir->read_file("set/client_key.pass");
  ASSERT_EQ(pass_line.size(), 9u);
  EXPECT_EQ(pass_line.back(), '\n');
  std::string pass = pass_line.substr(0, 8);
  for (char c : pass) EXPECT_TRUE(isprint((unsigned char)c)) << pass;
  krk client(nullptr);
  EXPECT_EQ(client.importv2(blob.data(), (int)blob.size(), pass.c_str()), 1);
  EXPECT_STREQ(client.name, "vellmora_client");
  report_recorder recorder;
  krk wrong(nullptr);
  EXPECT_EQ(wrong.importv2(blob.data(), (int)blob.size(), (pass.substr(0, 7) + "?").c_str()), 0);
  EXPECT_EQ(recorder.count_text("krk::importv2, ki failed"), 1u);
  // The other pass strings were drawn separately.
  EXPECT_NE(dir->read_file("set/server_key.pass"), pass_line);
  EXPECT_NE(dir->read_file("set/verification_key.pass"), pass_line);
}

void the_certificate_verifies_against_the_authority_for_localhost() {
  program_result verified =
      run_program({"openssl", "verify", "-CAfile", file("ca.pem"), "-verify_hostname", "localhost", file("cert.pem")});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("cert.pem: OK"), std::string::npos);
  program_result other_host = run_program(
      {"openssl", "verify", "-CAfile", file("ca.pem"), "-verify_hostname", "example.com", file("cert.pem")});
  EXPECT_NE(other_host.status, 0);
  // The certificate's key is the one beside it.
  program_result certificate_key = run_program({"openssl", "x509", "-in", file("cert.pem"), "-noout", "-pubkey"});
  program_result private_key = run_program({"openssl", "pkey", "-in", file("cert_key.pem"), "-pubout"});
  EXPECT_EQ(certificate_key.output, private_key.output);
}

void the_verification_private_key_matches_the_trust_anchor() {
  program_result check = run_program({"openssl", "rsa", "-in", file("verification_key.pem"), "-check", "-noout"});
  EXPECT_EQ(check.status, 0) << check.output;
  program_result written = run_program({"openssl", "rsa", "-in", file("verification_key.pem"), "-RSAPublicKey_out",
                                        "-outform", "DER", "-out", dir->file("verification.der")});
  ASSERT_EQ(written.status, 0) << written.output;
  krk *anchor = krel_builtin_verification_key();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(dir->read_file("verification.der"), der_of(anchor->rsa, false));
}

void secrets_are_private_to_their_owner() {
  const char *secret_files[] = {"client_key.uk1",  "client_key.pass",      "server_key.uk1",
                                "server_key.pass", "verification_key.pem", "cert_key.pem"};
  for (const char *name : secret_files) {
    struct stat info;
    ASSERT_EQ(stat(file(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0077, 0u) << name;
  }
  struct stat directory_info;
  ASSERT_EQ(stat(set.c_str(), &directory_info), 0);
  EXPECT_EQ(directory_info.st_mode & 0777, 0700u);
}

TEST(key_tool, the_set_it_makes_verifies) {
  scratch_directory scratch;
  dir = &scratch;
  set = scratch.file("set");
  program_result made = run_program({VELLMORA_KEY_TOOL, set});
  ASSERT_EQ(made.status, 0) << made.output;
  setenv(krel_key_directory_variable, set.c_str(), 1);
  krel_builtin_verification_key_free();
  {
    SCOPED_TRACE("keys");
    client_and_server_keys_pass_the_verification_key_check();
  }
  {
    SCOPED_TRACE("blob");
    the_blob_opens_with_its_pass_string();
  }
  {
    SCOPED_TRACE("certificate");
    the_certificate_verifies_against_the_authority_for_localhost();
  }
  {
    SCOPED_TRACE("verification key");
    the_verification_private_key_matches_the_trust_anchor();
  }
  {
    SCOPED_TRACE("modes");
    secrets_are_private_to_their_owner();
  }
  unsetenv(krel_key_directory_variable);
  krel_builtin_verification_key_free();
  dir = nullptr;
}

TEST(key_tool, an_existing_set_is_kept_and_bad_usage_refused) {
  scratch_directory scratch;
  std::string existing = scratch.write_file(krel_key_file_verification, "old");
  program_result again = run_program({VELLMORA_KEY_TOOL, scratch.path()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already holds a key set"), std::string::npos);
  EXPECT_EQ(scratch.read_file(krel_key_file_verification), "old");
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL, existing}).status, 1);
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL}).status, 2);
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL, "--bits", scratch.path()}).status, 2);
}

}  // namespace
