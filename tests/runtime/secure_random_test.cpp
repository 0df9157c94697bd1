/*
 * Checks the secure random text and byte functions through what can be seen of their output:
 * alphabet, length, variety and return values. A table drives the same checks over the text forms,
 * while separate tests cover doubled letters, independence from the replayable generator and
 * unusual arguments.
 */
#include "runtime/secure_random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/random.h"
#include "runtime/string_buffer.h"
#include "support/report_recorder.h"

namespace {

struct text_form {
  const char *name;
  int (*append)(krel_string_buffer *, int);
  const char *alphabet;
};

// The last alphabet has 33 characters: the digits and the lower-case letters without h, j and s.
const text_form forms[] = {
    {"hex", krel_secure_random_hex, "0123456789abcdef"},
    {"base32", krel_secure_random_base32, "0123456789abcdefghijklmnopqrstuv"},
    {"base64", krel_secure_random_base64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    {"alnum", krel_secure_random_alnum, "0123456789abcdefgiklmnopqrtuvwxyz"},
};

// Each form appends exactly n characters of its alphabet and, over a long text,
// every character of it; two texts are never the same.
TEST(secure_random, texts_use_the_generator_alphabets) {
  for (const text_form &form : forms) {
    krel_string_buffer text;
    // The leading character proves that the form appends and does not overwrite; it is skipped
    // before the checks.
    text.append("x");
    ASSERT_EQ(form.append(&text, 4000), 1) << form.name;
    std::string s = text.text() + 1;
    EXPECT_EQ(s.size(), 4000u) << form.name;
    EXPECT_EQ(s.find_first_not_of(form.alphabet), std::string::npos) << form.name;
    // With 64 characters, 4000 draws give about 62 of each, so one missing by chance is
    // practically impossible.
    EXPECT_EQ(std::set<char>(s.begin(), s.end()).size(), strlen(form.alphabet)) << form.name;

    krel_string_buffer a, b;
    form.append(&a, 16);
    form.append(&b, 16);
    EXPECT_STRNE(a.text(), b.text()) << form.name;
  }
}

TEST(secure_random, alnum_never_doubles_g) {
  krel_string_buffer text;
  ASSERT_EQ(krel_secure_random_alnum(&text, 5000), 1);
  // Independent draws from 33 characters would give about 5000 / 1089, or four to five, such
  // pairs, so the text is long enough to show a missing rule.
  EXPECT_EQ(std::string(text.text()).find("gg"), std::string::npos);
}

// Secure draws leave the replayable generator alone.
TEST(secure_random, global_generator_is_not_drawn) {
  krel_random_reset();
  krel_string_buffer text;
  krel_secure_random_base32(&text, 32);
  unsigned char bytes[16];
  krel_secure_random_bytes(bytes, sizeof(bytes));
  Random fresh;
  // After the reset, the global generator must still give the first value of a fresh one; a single
  // draw from it above would shift the sequence.
  EXPECT_EQ(krel_random_raw(), fresh.raw());
}

TEST(secure_random, edge_arguments) {
  report_recorder reports;
  EXPECT_EQ(krel_secure_random_hex(nullptr, 4), 0);
  EXPECT_EQ(reports.count_text("Error in krel_secure_random_hex(), NULL buffer."), 1u);
  EXPECT_EQ(krel_secure_random_bytes(nullptr, 0), 1);
  krel_string_buffer text;
  EXPECT_EQ(krel_secure_random_base32(&text, 0), 1);
  EXPECT_EQ(krel_secure_random_base32(&text, -3), 1);
  EXPECT_EQ(text.length, 0);

  krel_string_buffer small;
  small.init_heap(5);
  small.set_quiet(1);
  // A cut text still returns 1, so the result alone does not tell a caller that all 100 digits
  // were written.
  EXPECT_EQ(krel_secure_random_hex(&small, 100), 1);  // cut at the capacity
  EXPECT_EQ(small.length, 5);
  small.destroy_heap();
}

}  // namespace
