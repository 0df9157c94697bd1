/*
 * Checks how the key directory is chosen, how key and pass files in it are read, and how the
 * client key and the verification key are built from them. One generated key set serves the whole
 * suite; tests that need it write it into their own scratch directory, to which the fixture points
 * the directory variable. The variable, the directory setting and the verification key source are
 * process-wide, so the fixture restores them after each test. Failures are checked through the
 * reason text handed back and, in places, through recorded reports.
 */
#include "runtime/key_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/rsa_key.h"
#include "runtime/string_buffer.h"
#include "runtime/verification_key.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/scratch_directory.h"

namespace {

// The envelope of a key text with its terminating NUL, as the key files hold it.
std::string seal_text(const std::string &text, const char *pass) {
  // c_str() has a NUL after the last character, so copying size() + 1 bytes seals it along with
  // the text: "abc" goes in as four bytes.
  return sealed(std::string(text.c_str(), text.size() + 1), pass);
}

// A verification key pair and a client key signed by it, written as a key set.
struct key_set {
  key_set() {
    // The verifier is needed only while signing: its public text and its signature entry are kept
    // as strings, and both key objects can go when the constructor ends.
    std::unique_ptr<krk> verifier = fresh_key("verification", "V1");
    krel_string_buffer verifier_text;
    verifier->epkt(&verifier_text);
    verification_text = verifier_text.text();

    std::unique_ptr<krk> client = fresh_key("client", "C1");
    // The private DER goes in as base64, followed by the verifier's entry for the public signature
    // (false; true gives the private one).
    client_text = "0:client:C1:" + base64_of(der_of(client->rsa, true)) + ":" +
                  signature_entry(verifier.get(), client.get(), false) + ":";
  }

  // The pass files get the texts given, which lets a test write a wrong one.
  void write(const scratch_directory &dir, const char *verification_pass = "Verify12",
             const char *client_pass = "Client34") const {
    // Both envelopes are sealed under fixed pass strings whatever the arguments are, so a
    // different argument gives a pass file that does not match its envelope.
    dir.write_file(krel_key_file_verification, seal_text(verification_text, "Verify12"));
    dir.write_file(krel_key_file_verification_pass, std::string(verification_pass) + "\n");
    dir.write_file(krel_key_file_client, seal_text(client_text, "Client34"));
    dir.write_file(krel_key_file_client_pass, std::string(client_pass) + "\n");
  }

  std::string verification_text;
  std::string client_text;
};

class key_directory : public testing::Test {
 protected:
  static void SetUpTestSuite() { keys = new key_set(); }
  static void TearDownTestSuite() { delete keys; }

  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    // had_variable keeps an unset variable apart from an empty one.
    const char *saved = getenv(krel_key_directory_variable);
    had_variable = saved != nullptr;
    if (saved) saved_variable = saved;
    setenv(krel_key_directory_variable, dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_variable) {
      setenv(krel_key_directory_variable, saved_variable.c_str(), 1);
    } else {
      unsetenv(krel_key_directory_variable);
    }
    krel_key_directory_set(nullptr);
    // Going back to the directory must also drop a key built during the test, or the test that
    // expects no verification key before its set is written would find an old one.
    krel_builtin_verification_key_set_source(nullptr, 0, nullptr);
  }

  static std::string directory() {
    krel_string_buffer text;
    krel_key_directory(&text);
    return text.text();
  }

  scratch_directory dir;
  bool had_variable = false;
  std::string saved_variable;
  static key_set *keys;
};

key_set *key_directory::keys = nullptr;

TEST_F(key_directory, the_variable_overrides_the_setting) {
  EXPECT_EQ(directory(), dir.path());
  krel_key_directory_set("/etc/vellmora/keys");
  EXPECT_EQ(directory(), dir.path());
  unsetenv(krel_key_directory_variable);
  EXPECT_EQ(directory(), "/etc/vellmora/keys");
  // An empty variable counts as unset, so the setting still applies; once that is cleared too, the
  // relative default "keys" is left.
  setenv(krel_key_directory_variable, "", 1);
  EXPECT_EQ(directory(), "/etc/vellmora/keys");
  krel_key_directory_set(nullptr);
  EXPECT_EQ(directory(), "keys");
  krel_string_buffer path;
  EXPECT_EQ(krel_key_directory_path(&path, krel_key_file_client), 1);
  EXPECT_STREQ(path.text(), "keys/client_key.uk1");
  krel_key_directory_set(std::string(6000, 'd').c_str());
  krel_string_buffer too_long;
  too_long.set_quiet(1);
  EXPECT_EQ(krel_key_directory_path(&too_long, krel_key_file_client), 0);
}

