// The development key tool, run as a program: the set it makes must work with the
// program's own key loading and with openssl.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/key_directory.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

const char *const set_files[] = {
    krel_key_file_verification,         krel_key_file_verification_pass,
    krel_key_file_verification_private, krel_key_file_client,
    krel_key_file_client_pass,          krel_key_file_server,
    krel_key_file_server_pass,          krel_key_file_tls_ca,
    krel_key_file_tls_certificate,      krel_key_file_tls_certificate_key,
};

// Each entry of a directory (hidden ones too) with its content; empty when it is missing.
std::map<std::string, std::string> listing(const std::string &directory) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    if (entry.is_regular_file()) content << in.rdbuf();
    entries[entry.path().filename().string()] = content.str();
  }
  return entries;
}

std::map<std::string, std::string> listing_of(const std::vector<const char *> &names, const std::string &text) {
  std::map<std::string, std::string> entries;
  for (const char *name : names) entries[name] = text;
  return entries;
}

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

TEST(key_tool, an_existing_set_or_part_of_one_is_kept_and_bad_usage_refused) {
  struct existing_case {
    const char *what;
    std::vector<const char *> files;
    const char *says;
  };
  const std::vector<const char *> whole(std::begin(set_files), std::end(set_files));
  // What a run of the tool before it made sets whole left when stopped during its keys.
  const std::vector<const char *> part = {krel_key_file_verification, krel_key_file_verification_pass,
                                          krel_key_file_verification_private};
  const existing_case cases[] = {
      {"whole", whole, "already holds a key set (--force replaces it)"},
      {"part", part,
       "holds part of a key set (missing: client_key.uk1, client_key.pass, server_key.uk1, server_key.pass, ca.pem, "
       "cert.pem, cert_key.pem); --force replaces it with a whole one"},
  };
  for (const existing_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_directory scratch;
    for (const char *name : c.files) scratch.write_file(name, "old");
    program_result again = run_program({VELLMORA_KEY_TOOL, scratch.path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find(c.says), std::string::npos) << again.output;
    EXPECT_EQ(listing(scratch.path()), listing_of(c.files, "old"));
  }
  scratch_directory scratch;
  std::string existing = scratch.write_file(krel_key_file_verification, "old");
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL, existing}).status, 1);
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL}).status, 2);
  EXPECT_EQ(run_program({VELLMORA_KEY_TOOL, "--bits", scratch.path()}).status, 2);
}

// The tool stopped at each step, as by SIGKILL from outside (a ^C during scripts/run's
// key step, a closed terminal): the directory is the old one or none, or the whole new
// set, never files of both or part of one. What the stopped run left beside it is
// cleared by the next run, and the old directory's other files are kept.
TEST(key_tool, a_run_stopped_at_any_step_leaves_the_old_directory_or_none) {
  struct stop_case {
    const char *step;
    bool existing;  // a directory with a set and a file of the user's own
    const char *left;
  };
  const stop_case cases[] = {
      {"first_file", false, "none"}, {"all_files", false, "none"},    {"first_file", true, "old"},
      {"all_files", true, "old"},    {"in_place", true, "whole new"},
  };
  const std::vector<const char *> whole(std::begin(set_files), std::end(set_files));
  std::map<std::string, std::string> old = listing_of(whole, "old");
  old["note"] = "mine";
  for (const stop_case &c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.existing ? ", replacing a set" : ", a new set"));
    scratch_directory scratch;
    std::string keys = scratch.file("keys");
    if (c.existing) {
      ASSERT_EQ(mkdir(keys.c_str(), 0700), 0);
      for (const auto &[name, text] : old) scratch.write_file("keys/" + name, text);
    }
    setenv("VELLMORA_KEYTOOL_STOP_AFTER", c.step, 1);
    program_result stopped = run_program({VELLMORA_KEY_TOOL, "--force", keys});
    unsetenv("VELLMORA_KEYTOOL_STOP_AFTER");
    EXPECT_EQ(stopped.status, -1) << stopped.output;
    std::map<std::string, std::string> left = listing(keys);
    if (std::string(c.left) == "none") {
      EXPECT_EQ(access(keys.c_str(), F_OK), -1);
    } else if (std::string(c.left) == "old") {
      EXPECT_EQ(left, old);
    } else {
      ASSERT_EQ(left.size(), whole.size());
      for (const char *name : whole) EXPECT_TRUE(left.count(name) && left[name] != "old") << name;
    }

    // The next run: a new set where there was none, a refusal (nothing to replace)
    // where a whole set stands; either way nothing is left beside it.
    program_result next = run_program({VELLMORA_KEY_TOOL, keys});
    std::map<std::string, std::string> after = listing(keys);
    if (c.existing) {
      EXPECT_EQ(next.status, 1) << next.output;
      EXPECT_EQ(after["note"], "mine");
    } else {
      EXPECT_EQ(next.status, 0) << next.output;
    }
    for (const char *name : whole) EXPECT_EQ(after.count(name), 1u) << name;
    EXPECT_EQ(after.size(), whole.size() + (c.existing ? 1 : 0));
    EXPECT_EQ(listing(scratch.path()).size(), 1u) << "left beside the set";
  }
}

}  // namespace
