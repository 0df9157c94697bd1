// The display size with its fall-backs (through the seam for the display's reported
// client area), the desktop's monitors cleared of nonsense (through the seam for the
// reported monitors), and the fold of wide text into 8-bit ASCII.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/string_buffer.h"
#include "support/log_capture.h"
#include "widgets/display_utils.h"

namespace {

// The tests write the area here before they ask for a display size, and reported() hands it out,
// so the answers do not depend on a real screen.
wxRect reported_area;

wxRect reported(const wxWindow *) {
  return reported_area;
}

// Each test runs with reported() as the display's source. The source that was there before is put
// back afterwards, so that later tests do not get a made-up area.
class DisplaySize : public testing::Test {
 protected:
  void SetUp() override { previous = krel_set_display_area_source(reported); }
  void TearDown() override { krel_set_display_area_source(previous); }

  krel_display_area_source previous = nullptr;
  report_state_guard report_state;
};

TEST_F(DisplaySize, NonsenseFromTheDisplayIsReplacedAndReportedByDebugLevel) {
  struct row {
    wxSize reported;
    int debug_level;
    int w, h, result;
    std::string log;
  };
  const std::string x_error = "Error in OnInit(), got bogus screen/display xsize of 0.  Setting to 640.\n";
  const std::string y_error = "Error in OnInit(), got bogus screen/display ysize of 0.  Setting to 480.\n";
  // One bad side makes the result 0, but the good side is kept: 1024 x 0 gives 1024 x 480. Level 1
  // reports the replaced sides, and level 2 adds the line with the final size, also when nothing
  // was wrong.
  const row rows[] = {
      {{0, 0}, 0, 640, 480, 0, ""},
      {{0, 0}, 1, 640, 480, 0, x_error + y_error},
      {{0, 0}, 2, 640, 480, 0, x_error + y_error + "OnInit(), got screen/display size of 640, 480.\n"},
      {{1024, 0}, 1, 1024, 480, 0, y_error},
      {{1024, 0}, 2, 1024, 480, 0, y_error + "OnInit(), got screen/display size of 1024, 480.\n"},
      {{-7, 600}, 1, 640, 600, 0, "Error in OnInit(), got bogus screen/display xsize of -7.  Setting to 640.\n"},
      {{1280, 1024}, 1, 1280, 1024, 1, ""},
      {{1280, 1024}, 2, 1280, 1024, 1, "OnInit(), got screen/display size of 1280, 1024.\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.reported.x << "x" << r.reported.y << " at level " << r.debug_level);
    reported_area = wxRect(wxPoint(0, 0), r.reported);
    krel_debug_level = r.debug_level;
    log_capture capture;
    // No row expects -1, so a call that leaves an output unwritten fails the checks.
    int w = -1;
    int h = -1;
    EXPECT_EQ(get_window_display_size(nullptr, &w, &h), r.result);
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(capture.text(), r.log);
  }
}

TEST_F(DisplaySize, AnswersThroughWhicheverPointersAreGiven) {
  // The height is bad here and the width is good. The result is 0 even when only the width is
  // asked for, so it judges both sides and not just those with a pointer.
  reported_area = wxRect(0, 0, 800, 0);
  krel_debug_level = 0;
  int w = -1;
  EXPECT_EQ(get_window_display_size(nullptr, &w, nullptr), 0);
  EXPECT_EQ(w, 800);
  int h = -1;
  EXPECT_EQ(get_window_display_size(nullptr, nullptr, &h), 0);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(get_window_display_size(nullptr, nullptr, nullptr), 0);
}

std::vector<krel_display_area> reported_monitors;

// Reads the list on every call, so a row takes effect as soon as it is assigned.
std::vector<krel_display_area> reported_desktop() {
  return reported_monitors;
}

TEST(DesktopMonitors, MonitorsOfNoSizeAreLeftOutAndTheListIsNeverEmpty) {
  krel_desktop_areas_source previous = krel_set_desktop_areas_source(reported_desktop);
  const wxRect left(0, 0, 1920, 1080);
  const wxRect right(1920, 0, 1280, 1024);
  // With no usable monitor the answer is one area of 640 x 480 at the origin. In the third row the
  // 1280 x 0 monitor is dropped although its usable part has a size: the whole area decides.
  const struct {
    std::vector<krel_display_area> reported;
    std::vector<krel_display_area> kept;
  } rows[] = {
      {{}, {{wxRect(0, 0, 640, 480), wxRect(0, 0, 640, 480)}}},
      {{{wxRect(0, 0, 0, 0), wxRect(0, 0, 0, 0)}}, {{wxRect(0, 0, 640, 480), wxRect(0, 0, 640, 480)}}},
      {{{left, wxRect(0, 30, 1920, 1050)}, {wxRect(1920, 0, 1280, 0), right}}, {{left, wxRect(0, 30, 1920, 1050)}}},
      // A usable part of no size: the whole monitor is usable.
      {{{left, wxRect(0, 0, 0, 1080)}, {right, right}}, {{left, left}, {right, right}}},
  };
  for (const auto &r : rows) {
    reported_monitors = r.reported;
    const std::vector<krel_display_area> kept = krel_desktop_display_areas();
    // The loop below indexes r.kept by the length of kept, so a difference in length has to end
    // the test here.
    ASSERT_EQ(kept.size(), r.kept.size()) << r.reported.size();
    for (size_t i = 0; i < kept.size(); i++) {
      EXPECT_EQ(kept[i].whole, r.kept[i].whole) << i;
      EXPECT_EQ(kept[i].usable, r.kept[i].usable) << i;
    }
  }
  krel_set_desktop_areas_source(previous);
}

// Checks on each call that the returned length is that of the terminated text and that all of it
// is below 128. The size must not exceed 200, the real length of the array.
std::string folded(const wxString &text, int size = 200) {
  char out[200];
  // Leaves no zero byte in the array, so a missing terminator is not hidden by memory that
  // happened to be zero.
  memset(out, 'x', sizeof out);
  int length = wxstring_to_ascii(text, out, size);
  EXPECT_EQ(length, static_cast<int>(strlen(out)));
  for (const char *c = out; *c != 0; ++c) EXPECT_LT(static_cast<unsigned char>(*c), 128u) << out;
  return out;
}

TEST(WxstringToAscii, AccentedLettersBecomeTheirPlainFormsAndNothingStaysAbove127) {
  struct row {
    const wchar_t *text;
    const char *ascii;
  };
  // One character can become two, as the sharp s becomes "ss" and the euro sign "EU", so the
  // result may be longer than the source.
  const row rows[] = {
      {L"plain text", "plain text"},
      {L"caf\u00e9", "cafe"},
      {L"\u00c6sir Stra\u00dfe \u00fcber", "AEsir Strasse ueber"},
      {L"100 \u20ac", "100 EU"},
      {L"", ""},
  };
  for (const row &r : rows) EXPECT_EQ(folded(r.text), r.ascii);
  // A letter without an ASCII form still becomes something below 128.
  std::string cjk = folded(L"\u4e2d");
  EXPECT_EQ(cjk.size(), 1u);
}

TEST(WxstringToAscii, StopsAtTheArraySize) {
  // The size includes the terminator: 6 leaves five letters, which cuts "Strasse" between the two
  // letters of the sharp s. A size of 1 has room for the terminator alone.
  EXPECT_EQ(folded(L"Stra\u00dfe", 6), "Stras");
  EXPECT_EQ(folded(L"abc", 1), "");
  char out[4] = {'x', 'x', 'x', 'x'};
  // With size 0 not even a terminator fits, so the array must stay untouched.
  EXPECT_EQ(wxstring_to_ascii(L"abc", out, 0), 0);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(wxstring_to_ascii(L"abc", nullptr, 10), 0);
}

TEST(WxstringToAscii, TextThatIsNotUnicodeGivesNothing) {
  wxString broken(L"ab");
  broken += wxUniChar(0x110000);  // beyond Unicode: no UTF-8 form
  // The good letters "ab" go too: the text is dropped as a whole, not just its bad character.
  EXPECT_EQ(folded(broken), "");

  krel_string_buffer buffer;
  buffer.append("kept:");
  wxstring_append_ascii(broken, &buffer);
  EXPECT_STREQ(buffer.text(), "kept:");
}

TEST(WxstringAppendAscii, AppendsTheFoldedTextUpToTheCapacity) {
  krel_string_buffer buffer;
  buffer.append("say ");
  wxstring_append_ascii(L"\u00e9t\u00e9", &buffer);
  EXPECT_STREQ(buffer.text(), "say ete");
  wxstring_append_ascii(L"x", nullptr);  // no buffer: nothing happens

  krel_string_buffer small;
  // The capacity counts letters without the terminator, unlike the size given to
  // wxstring_to_ascii: 3 keeps "ueb" of "ueber".
  small.init_heap(3);
  small.set_quiet(1);
  wxstring_append_ascii(L"\u00fcber", &small);
  EXPECT_STREQ(small.text(), "ueb");
}

}  // namespace