TEST_F(key_directory, files_are_read_whole_and_bounded) {
  char bytes[8];
  krel_string_buffer reason;
  report_recorder recorder;
  dir.write_file("eight", "12345678");
  // The bound is inclusive: eight bytes fill the buffer exactly, with no room for a NUL. Nine
  // bytes, an empty file and a missing one all give 0, so only the reason tells them apart.
  EXPECT_EQ(krel_key_file_read("eight", bytes, sizeof bytes, &reason), 8);
  dir.write_file("nine", "123456789");
  EXPECT_EQ(krel_key_file_read("nine", bytes, sizeof bytes, &reason), 0);
  EXPECT_EQ(std::string(reason.text()), "key file '" + dir.file("nine") + "' is too large");
  reason.clear();
  dir.write_file("empty", "");
  EXPECT_EQ(krel_key_file_read("empty", bytes, sizeof bytes, &reason), 0);
  EXPECT_EQ(std::string(reason.text()), "key file '" + dir.file("empty") + "' is empty");
  reason.clear();
  EXPECT_EQ(krel_key_file_read("missing", bytes, sizeof bytes, &reason), 0);
  EXPECT_EQ(std::string(reason.text()),
            "key file '" + dir.file("missing") + "' cannot be read: No such file or directory");
  EXPECT_EQ(recorder.count_containing("' is too large"), 1u);
}

TEST_F(key_directory, pass_files_give_their_first_line) {
  struct pass_case {
    const char *contents;
    const char *pass;  // null: refused
  };
  // The pass string ends at the first line break, without a carriage return before it, and inner
  // spaces stay. An empty first line is refused even when a later line has text.
  const pass_case cases[] = {
      {"abcdefgh\n", "abcdefgh"},
      {"abcdefgh", "abcdefgh"},
      {"a b\r\nsecond line\n", "a b"},
      {"\nsecond\n", nullptr},
      {"", nullptr},
  };
  report_recorder recorder;
  for (const pass_case &c : cases) {
    SCOPED_TRACE(c.contents);
    dir.write_file("pass", c.contents);
    krel_string_buffer pass;
    EXPECT_EQ(krel_key_file_read_pass("pass", &pass, nullptr), c.pass ? 1 : 0);
    EXPECT_STREQ(pass.text(), c.pass ? c.pass : "");
  }
  dir.write_file("pass", std::string(krel_key_pass_capacity + 1, 'p'));
  krel_string_buffer pass;
  krel_string_buffer reason;
  EXPECT_EQ(krel_key_file_read_pass("pass", &pass, &reason), 0);
  EXPECT_EQ(std::string(reason.text()), "pass file '" + dir.file("pass") + "' holds a pass string that is too long");
}

TEST_F(key_directory, the_client_key_loads_from_the_directory) {
  keys->write(dir);
  krel_string_buffer reason;
  std::unique_ptr<krk> client(krel_client_key_load(&reason));
  ASSERT_NE(client, nullptr) << reason.text();
  EXPECT_EQ(client->has_private, 1);
  EXPECT_STREQ(client->name, "client");
  EXPECT_EQ(krel_builtin_check_public_signature(client.get()), 1);
  EXPECT_EQ(krel_builtin_check_public_signature(nullptr), 0);
}

TEST_F(key_directory, bad_key_sets_give_a_reason_and_no_key) {
  // The envelope is intact and only its pass file is wrong. The reason names the envelope's file,
  // while the import step makes a report of its own.
  keys->write(dir, "Verify12", "wrong999");
  krel_string_buffer reason;
  report_recorder recorder;
  EXPECT_EQ(krel_client_key_load(&reason), nullptr);
  EXPECT_EQ(std::string(reason.text()),
            "key file '" + dir.file(krel_key_file_client) + "' does not open with its pass string to a valid key");
  EXPECT_EQ(recorder.count_text("krk::importv2, ki failed"), 1u);
  reason.clear();
  unlink(dir.file(krel_key_file_client_pass).c_str());
  EXPECT_EQ(krel_client_key_load(&reason), nullptr);
  EXPECT_EQ(std::string(reason.text()),
            "pass file '" + dir.file(krel_key_file_client_pass) + "' cannot be read: No such file or directory");
}

TEST_F(key_directory, the_verification_key_is_built_once_and_retried_after_failure) {
  report_recorder recorder;
  EXPECT_EQ(krel_builtin_verification_key(), nullptr);  // no set yet
  keys->write(dir);
  // The failed lookup above must not be remembered: the same call succeeds once the files exist,
  // and from then on returns the same object.
  krk *anchor = krel_builtin_verification_key();
  ASSERT_NE(anchor, nullptr);
  EXPECT_STREQ(anchor->name, "verification");
  EXPECT_EQ(krel_builtin_verification_key(), anchor);
  EXPECT_STREQ(anchor->fprint, "V1");
  EXPECT_EQ(anchor->has_private, 0);
  // After this the next call has to build the key again, and anchor is not used any more.
  krel_builtin_verification_key_free();
  EXPECT_NE(krel_builtin_verification_key(), nullptr);
}

TEST_F(key_directory, a_set_source_replaces_the_directory) {
  keys->write(dir);
  // The second set has the same names and fingerprints but other keys, so the checks below depend
  // on the key itself.
  key_set other;
  std::string envelope = seal_text(other.verification_text, "Other123");
  krel_builtin_verification_key_set_source(envelope.data(), (int)envelope.size(), "Other123");
  // The source replaces only the verification key; the client still comes from the directory, and
  // loads although the current anchor did not sign it.
  std::unique_ptr<krk> client(krel_client_key_load(nullptr));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(krel_builtin_check_public_signature(client.get()), 0);  // signed by the directory's key only
  krel_builtin_verification_key_set_source(nullptr, 0, nullptr);
  // The same client object now passes, so the verdict follows the current source and is not kept
  // with the key.
  EXPECT_EQ(krel_builtin_check_public_signature(client.get()), 1);
}

}  // namespace
