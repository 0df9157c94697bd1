/*
 * Drives krk, an RSA key object, through loading, writing, signing and verifying, with the openssl
 * command as the independent reference. The fixture makes two 2048-bit key pairs once for the
 * suite and keeps their DER bytes in memory; the tests build krk objects from those bytes, turn
 * them into colon-separated key texts or sealed envelopes, and read them back. One pair usually
 * plays the signer, the other the key being signed or loaded. Failure tests put a report_recorder
 * around the call and compare the exact report text, so changing a message in the key code means
 * changing the tables here.
 */
#include "runtime/rsa_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/envelope.h"
#include "runtime/extra_desc.h"
#include "runtime/report.h"
#include "runtime/safe_copy.h"
#include "runtime/string_buffer.h"
#include "support/key_material.h"
#include "support/report_recorder.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace {

// EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, then a NUL. The size
// expression rounds down, and the extra 8 covers the last partial group and the NUL: a 256-byte
// signature gets 85 * 4 + 8 = 348 bytes and uses 344 + 1. The returned count leaves out the NUL,
// so the string ends at the last character.
std::string base64(const std::string &bytes) {
  std::vector<unsigned char> out(bytes.size() / 3 * 4 + 8);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()), (int)bytes.size());
  return std::string(reinterpret_cast<char *>(out.data()), (size_t)n);
}

// The reports of the key objects (pools may announce their blocks meanwhile).
std::vector<recorded_report> key_reports(const report_recorder &recorder) {
  std::vector<recorded_report> reports;
  for (const recorded_report &report : recorder.reports()) {
    // Tests compare exact counts, one report or none, so a line from another facility slipping
    // through here would fail them for a reason unrelated to keys.
    if (report.facility == 900) reports.push_back(report);
  }
  return reports;
}

// Returns a pointer into the string, valid only while that string lives and is unchanged. The
// length travels separately, because DER may contain zero bytes.
const unsigned char *bytes_of(const std::string &text) {
  return reinterpret_cast<const unsigned char *>(text.data());
}

// A key pair made by the openssl command, in the forms the tests feed to the key
// objects and to openssl itself.
struct openssl_key {
  std::string pem_path;         // private key
  std::string public_pem_path;  // SubjectPublicKeyInfo, for `openssl dgst -verify`
  std::string private_der;      // PKCS#1 RSAPrivateKey (`openssl rsa -traditional -outform DER`)
  std::string public_der;       // PKCS#1 RSAPublicKey
};

// A failing command is recorded as a test failure together with its output, but the caller carries
// on; make_openssl_key ignores the result and would then read files that may not have been
// written.
bool openssl(const std::vector<std::string> &args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  program_result result = run_program(argv);
  if (result.status != 0) ADD_FAILURE() << "openssl failed: " << result.output;
  return result.status == 0;
}

// genrsa has to run first, since the other three commands read the PEM file it writes. The DER
// forms are read into memory, while the PEM forms stay as paths for later openssl commands, so the
// scratch directory must outlive the returned struct's use.
openssl_key make_openssl_key(const scratch_directory &dir, const std::string &name, int bits) {
  openssl_key key;
  key.pem_path = dir.file(name + ".pem");
  key.public_pem_path = dir.file(name + ".pub.pem");
  std::string der = dir.file(name + ".der");
  std::string public_der = dir.file(name + ".pub.der");
  openssl({"genrsa", "-out", key.pem_path, std::to_string(bits)});
  openssl({"rsa", "-in", key.pem_path, "-traditional", "-outform", "DER", "-out", der});
  openssl({"rsa", "-in", key.pem_path, "-RSAPublicKey_out", "-outform", "DER", "-out", public_der});
  openssl({"rsa", "-in", key.pem_path, "-pubout", "-out", key.public_pem_path});
  key.private_der = dir.read_file(name + ".der");
  key.public_der = dir.read_file(name + ".pub.der");
  return key;
}

