// The GL probe through its seam: which candidate set it keeps, how it encodes the
// sets for the toolkit, and what it logs at each debug level.

#include <gtest/gtest.h>
#include <wx/glcanvas.h>

#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "widgets/gl_config.h"

namespace {

// A fake display stands in for the toolkit's support check: it answers the probe from
// supported_sets and records each list it is asked about. The probe leaves its choice in the
// global gl_attribute_list, which the tests read back and compare with a candidate's encoding,
// along with the exact log lines. Candidates are numbered from 1 here but indexed from 0 in the
// table. Since this state is global, the fixture installs and removes the display, while each test
// sets its own supported sets and debug level.
std::vector<int> encoded(int candidate_number) {
  int list[gl_attribute_list_size];
  int count = build_gl_attributes(gl_candidates[candidate_number - 1], list, gl_attribute_list_size);
  return std::vector<int>(list, list + count);
}

// Copies up to and including the terminating zero, so that lists compare equal to encoded ones.
// The loop bound stops it if no zero is found.
std::vector<int> chosen_list() {
  std::vector<int> list;
  for (int i = 0; i < gl_attribute_list_size; ++i) {
    list.push_back(gl_attribute_list[i]);
    if (gl_attribute_list[i] == 0) break;
  }
  return list;
}

// The display of the test: it supports the candidate sets (numbered from 1) in here.
std::set<int> supported_sets;
std::vector<std::vector<int>> asked;

// The probe passes just a zero-terminated list, not a number, so the answer comes from encoding
// each supported set and comparing whole lists.
bool test_display(const int *attributes) {
  std::vector<int> list;
  for (const int *a = attributes;; ++a) {
    list.push_back(*a);
    if (*a == 0) break;
  }
  asked.push_back(list);
  for (int number : supported_sets)
    if (encoded(number) == list) return true;
  return false;
}

// Builds the line expected for one candidate from the table itself, so changed values in the table
// need no change here.
std::string line(const char *outcome, int number, bool preferred = false) {
  const gl_candidate &c = gl_candidates[number - 1];
  return std::string("autodetect_gl_config() - ") + outcome + " for sample buffers " +
         std::to_string(c.sample_buffers) + ", supersample count " + std::to_string(c.samples) + ", depth buffer " +
         std::to_string(c.depth_bits) + "." + (preferred ? " (preferred)" : "") + "\n";
}

// Does not reset supported_sets, so a test must fill it before it probes.
class GlProbe : public testing::Test {
 protected:
  void SetUp() override {
    previous = krel_set_gl_display_test(test_display);
    asked.clear();
  }
  void TearDown() override { krel_set_gl_display_test(previous); }

  krel_gl_display_test previous = nullptr;
  report_state_guard report_state;
};

TEST(GlAttributes, EachCandidateIsEncodedWithOnlyItsNonZeroValues) {
  struct row {
    int number;
    std::vector<int> list;
  };
  // A zero value drops its attribute code too: set 8 has sample buffers but no sample count, so
  // WX_GL_SAMPLES is absent, and set 13 keeps just the two flags and the terminator.
  const row rows[] = {
      {1, {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_SAMPLE_BUFFERS, 1, WX_GL_SAMPLES, 9, WX_GL_DEPTH_SIZE, 32, 0}},
      {6, {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_SAMPLE_BUFFERS, 1, WX_GL_SAMPLES, 4, WX_GL_DEPTH_SIZE, 16, 0}},
      {8, {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_SAMPLE_BUFFERS, 1, WX_GL_DEPTH_SIZE, 24, 0}},
      {10, {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 32, 0}},
      {13, {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, 0}},
  };
  for (const row &r : rows) EXPECT_EQ(encoded(r.number), r.list) << "set " << r.number;
  // The toolkit's codes, as the attribute lists are stored and compared by number.
  EXPECT_EQ(encoded(10), (std::vector<int>{1, 4, 11, 32, 0}));

  // Set 1 needs nine numbers with its terminator, one more than fits, and the result is 0 instead
  // of a cut-off list. A null list gives 0 as well.
  int small[8];
  EXPECT_EQ(build_gl_attributes(gl_candidates[0], small, 8), 0);
  EXPECT_EQ(build_gl_attributes(gl_candidates[0], nullptr, 64), 0);
}

TEST_F(GlProbe, ADisplayWithOnlySetTenKeepsItAndLogsEveryAnswer) {
  supported_sets = {10};
  krel_debug_level = 3;
  log_capture capture;
  EXPECT_EQ(autodetect_gl_config(), 1);
  EXPECT_EQ(chosen_list(), (std::vector<int>{WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 32, 0}));
  std::string expected;
  // The probe does not stop at its first success: sets 11 to 13 are still asked about and logged
  // after set 10 is kept.
  for (int n = 1; n <= 9; ++n) expected += line("failure", n);
  expected += line("success", 10, true);
  for (int n = 11; n <= 13; ++n) expected += line("failure", n);
  EXPECT_EQ(capture.text(), expected);
  // Every set is asked about, in the order of the table.
  ASSERT_EQ(asked.size(), 13u);
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(asked[n - 1], encoded(n)) << n;
}

TEST_F(GlProbe, TheFirstSupportedSetIsKeptAndLaterOnesAreOnlyLogged) {
  // The order written here means nothing. The table's order decides, so 5 wins over 8 and 12.
  supported_sets = {8, 5, 12};
  krel_debug_level = 3;
  log_capture capture;
  EXPECT_EQ(autodetect_gl_config(), 1);
  EXPECT_EQ(chosen_list(), encoded(5));
  std::string text = capture.text();
  EXPECT_NE(text.find(line("success", 5, true)), std::string::npos);
  EXPECT_NE(text.find(line("success", 8)), std::string::npos);
  EXPECT_NE(text.find(line("success", 12)), std::string::npos);
  EXPECT_EQ(text.find("(preferred)"), text.rfind("(preferred)")) << "only one set is preferred";
}

TEST_F(GlProbe, WithoutASupportedSetTheListIsEmptyAndTheErrorPrintsAboveLevelZero) {
  struct row {
    int debug_level;
    std::string log;
  };
  std::string failures;
  for (int n = 1; n <= 13; ++n) failures += line("failure", n);
  const std::string error = "Error in autodetect_gl_config() - no valid configurations found.\n";
  // The final error prints from level 1 up, and the answers for single sets appear at level 3.
  const row rows[] = {{0, ""}, {1, error}, {2, error}, {3, failures + error}};
  for (const row &r : rows) {
    // A list kept by an earlier probe must not survive a probe that finds nothing.
    supported_sets = {1};
    // The seeding probe runs before the capture starts, so the text checked below comes from the
    // second probe alone.
    krel_debug_level = 0;
    ASSERT_EQ(autodetect_gl_config(), 1);
    supported_sets = {};
    krel_debug_level = r.debug_level;
    log_capture capture;
    EXPECT_EQ(autodetect_gl_config(), 0);
    EXPECT_EQ(chosen_list(), std::vector<int>{0});
    EXPECT_EQ(capture.text(), r.log) << "level " << r.debug_level;
  }
}

TEST_F(GlProbe, BelowLevelThreeTheAnswersAreNotLogged) {
  supported_sets = {10};
  krel_debug_level = 2;
  log_capture capture;
  EXPECT_EQ(autodetect_gl_config(), 1);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
