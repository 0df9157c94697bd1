/*
 * Loads public and private key files composed as text, and checks the keys that result, the
 * reports made when a load fails, and the loader that accepts a private key only with the trust
 * anchor's signature. A verifier and a client key pair are made once for the suite; builder
 * methods put the client's DER and the verifier's signature entries into files in a scratch
 * directory of each test. The loaders return a key the caller owns, or null with the cause in a
 * report that names the file. The trust anchor is process-wide and is reset when the suite ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/report.h"
#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// Seals exactly the bytes given, with no NUL added, and yields text because the envelope has to
// fit on one "#private_key" line.
std::string sealed_base64(const std::string &bytes, const char *pass) {
  krel_string_buffer text;
  text.append_uk1_sealed(pass, bytes.data(), (int)bytes.size());
  return text.text();
}

class key_file : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands the keys to plain static pointers, so TearDownTestSuite has to delete them.
    verifier = fresh_key("verification", "V1").release();
    client = fresh_key("client", "C1").release();
  }
  static void TearDownTestSuite() {
    delete verifier;
    delete client;
    // An anchor set by trust_verifier() outlasts the test that set it; clearing it here keeps it
    // from suites that run later in the same process.
    krel_builtin_verification_key_set_source(nullptr, 0, nullptr);
  }

  // The signature list runs from "#public_signatures" to "#end"; extra follows the closed list,
  // where the file's own tags stand.
  std::string public_file(const std::string &extra = "") {
    return "Krel Public Key File\n#version 1\n\n#name client\n#fprint C1\n#public_key " +
           base64_of(der_of(client->rsa, false)) + "\n#public_signatures\n#S " +
           signature_entry(verifier, client, false) + "\n#end\n" + extra;
  }
  // Takes the private key line ready made, so that a case can pass an empty or wrongly sealed one.
  // "#end" closes the signature list, "#$end" the file.
  std::string private_file(const std::string &private_key_line, bool signed_privately) {
    std::string signatures =
        signed_privately ? "#private_signatures\n#S " + signature_entry(verifier, client, true) + "\n#end\n" : "";
    return "Krel Private Key File\n#version 1\n\n#name client\n#fprint C1\n#private_key " + private_key_line + "\n" +
           signatures + "#$end\n";
  }
  // The pass string must be the one the tests give to the loaders, or the envelope does not open.
  std::string good_private_key_line() { return sealed_base64(der_of(client->rsa, true), "Secret12"); }

  // Makes the public half of the verifier the trust anchor.
  static void trust_verifier() {
    krel_string_buffer text;
    verifier->epkt(&text);
    // The envelope covers the key text and its terminating NUL, hence length + 1.
    std::string envelope = sealed(std::string(text.text(), (size_t)text.length + 1), "Anchor99");
    krel_builtin_verification_key_set_source(envelope.data(), (int)envelope.size(), "Anchor99");
  }

  scratch_directory dir;
  static krk *verifier;
  static krk *client;
};

krk *key_file::verifier = nullptr;
krk *key_file::client = nullptr;

TEST_F(key_file, public_key_files_load_with_their_signatures) {
  // Reading must stop at "#$end": the unknown tag after it neither fails the load nor leads to a
  // report of facility 900.
  std::string path = dir.write_file("client.pub", public_file("#$end\n#bogus tag after the end\n"));
  report_recorder recorder;
  std::unique_ptr<krk> key(krk::ippftf(path.c_str()));
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->name, "client");
  EXPECT_STREQ(key->fprint, "C1");
  EXPECT_EQ(key->has_private, 0);
  EXPECT_EQ(key->vpks(verifier), 1);
  for (const recorded_report &report : recorder.reports()) EXPECT_NE(report.facility, 900) << report.text;
}

TEST_F(key_file, private_key_files_open_their_envelope) {
  std::string path = dir.write_file("client.key", private_file(good_private_key_line(), true));
  std::unique_ptr<krk> key(krk::ipkftf(path.c_str(), "Secret12"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->has_private, 1);
  // vxks checks the private signature list, the only one this file has; vpks in the test above
  // checks the public one.
  EXPECT_EQ(key->vxks(verifier), 1);
  krel_string_buffer signature;
  // The loaded key signs and the original pair verifies, which works only if the private key came
  // through sealing and opening unchanged.
  ASSERT_EQ(key->ss(&signature, "nonce"), 1);
  EXPECT_EQ(client->vss("nonce", signature.text()), 1);
}

TEST_F(key_file, failures_name_the_file) {
  // Sealed under the right pass string, so the envelope opens and the failure comes from the bytes
  // inside it.
  std::string bad_der_line = sealed_base64("not a key", "Secret12");
  struct file_case {
    const char *what;
    std::string contents;
    bool is_private;
    const char *report;  // before the path; the path and "'." follow
  };
  // The cases stop at different steps. A wrong pass string fails at the envelope and an empty
  // value at base64 decoding, while "AAAAAAAA" decodes to six zero bytes and fails only at the
  // import. Tags that belong to the other kind of file are refused by name, and a file that ends
  // without a key is a failure too.
  const file_case cases[] = {
      {"wrong pass", private_file(sealed_base64(der_of(client->rsa, true), "other"), false), true,
       "krk::ipkftf bdc failed, file '"},
      {"empty key", private_file("", false), true, "krk::ipkftf base64 decode failed, file '"},
      {"not a key", private_file(bad_der_line, false), true, "krk::ipkftf pki failed, file '"},
      {"public tag in a private file",
       "Krel Private Key File\n#version 1\n#public_key " + base64_of(der_of(client->rsa, false)) + "\n", true,
       "krk::ipkftf invalid tag 'public_key' found in file '"},
      {"no key", "Krel Private Key File\n#version 1\n#name x\n", true, "krk::ipkftf no key in file '"},
      {"bad base64", "Krel Public Key File\n#version 1\n#public_key \n", false,
       "krk::ippftf base64 decode failed, file '"},
      {"bad der", "Krel Public Key File\n#version 1\n#public_key AAAAAAAA\n", false,
       "krk::ippftf import failed, file '"},
      {"private tag in a public file", "Krel Public Key File\n#version 1\n#private_signatures\n#end\n", false,
       "krk::ippftf invalid tag 'private_signatures' found in file '"},
  };
  for (const file_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write_file("key", c.contents);
    report_recorder recorder;
    krk *key = c.is_private ? krk::ipkftf(path.c_str(), "Secret12") : krk::ippftf(path.c_str());
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(recorder.count_text(c.report + path + "'."), 1u);
  }
}

TEST_F(key_file, unreadable_files_give_the_reason) {
  report_recorder recorder;
  std::string missing = dir.file("missing");
  EXPECT_EQ(krk::ippftf(missing.c_str()), nullptr);
  EXPECT_EQ(recorder.count_text("krk::ippftf unable to read file '" + missing + "' - reason: unable to open file"), 1u);
  // The file can be opened but has the public header, which the private loader refuses before it
  // looks at any tag.
  std::string path = dir.write_file("key", "Krel Public Key File\n#version 1\n");
  EXPECT_EQ(krk::ipkftf(path.c_str(), "x"), nullptr);
  EXPECT_EQ(recorder.count_text("krk::ipkftf unable to read file '" + path +
                                "' - reason: header line did not match expected"),
            1u);
  // A null path fails like a file that cannot be opened, with "(null)" in place of the name.
  EXPECT_EQ(krk::ipkftf(nullptr, "x"), nullptr);
  EXPECT_EQ(recorder.count_text("krk::ipkftf unable to read file '(null)' - reason: unable to open file"), 1u);
}

TEST_F(key_file, names_without_text_stay_null) {
  // Both tags are present with nothing after the space. The fields stay null instead of becoming
  // empty strings, so users of a loaded key must allow for null.
  std::string path = dir.write_file("key", "Krel Public Key File\n#version 1\n#name \n#fprint \n#public_key " +
                                               base64_of(der_of(client->rsa, false)) + "\n");
  std::unique_ptr<krk> key(krk::ippftf(path.c_str()));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->name, nullptr);
  EXPECT_EQ(key->fprint, nullptr);
}

// "#S" lines of n signature entries, as the signature lists of a key file.
std::string entry_lines(int n) {
  // Two entries give "#S e0 0 AAAA" and "#S e1 0 AAAA". They are no real signatures, yet files at
  // the limit load, so loading does not verify entries.
  std::string lines;
  for (int i = 0; i < n; i++) lines += "#S e" + std::to_string(i) + " 0 AAAA\n";
  return lines;
}

// A key carries krel_key_signature_limit signature entries at most, over both lists.
TEST_F(key_file, signature_lists_are_bounded) {
  const int limit = krel_key_signature_limit;
  const std::string over = "more than " + std::to_string(limit) + " signature entries, file '";
  const std::string public_head = "Krel Public Key File\n#version 1\n\n#public_key " +
                                  base64_of(der_of(client->rsa, false)) + "\n#public_signatures\n";
  const std::string private_head =
      "Krel Private Key File\n#version 1\n\n#private_key " + good_private_key_line() + "\n#public_signatures\n";
  struct bound_case {
    const char *what;
    std::string contents;
    bool is_private;
    bool loads;
  };
  // The bound is inclusive. In the private files 200 + (limit - 200) is the limit itself and 200 +
  // (limit - 199) is one more. The second list alone stays under the limit, so counting each list
  // by itself would miss the last case. The split needs a limit of at least 200.
  const bound_case cases[] = {
      {"public file at the limit", public_head + entry_lines(limit) + "#end\n", false, true},
      {"public file past the limit", public_head + entry_lines(limit + 1) + "#end\n", false, false},
      {"private file at the limit over both lists",
       private_head + entry_lines(200) + "#end\n#private_signatures\n" + entry_lines(limit - 200) + "#end\n", true,
       true},
      {"private file past the limit over both lists",
       private_head + entry_lines(200) + "#end\n#private_signatures\n" + entry_lines(limit - 199) + "#end\n", true,
       false},
  };
  for (const bound_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write_file("key", c.contents);
    report_recorder recorder;
    std::unique_ptr<krk> key(c.is_private ? krk::ipkftf(path.c_str(), "Secret12") : krk::ippftf(path.c_str()));
    // Past the limit the whole file is refused, not cut down to the entries that fit.
    EXPECT_EQ(key != nullptr, c.loads);
    std::string report = std::string(c.is_private ? "krk::ipkftf " : "krk::ippftf ") + over + path + "'.";
    EXPECT_EQ(recorder.count_text(report), c.loads ? 0u : 1u);
  }
}

TEST_F(key_file, verified_private_keys_need_the_verification_keys_private_signature) {
  // The anchor has to be in place before the loads below, which check the private signature
  // against it.
  trust_verifier();
  // Both files hold the same client key under the same pass string; only the verifier's private
  // signature entry differs, so that alone decides the outcome.
  std::string signed_path = dir.write_file("signed.key", private_file(good_private_key_line(), true));
  std::string unsigned_path = dir.write_file("unsigned.key", private_file(good_private_key_line(), false));
  report_recorder recorder;
  std::unique_ptr<krk> key(krel_load_verified_private_key(signed_path.c_str(), "Secret12"));
  EXPECT_NE(key, nullptr);
  EXPECT_EQ(krel_load_verified_private_key(unsigned_path.c_str(), "Secret12"), nullptr);
  EXPECT_EQ(recorder.count_text("File '" + unsigned_path + "' failed verification?"), 1u);
  std::string missing = dir.file("missing");
  EXPECT_EQ(krel_load_verified_private_key(missing.c_str(), "Secret12"), nullptr);
  EXPECT_EQ(recorder.count_text("Unable to open file '" + missing + "'."), 1u);
  for (const recorded_report &report : recorder.reports()) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. Reports
    // from the krk methods are passed over; the other reports of facility 900 must have level
    // krel_log_ferr.
    if (report.facility != 900 || report.text.rfind("krk::", 0) == 0) continue;
    EXPECT_EQ(report.level, (uint32_t)krel_log_ferr) << report.text;
  }
}

}  // namespace