// Generating RSA keys is slow, so the directory and both pairs are static and shared by every test
// in the suite. Tests must treat them as read-only: those that need damaged bytes change a copy,
// and each test builds its own krk objects.
class rsa_key : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because make_openssl_key writes its files there.
    dir = new scratch_directory();
    signer_key = new openssl_key(make_openssl_key(*dir, "signer", 2048));
    subject_key = new openssl_key(make_openssl_key(*dir, "subject", 2048));
  }
  static void TearDownTestSuite() {
    delete signer_key;
    delete subject_key;
    delete dir;
  }

  // A key object holding the private key, with a name and fingerprint.
  static std::unique_ptr<krk> private_key(const openssl_key &source, const char *name, const char *fprint) {
    auto key = std::make_unique<krk>(name);
    // EXPECT instead of ASSERT, because a fatal gtest assertion can only stand in a function that
    // returns void; a failed import is recorded and the key is returned anyway.
    EXPECT_EQ(key->importv(bytes_of(source.private_der), (int)source.private_der.size()), 1);
    key->fprint = strdup(fprint);
    return key;
  }
  // The result has neither a name nor a fingerprint, so it suits calls that only need the public
  // half. A test that wants it as a signer in the vpks sense has to set fprint itself.
  static std::unique_ptr<krk> public_key(const openssl_key &source) {
    auto key = std::make_unique<krk>(nullptr);
    EXPECT_EQ(key->import(bytes_of(source.public_der), (int)source.public_der.size()), 1);
    return key;
  }

  // Signs the text as a C string, so anything after an embedded NUL would be left out. The result
  // is base64 on one line, the form that vss takes and that signature entries carry.
  static std::string signature_of(krk *key, const std::string &text) {
    krel_string_buffer signature;
    EXPECT_EQ(key->ss(&signature, text.c_str()), 1);
    return signature.text();
  }

  // Adds the public signature of signer over subject, as the key tool makes it.
  static void sign_public(krk *subject, krk *signer) {
    // The signing text covers name, fingerprint and key but none of the signature entries, so
    // adding this entry does not spoil signatures already on the subject. The entry reads
    // "fingerprint 0 signature", for example "V1 0 " followed by 344 base64 characters, where 0 is
    // the version.
    krel_string_buffer text;
    ASSERT_EQ(subject->public_signing_text(&text), 1);
    add_entry(subject, std::string(signer->fprint) + " 0 " + signature_of(signer, text.text()), false);
  }
  static void sign_private(krk *subject, krk *signer) {
    krel_string_buffer text;
    // This signing text contains the whole private key in base64, so the buffer is made quiet
    // before anything is put into it.
    text.set_quiet(1);
    ASSERT_EQ(subject->private_signing_text(&text), 1);
    add_entry(subject, std::string(signer->fprint) + " 0 " + signature_of(signer, text.text()), true);
  }
  // Appends at the tail, so entries stand in the order they were added;
  // only_the_first_matching_entry_counts depends on that. The record stays linked in the key's
  // list and is not freed here. The text is taken as given, so tests can add malformed entries or
  // made-up signatures.
  static void add_entry(krk *key, const std::string &entry, bool is_private) {
    extra_desc *record = new_extra_desc();
    record->keyword = strdup(entry.c_str());
    extra_desc_list_append(is_private ? &key->private_signatures : &key->public_signatures, record);
  }

  // An empty list, a null pointer, gives an empty vector. A record without a keyword shows up as
  // "(none)", since building a std::string from a null pointer is undefined.
  static std::vector<std::string> entries(const extra_desc *list) {
    std::vector<std::string> texts;
    for (; list; list = list->next) texts.push_back(list->keyword ? list->keyword : "(none)");
    return texts;
  }

  static scratch_directory *dir;
  static openssl_key *signer_key;
  static openssl_key *subject_key;
};

scratch_directory *rsa_key::dir = nullptr;
openssl_key *rsa_key::signer_key = nullptr;
openssl_key *rsa_key::subject_key = nullptr;

TEST_F(rsa_key, loads_the_der_keys_that_openssl_writes) {
  krk both(nullptr);
  EXPECT_EQ(both.importv(bytes_of(signer_key->private_der), (int)signer_key->private_der.size()), 1);
  EXPECT_EQ(both.has_private, 1);
  EXPECT_EQ(both.has_public, 1);
  krk only_public(nullptr);
  EXPECT_EQ(only_public.import(bytes_of(signer_key->public_der), (int)signer_key->public_der.size()), 1);
  EXPECT_EQ(only_public.has_private, 0);
  EXPECT_EQ(only_public.has_public, 1);
  // The key writes itself back in the same PKCS#1 form.
  EXPECT_EQ(der_of(both.rsa, false), signer_key->public_der);
  // PKCS#1 DER has one encoding for a given key, so comparing bytes checks every number in it, the
  // private primes and exponents included.
  EXPECT_EQ(der_of(both.rsa, true), signer_key->private_der);
}

struct der_case {
  const char *what;
  bool is_private;
  std::string der;
  // The complete report text. "fail" goes with bytes that do not parse as exactly one key of the
  // wanted kind, "sanity check failed?" with bytes that parse but whose numbers do not fit
  // together.
  const char *report;
};

TEST_F(rsa_key, refuses_der_that_is_not_one_sound_key) {
  // An RSA modulus is a product of odd primes and so is odd; flipping its lowest bit makes it
  // even. The length stays the same and the DER still parses, which takes the case past the parser
  // to the sanity check.
  std::string even_modulus = subject_key->public_der;
  even_modulus[even_modulus.size() - 6] ^= 1;  // the modulus' last byte sits before "02 03 01 00 01"
  std::string broken_private = subject_key->private_der;
  // In the public DER of a 2048-bit key the modulus starts at offset 9: 4 bytes of SEQUENCE
  // header, 4 of INTEGER header, and a zero byte that keeps the number positive. It is 256 bytes
  // long, so at + 255 below is its last byte.
  std::string modulus = subject_key->public_der.substr(9, 256);
  size_t at = broken_private.find(modulus);
  // Without this check a failed search would wrap npos + 255 around to 254 and change an
  // unintended byte.
  ASSERT_NE(at, std::string::npos);
  broken_private[at + 255] ^= 1;
  const der_case cases[] = {
      {"trailing byte", false, subject_key->public_der + std::string(1, '\0'), "krk::import, fail"},
      {"cut", false, subject_key->public_der.substr(0, 100), "krk::import, fail"},
      {"private as public", false, subject_key->private_der, "krk::import, fail"},
      {"empty", false, "", "krk::import, fail"},
      {"even modulus", false, even_modulus, "krk::import, sanity check failed?"},
      {"trailing byte", true, subject_key->private_der + "x", "krk::importv, fail"},
      {"public as private", true, subject_key->public_der, "krk::importv, fail"},
      {"modulus not p times q", true, broken_private, "krk::importv, sanity check failed?"},
  };
  for (const der_case &c : cases) {
    SCOPED_TRACE(c.what);
    report_recorder recorder;
    krk key(nullptr);
    int loaded =
        c.is_private ? key.importv(bytes_of(c.der), (int)c.der.size()) : key.import(bytes_of(c.der), (int)c.der.size());
    EXPECT_EQ(loaded, 0);
    // A refused import must leave the object as empty as it was, not holding a half-checked key.
    EXPECT_EQ(key.rsa, nullptr);
    EXPECT_EQ(key.has_public, 0);
    ASSERT_EQ(key_reports(recorder).size(), 1u);
    EXPECT_EQ(key_reports(recorder)[0].text, c.report);
    EXPECT_EQ(key_reports(recorder)[0].level, (uint32_t)krel_log_sanity);
  }
}

TEST_F(rsa_key, a_second_key_is_refused_and_the_first_stays) {
  auto key = public_key(*subject_key);
  // Comparing the pointer after the two refused imports shows that the first key object was
  // neither replaced nor rebuilt. has_private staying 0 shows that importv did not add a private
  // half to a public key either.
  EVP_PKEY *first = key->rsa;
  report_recorder recorder;
  EXPECT_EQ(key->import(bytes_of(signer_key->public_der), (int)signer_key->public_der.size()), 0);
  EXPECT_EQ(key->importv(bytes_of(signer_key->private_der), (int)signer_key->private_der.size()), 0);
  EXPECT_EQ(key->rsa, first);
  EXPECT_EQ(key->has_private, 0);
  EXPECT_EQ(recorder.count_text("krk::import, no rk"), 1u);
  EXPECT_EQ(recorder.count_text("krk::importv, no rk"), 1u);
}

TEST_F(rsa_key, signatures_equal_openssl_dgst_sign_and_verify_there) {
  auto signer = private_key(*signer_key, "signer", "f1");
  auto verifier = public_key(*signer_key);
  // The empty text is a valid thing to sign, unlike a null one, which is refused with a report.
  // The 100,000-character text checks that the length of the input is not tied to a key or buffer
  // size.
  const std::string texts[] = {"", "abc", "nonce:0123456789abcdef\n", std::string(100000, 'z')};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    dir->write_file("text", text);
    // By default openssl signs with PKCS#1 v1.5 padding for an RSA key. That padding has no random
    // part, so the same key and text give the same bytes each time and the two signatures can be
    // compared for equality. The command prints raw bytes, hence the base64 call below.
    program_result expected =
        run_program({"openssl", "dgst", "-sha256", "-sign", signer_key->pem_path, dir->file("text")});
    ASSERT_EQ(expected.status, 0) << expected.output;
    std::string signature = signature_of(signer.get(), text);
    EXPECT_EQ(signature, base64(expected.output));
    EXPECT_EQ(verifier->vss(text.c_str(), signature.c_str()), 1);

    // And openssl accepts ours.
    krel_string_buffer raw;
    raw.append_base64_decoded(signature.c_str());
    // The length is given explicitly because a raw signature may contain zero bytes, which would
    // cut a string built from the pointer alone.
    dir->write_file("signature", std::string(raw.text(), (size_t)raw.length));
    program_result verified = run_program({"openssl", "dgst", "-sha256", "-verify", signer_key->public_pem_path,
                                           "-signature", dir->file("signature"), dir->file("text")});
    EXPECT_EQ(verified.status, 0) << verified.output;
  }
}

TEST_F(rsa_key, verification_fails_on_any_change) {
  auto signer = private_key(*signer_key, "signer", "f1");
  auto verifier = public_key(*signer_key);
  auto other = public_key(*subject_key);
  std::string signature = signature_of(signer.get(), "the text");
  report_recorder recorder;
  EXPECT_EQ(verifier->vss("the text", signature.c_str()), 1);
  EXPECT_EQ(verifier->vss("the text.", signature.c_str()), 0);
  EXPECT_EQ(verifier->vss("The text", signature.c_str()), 0);
  EXPECT_EQ(other->vss("the text", signature.c_str()), 0);
  std::string changed = signature;
  // Picks a character that differs from the present one, so that the signature really changes
  // while staying valid base64.
  changed[10] = changed[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(verifier->vss("the text", changed.c_str()), 0);
  EXPECT_EQ(verifier->vss("the text", signature.substr(0, 100).c_str()), 0);
  // A 256-byte signature is 344 base64 characters. The first 340 hold 255 bytes and the eight
  // added characters hold 6 more, so 261 bytes arrive where the key expects 256.
  EXPECT_EQ(verifier->vss("the text", (signature.substr(0, 340) + "AAAAAAAA").c_str()), 0);  // too long
  EXPECT_EQ(verifier->vss("the text", ""), 0);
  EXPECT_EQ(key_reports(recorder).size(), 0u);  // a bad signature is no report
}

// A public key text is "0:name:fingerprint:key:" followed by each signature entry and a colon. The
// entries here are not signatures of anything: epkt and ipkt carry them as text, and checking them
// is left to vpks. Writing the copy out again must give the same text, so nothing is lost or
// reordered on the way.
TEST_F(rsa_key, key_texts_round_trip) {
  auto key = private_key(*subject_key, "some name", "0123abcd");
  add_entry(key.get(), "f1 0 c2lnbmF0dXJl", false);
  add_entry(key.get(), "f2 0 b3RoZXI=", false);
  krel_string_buffer text;
  ASSERT_EQ(key->epkt(&text), 1);
  std::string expected =
      "0:some name:0123abcd:" + base64(subject_key->public_der) + ":f1 0 c2lnbmF0dXJl:f2 0 b3RoZXI=:";
  EXPECT_EQ(std::string(text.text()), expected);

  krk copy(nullptr);
  ASSERT_EQ(copy.ipkt(text.text()), 1);
  EXPECT_STREQ(copy.name, "some name");
  EXPECT_STREQ(copy.fprint, "0123abcd");
  EXPECT_EQ(copy.has_private, 0);
  EXPECT_EQ(der_of(copy.rsa, false), subject_key->public_der);
  EXPECT_EQ(entries(copy.public_signatures), (std::vector<std::string>{"f1 0 c2lnbmF0dXJl", "f2 0 b3RoZXI="}));
  krel_string_buffer again;
  ASSERT_EQ(copy.epkt(&again), 1);
  EXPECT_STREQ(again.text(), text.text());

  // Without entries the text ends "key:", and a missing name reads "(null)".
  krk bare(nullptr);
  bare.import(bytes_of(subject_key->public_der), (int)subject_key->public_der.size());
  krel_string_buffer bare_text;
  ASSERT_EQ(bare.epkt(&bare_text), 1);
  EXPECT_EQ(std::string(bare_text.text()), "0:(null):(null):" + base64(subject_key->public_der) + ":");
  krk bare_copy(nullptr);
  ASSERT_EQ(bare_copy.ipkt(bare_text.text()), 1);
  // The colon that ends the key field must not be read as the start of one empty entry.
  EXPECT_EQ(bare_copy.public_signatures, nullptr);
}

// The key tool writes private key texts with evkt; ivkt must read them back whole.
TEST_F(rsa_key, private_key_texts_round_trip) {
  auto key = private_key(*subject_key, "client", "c1");
  add_entry(key.get(), "v 0 c2ln", false);
  krel_string_buffer text;
  text.set_quiet(1);
  ASSERT_EQ(key->evkt(&text), 1);
  EXPECT_EQ(std::string(text.text()), "0:client:c1:" + base64(subject_key->private_der) + ":v 0 c2ln:");
  text.clear_and_zero();

  // Once there is a private entry, an empty field separates the two lists: "v 0 c2ln::p 0 eA==:"
  // is one public entry, the separator, then one private entry. With no private entries the
  // separator is left out, as in the first text.
  add_entry(key.get(), "p 0 eA==", true);
  ASSERT_EQ(key->evkt(&text), 1);
  EXPECT_EQ(std::string(text.text()), "0:client:c1:" + base64(subject_key->private_der) + ":v 0 c2ln::p 0 eA==:");
  krk copy(nullptr);
  ASSERT_EQ(copy.ivkt(text.text()), 1);
  // The buffer is wiped before the checks, which therefore also show that the key keeps its own
  // copies and does not point into the text it was read from.
  text.clear_and_zero();
  EXPECT_STREQ(copy.name, "client");
  EXPECT_EQ(copy.has_private, 1);
  EXPECT_EQ(der_of(copy.rsa, true), subject_key->private_der);
  EXPECT_EQ(entries(copy.public_signatures), std::vector<std::string>{"v 0 c2ln"});
  EXPECT_EQ(entries(copy.private_signatures), std::vector<std::string>{"p 0 eA=="});

  report_recorder recorder;
  krk empty(nullptr);
  EXPECT_EQ(empty.evkt(&text), 0);
  EXPECT_EQ(recorder.count_text("krk::evkt, byte convert failed."), 1u);
}

// The base64 of the public key alone takes 360 characters, so 100 bytes cannot hold the text. epkt
// has to return 0 and must not pass off a cut text as a whole one.
TEST_F(rsa_key, a_key_text_that_does_not_fit_is_a_failure) {
  auto key = public_key(*subject_key);
  krel_string_buffer small;
  small.init_heap(100);
  small.set_quiet(1);
  EXPECT_EQ(key->epkt(&small), 0);
}

TEST_F(rsa_key, signature_lists_stop_at_an_empty_field) {
  std::string public_key_field = base64(subject_key->public_der);
  std::string private_key_field = base64(subject_key->private_der);
  struct list_case {
    std::string text;
    bool is_private;
    std::vector<std::string> public_entries;
    std::vector<std::string> private_entries;
  };
  // An empty field ends the current list. In a private text the first one moves reading from the
  // public to the private list and the second ends it: ":a::p:q::r:" gives a, then p and q, and r
  // is dropped. A public text has just one list, so whatever follows its first empty field is
  // dropped.
  const list_case cases[] = {
      {"0:n:f:" + public_key_field, false, {}, {}},
      {"0:n:f:" + public_key_field + ":a 0 x:b 0 y", false, {"a 0 x", "b 0 y"}, {}},
      {"0:n:f:" + public_key_field + ":a 0 x::b 0 y:", false, {"a 0 x"}, {}},
      {"0:n:f:" + private_key_field + "::p 0 z:", true, {}, {"p 0 z"}},
      {"0:n:f:" + private_key_field + ":a:b:", true, {"a", "b"}, {}},
      {"0:n:f:" + private_key_field + ":a::p:q::r:", true, {"a"}, {"p", "q"}},
  };
  for (const list_case &c : cases) {
    // The end of the text is where the cases differ; the start is the same long key.
    SCOPED_TRACE(c.text.substr(c.text.size() - 12));
    krk key(nullptr);
    ASSERT_EQ(c.is_private ? key.ivkt(c.text.c_str()) : key.ipkt(c.text.c_str()), 1);
    EXPECT_EQ(key.has_private, c.is_private ? 1 : 0);
    EXPECT_EQ(entries(key.public_signatures), c.public_entries);
    EXPECT_EQ(entries(key.private_signatures), c.private_entries);
  }
}

// A key text of 260 KB could carry 130,000 one-character entries; a key carries at
// most krel_key_signature_limit over both lists, and a text with more leaves no key.
TEST_F(rsa_key, signature_entries_are_bounded) {
  const int limit = krel_key_signature_limit;
  // Builds numbered entries, "s0:s1:s2:" for 3, so that the first and last names show both the
  // order and that none is missing.
  auto entries_of = [](int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "s" + std::to_string(i) + ":";
    return text;
  };
  std::string public_head = "0:n:f:" + base64(subject_key->public_der) + ":";
  std::string private_head = "0:n:f:" + base64(subject_key->private_der) + ":";
  std::string one_character_entries;
  for (int i = 0; i < 130000; i++) one_character_entries += "s:";
  struct bound_case {
    const char *what;
    std::string text;
    bool is_private;
    int public_count;  // -1: refused
    int private_count;
  };
  // The private cases split their entries over both lists: 100 + (limit - 100) is exactly the
  // limit and loads, 100 + (limit - 99) is one more and is refused. They need a limit of at least
  // 100, or the second count would be negative.
  const bound_case cases[] = {
      {"public text at the limit", public_head + entries_of(limit), false, limit, 0},
      {"public text past the limit", public_head + entries_of(limit + 1), false, -1, 0},
      {"260 KB of one-character entries", public_head + one_character_entries, false, -1, 0},
      {"entries after an empty field are not read", public_head + entries_of(limit) + ":" + entries_of(10), false,
       limit, 0},
      {"private text at the limit over both lists", private_head + entries_of(100) + ":" + entries_of(limit - 100),
       true, 100, limit - 100},
      {"private text past the limit over both lists", private_head + entries_of(100) + ":" + entries_of(limit - 99),
       true, -1, 0},
  };
  for (const bound_case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *operation = c.is_private ? "ivkt" : "ipkt";
    report_recorder recorder;
    krk key(nullptr);
    int loaded = c.is_private ? key.ivkt(c.text.c_str()) : key.ipkt(c.text.c_str());
    std::string report =
        "krk::" + std::string(operation) + ", more than " + std::to_string(limit) + " signature entries?";
    // The key field comes before the entries in the text and is sound in these cases, so the
    // checks show that passing the limit drops the key too, along with entries already read from
    // either list.
    if (c.public_count < 0) {
      EXPECT_EQ(loaded, 0);
      EXPECT_EQ(recorder.count_text(report), 1u);
      EXPECT_EQ(key.rsa, nullptr);
      EXPECT_EQ(key.has_public, 0);
      EXPECT_EQ(key.has_private, 0);
      EXPECT_EQ(key.public_signatures, nullptr);
      EXPECT_EQ(key.private_signatures, nullptr);
      continue;
    }
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(recorder.count_text(report), 0u);
    std::vector<std::string> public_entries = entries(key.public_signatures);
    std::vector<std::string> private_entries = entries(key.private_signatures);
    // Stops the test on a wrong count, because front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ((int)public_entries.size(), c.public_count);
    ASSERT_EQ((int)private_entries.size(), c.private_count);
    // In text order.
    EXPECT_EQ(public_entries.front(), "s0");
    EXPECT_EQ(public_entries.back(), "s" + std::to_string(c.public_count - 1));
    if (c.private_count > 0) {
      EXPECT_EQ(private_entries.back(), "s" + std::to_string(c.private_count - 1));
    }
  }
}

TEST_F(rsa_key, key_text_failures_have_their_own_reports) {
  struct text_case {
    const char *text;
    const char *field_report;  // after "krk::ipkt, " or "krk::ivkt, "
    const char *name_after;
  };
  // The cases go through the fields from left to right, each failing at a later one. "=AAA" is not
  // accepted as base64, while "AAAA" is, but decodes to 3 bytes that are no key. The name is
  // already set when the third field turns out to be missing, so after a failure a caller can rely
  // on rsa being null but not on name being null.
  const text_case cases[] = {
      {"", "no version?", nullptr},
      {"x:n:f:AAAA:", "no version?", nullptr},
      {"1:n:f:AAAA:", "bad version?", nullptr},
      {"0", "null string 1?", nullptr},
      {"0:name", "null string 2?", nullptr},
      {"0:name:fprint", "null string 3?", "name"},
      {"0:name:fprint:", "bad b4 tag?", "name"},
      {"0:name:fprint:=AAA:", "bad b4 tag?", "name"},
      {"0:name:fprint:AAAA:", "bad b4 data?", "name"},
  };
  for (const char *operation : {"ipkt", "ivkt"}) {
    // The second letter tells the two apart: "ivkt" has a v there, "ipkt" a p.
    bool is_private = operation[1] == 'v';
    for (const text_case &c : cases) {
      SCOPED_TRACE(std::string(operation) + " " + c.text);
      report_recorder recorder;
      krk key(nullptr);
      EXPECT_EQ(is_private ? key.ivkt(c.text) : key.ipkt(c.text), 0);
      EXPECT_EQ(key.rsa, nullptr);
      EXPECT_EQ(recorder.count_text("krk::" + std::string(operation) + ", " + c.field_report), 1u);
      if (c.name_after) {
        EXPECT_STREQ(key.name, c.name_after);
      } else {
        EXPECT_EQ(key.name, nullptr);
      }
    }
    report_recorder recorder;
    krk key(nullptr);
    EXPECT_EQ(is_private ? key.ivkt(nullptr) : key.ipkt(nullptr), 0);
    ASSERT_EQ(key_reports(recorder).size(), 1u);
    EXPECT_EQ(key_reports(recorder)[0].text, "krk::" + std::string(operation) + ", null string 0?");
    // A null text is reported at different levels by the two methods, krel_log_sanity for ivkt and
    // krel_log_perr for ipkt.
    EXPECT_EQ(key_reports(recorder)[0].level, is_private ? (uint32_t)krel_log_sanity : (uint32_t)krel_log_perr);
  }
}

// The overflow report of a full buffer prints its first characters; buffers that hold
// a private key text must not.
TEST_F(rsa_key, private_key_texts_never_reach_an_overflow_report) {
  // The name is 10 characters longer than a field may be, so the overflow happens while a buffer
  // holds nothing but S characters, and a report quoting its start would contain "SSSS". The name
  // itself is cut to krel_key_text_capacity.
  std::string secret = "0:" + std::string(krel_key_text_capacity + 10, 'S') + ":f:AAAA:";
  report_recorder recorder;
  krk key(nullptr);
  EXPECT_EQ(key.ivkt(secret.c_str()), 0);
  EXPECT_EQ(recorder.count_containing("SSSS"), 0u);
  EXPECT_EQ(strlen(key.name), (size_t)krel_key_text_capacity);
}

TEST_F(rsa_key, envelopes_open_into_keys) {
  auto source = private_key(*subject_key, "client", "c1");
  add_entry(source.get(), "v 0 c2ln", false);
  krel_string_buffer public_text;
  ASSERT_EQ(source->epkt(&public_text), 1);
  std::string private_text = "0:client:c1:" + base64(subject_key->private_der) + ":v 0 c2ln:";

  krk opened_public(nullptr);
  // The + 1 seals the terminating NUL along with the text. The opened bytes are read as a C
  // string, and importv2 refuses contents without that NUL, as
  // envelope_failures_have_their_own_reports shows.
  std::string public_envelope = sealed(std::string(public_text.text(), (size_t)public_text.length + 1), "Pa55word");
  ASSERT_EQ(opened_public.import2(public_envelope.data(), (int)public_envelope.size(), "Pa55word"), 1);
  EXPECT_STREQ(opened_public.name, "client");
  EXPECT_EQ(opened_public.has_private, 0);

  krk opened_private(nullptr);
  std::string private_envelope = sealed(private_text + std::string(1, '\0'), "8charsXY");
  ASSERT_EQ(opened_private.importv2(private_envelope.data(), (int)private_envelope.size(), "8charsXY"), 1);
  EXPECT_EQ(opened_private.has_private, 1);
  EXPECT_EQ(entries(opened_private.public_signatures), std::vector<std::string>{"v 0 c2ln"});
  // The two envelopes were opened separately; a signature made with one key and accepted by the
  // other shows that they hold matching halves.
  std::string signature = signature_of(&opened_private, "nonce");
  EXPECT_EQ(opened_public.vss("nonce", signature.c_str()), 1);
}

TEST_F(rsa_key, envelope_failures_have_their_own_reports) {
  std::string private_text = "0:client:c1:" + base64(subject_key->private_der) + ":";
  std::string good = sealed(private_text + std::string(1, '\0'), "pass");
  // Without its NUL the key text would run past the opened bytes.
  std::string unterminated = sealed(private_text, "pass");
  std::string flipped = good;
  flipped[40] ^= 4;
  struct envelope_case {
    const char *what;
    std::string envelope;
    const char *pass;
    const char *report;  // after "krk::import2, " or "krk::importv2, "
  };
  // "ki failed" means the envelope did not open, and a wrong pass, a changed bit and a cut all
  // give that same report. "ip failed" means it opened but its contents were not accepted. In the
  // last case the length 12 counts the 11 characters and the literal's NUL, so the text is
  // terminated and fails only for its key field.
  const envelope_case cases[] = {
      {"wrong pass", good, "Pass", "ki failed"},
      {"null pass", good, nullptr, "ki failed"},
      {"flipped bit", flipped, "pass", "ki failed"},
      {"cut", good.substr(0, good.size() - 1), "pass", "ki failed"},
      {"too short", good.substr(0, 20), "pass", "ki failed"},
      {"no terminating NUL", unterminated, "pass", "ip failed"},
      {"not a key text", sealed(std::string("0:n:f:AAAA:", 12), "pass"), "pass", "ip failed"},
  };
  for (const envelope_case &c : cases) {
    SCOPED_TRACE(c.what);
    report_recorder recorder;
    krk key(nullptr);
    EXPECT_EQ(key.importv2(c.envelope.data(), (int)c.envelope.size(), c.pass), 0);
    EXPECT_EQ(key.rsa, nullptr);
    EXPECT_EQ(recorder.count_text(std::string("krk::importv2, ") + c.report), 1u);
    report_recorder public_recorder;
    // The same object can be used again because the failed importv2 left rsa null; otherwise this
    // call would report "no rk".
    EXPECT_EQ(key.import2(c.envelope.data(), (int)c.envelope.size(), c.pass), 0);
    EXPECT_EQ(public_recorder.count_text(std::string("krk::import2, ") + c.report), 1u);
  }
  report_recorder recorder;
  // Both the envelope and the pass are right here, so the refusal comes only from the key already
  // held.
  auto loaded = public_key(*subject_key);
  EXPECT_EQ(loaded->importv2(good.data(), (int)good.size(), "pass"), 0);
  EXPECT_EQ(loaded->import2(good.data(), (int)good.size(), "pass"), 0);
  EXPECT_EQ(recorder.count_text("krk::importv2, no rk"), 1u);
  EXPECT_EQ(recorder.count_text("krk::import2, no rk"), 1u);
}

TEST_F(rsa_key, signing_and_export_failures_have_their_own_reports) {
  auto only_public = public_key(*subject_key);
  auto both = private_key(*subject_key, "n", "f");
  krk empty(nullptr);
  krel_string_buffer buffer;
  krel_string_buffer small;
  // 20 bytes are far too few for the 344 base64 characters of a signature, which brings about the
  // "out of space?" case.
  small.init_heap(20);
  small.set_quiet(1);
  struct failure_case {
    const char *report;
    // Lambdas without captures convert to this plain function pointer, so the objects come in as
    // parameters: a key with only the public half, a full key, an empty one, a roomy buffer and
    // the small one. Each case uses the ones it needs.
    int (*call)(krk *only_public, krk *both, krk *empty, krel_string_buffer *buffer, krel_string_buffer *small);
  };
  const failure_case cases[] = {
      {"krk::ss, pk was null?",
       [](krk *p, krk *, krk *, krel_string_buffer *b, krel_string_buffer *) { return p->ss(b, "x"); }},
      {"krk::ss, value was null?",
       [](krk *, krk *k, krk *, krel_string_buffer *b, krel_string_buffer *) { return k->ss(b, nullptr); }},
      {"krk::ss, out of space?",
       [](krk *, krk *k, krk *, krel_string_buffer *, krel_string_buffer *s) { return k->ss(s, "x"); }},
      {"krk::vss, pk was null?",
       [](krk *, krk *, krk *e, krel_string_buffer *, krel_string_buffer *) { return e->vss("x", "AAAA"); }},
      {"krk::vss, value was null?",
       [](krk *p, krk *, krk *, krel_string_buffer *, krel_string_buffer *) { return p->vss(nullptr, "AAAA"); }},
      {"krk::vss, vss was null?",
       [](krk *p, krk *, krk *, krel_string_buffer *, krel_string_buffer *) { return p->vss("x", nullptr); }},
      {"krk::epkt, byte convert failed.",
       [](krk *, krk *, krk *e, krel_string_buffer *b, krel_string_buffer *) { return e->epkt(b); }},
      {"krk::vpks, byte convert failed.",
       [](krk *, krk *, krk *e, krel_string_buffer *b, krel_string_buffer *) { return e->public_signing_text(b); }},
      {"krk::vxks, byte convert failed.",
       [](krk *p, krk *, krk *, krel_string_buffer *b, krel_string_buffer *) { return p->private_signing_text(b); }},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.report);
    report_recorder recorder;
    // The signing text methods report under the names of the checks they serve,
    // public_signing_text as krk::vpks and private_signing_text as krk::vxks.
    EXPECT_EQ(c.call(only_public.get(), both.get(), &empty, &buffer, &small), 0);
    ASSERT_EQ(key_reports(recorder).size(), 1u);
    EXPECT_EQ(key_reports(recorder)[0].text, c.report);
    EXPECT_EQ(key_reports(recorder)[0].level, (uint32_t)krel_log_sanity);
  }
}

// These exact bytes are what signatures are made over: name, fingerprint and base64 key, each
// ended by a newline. Changing the layout would invalidate every signature already issued.
TEST_F(rsa_key, signing_texts) {
  auto key = private_key(*subject_key, "client", "c1");
  krel_string_buffer public_text;
  ASSERT_EQ(key->public_signing_text(&public_text), 1);
  EXPECT_EQ(std::string(public_text.text()), "client\nc1\n" + base64(subject_key->public_der) + "\n");
  krel_string_buffer private_text;
  private_text.set_quiet(1);
  ASSERT_EQ(key->private_signing_text(&private_text), 1);
  EXPECT_EQ(std::string(private_text.text()), "client\nc1\n" + base64(subject_key->private_der) + "\n");
  private_text.clear_and_zero();
  krk unnamed(nullptr);
  unnamed.import(bytes_of(subject_key->public_der), (int)subject_key->public_der.size());
  krel_string_buffer unnamed_text;
  ASSERT_EQ(unnamed.public_signing_text(&unnamed_text), 1);
  // 14 characters are two times "(null)\n", the places of the missing name and fingerprint.
  EXPECT_EQ(std::string(unnamed_text.text()).substr(0, 14), "(null)\n(null)\n");
}

TEST_F(rsa_key, the_verification_chain) {
  auto verifier = private_key(*signer_key, "verification", "V1");
  auto client = private_key(*subject_key, "client", "C1");
  report_recorder recorder;
  // The recorder covers the whole test, and its last line expects no key reports: a missing entry
  // or a signature that does not match is an ordinary answer of 0, not a fault to be logged.
  EXPECT_EQ(client->vpks(verifier.get()), 0);  // no entry yet: no report
  sign_public(client.get(), verifier.get());
  sign_private(client.get(), verifier.get());
  EXPECT_EQ(client->vpks(verifier.get()), 1);
  EXPECT_EQ(client->vxks(verifier.get()), 1);

  // What a peer sees: the client's public key text, checked with the public
  // verification key only.
  krel_string_buffer text;
  ASSERT_EQ(client->epkt(&text), 1);
  krk peer(nullptr);
  ASSERT_EQ(peer.ipkt(text.text()), 1);
  krk anchor(nullptr);
  anchor.import(bytes_of(signer_key->public_der), (int)signer_key->public_der.size());
  anchor.fprint = strdup("v1");  // fingerprints match as words, ignoring case
  EXPECT_EQ(peer.vpks(&anchor), 1);

  // A key whose fingerprint stands in no entry; a signer that did not sign.
  auto stranger = private_key(*subject_key, "stranger", "S1");
  // S1 matches no entry, so there is no signature to check. With the fingerprint changed to V1 the
  // entry is found, but it was made with another key and verification fails: the fingerprint only
  // selects the entry, it proves nothing.
  EXPECT_EQ(peer.vpks(stranger.get()), 0);
  free(stranger->fprint);
  stranger->fprint = strdup("V1");
  EXPECT_EQ(peer.vpks(stranger.get()), 0);
  // The same key under another name is another signing text.
  krel_replace_string(&peer.name, "impostor");
  // The name is part of the signing text, which now starts "impostor\n" where "client\n" was
  // signed, so the unchanged signature no longer fits.
  EXPECT_EQ(peer.vpks(&anchor), 0);
  EXPECT_EQ(key_reports(recorder).size(), 0u);
}

TEST_F(rsa_key, only_the_first_matching_entry_counts) {
  auto verifier = private_key(*signer_key, "verification", "V1");
  auto client = private_key(*subject_key, "client", "C1");
  // The entry is well formed and its fingerprint matches, but AAAA is no valid signature. The
  // search stops there, so the good entry behind it does not help; with the order reversed below,
  // the bad one is not reached.
  add_entry(client.get(), "V1 0 AAAA", false);
  sign_public(client.get(), verifier.get());
  EXPECT_EQ(client->vpks(verifier.get()), 0);
  free_extra_list(&client->public_signatures);
  sign_public(client.get(), verifier.get());
  add_entry(client.get(), "V1 0 AAAA", false);
  EXPECT_EQ(client->vpks(verifier.get()), 1);
}

TEST_F(rsa_key, malformed_entries_have_their_own_reports) {
  auto verifier = private_key(*signer_key, "verification", "V1");
  struct entry_case {
    const char *entry;
    const char *report;  // after "krk::vpks, " or "krk::vxks, "
  };
  // Each entry starts with the verifier's fingerprint V1, so it is the one picked and parsed. The
  // version must be a number that is not negative, and only 0 is supported: x and -1 count as no
  // version, 1 as a bad one. "V1 0" passes the version and lacks the signature.
  const entry_case cases[] = {
      {"V1", "no version?"},         {"V1 x AAAA", "no version?"}, {"V1 -1 AAAA", "no version?"},
      {"V1 1 AAAA", "bad version?"}, {"V1 0", "null string?"},
  };
  // The same entry goes into the private or the public list, and vxks and vpks must treat it alike
  // except for the name in the report.
  for (bool is_private : {false, true}) {
    for (const entry_case &c : cases) {
      SCOPED_TRACE(c.entry);
      auto client = private_key(*subject_key, "client", "C1");
      add_entry(client.get(), c.entry, is_private);
      report_recorder recorder;
      EXPECT_EQ(is_private ? client->vxks(verifier.get()) : client->vpks(verifier.get()), 0);
      ASSERT_EQ(key_reports(recorder).size(), 1u);
      EXPECT_EQ(key_reports(recorder)[0].text, std::string(is_private ? "krk::vxks, " : "krk::vpks, ") + c.report);
    }
  }
}

}  // namespace
