// Pre-rendered fonts on the X server, with the teletype family pinned to DejaVu Sans
// Mono: glyph cells and their coverage, measuring and drawing that agree for every
// byte, the point-size bounds, assignment and copies.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <array>
#include <string>

#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"

namespace {

using rgba = std::array<int, 4>;

// An alpha of -1 marks an image with no alpha channel, so comparing with an alpha of 255 also
// proves that the channel is there.
rgba pixel_of(const wxBitmap &bitmap, int x, int y) {
  wxImage image = bitmap.ConvertToImage();
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y), image.HasAlpha() ? image.GetAlpha(x, y) : -1};
}

krel_font teletype(int points) {
  return krel_font(points, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                   wxFONTENCODING_DEFAULT);
}

// Both outputs start at -1, so a call that leaves them alone cannot pass for one that reports a
// size of 0 by 0.
wxSize glyph_size(const krel_font &font, int code) {
  int w = -1, h = -1;
  font.get_glyph_size(code, &w, &h);
  return {w, h};
}

// Sum of the green bytes of a glyph: how much ink it carries.
long coverage_of(const krel_bitmap &glyph) {
  wxImage image = glyph.ConvertToImage();
  long sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) sum += image.GetGreen(x, y);
  return sum;
}

// The cell of 'M' is the reference, and the printable codes 32 to 126 must match it twice over: in
// the size the font reports and in the size of the bitmap it holds.
TEST(KrelFont, TeletypeGlyphsShareOneCellSize) {
  krel_font font = teletype(8);
  EXPECT_EQ(font.GetPointSize(), 8);
  EXPECT_EQ(font.compact, 0);
  wxSize cell = glyph_size(font, 'M');
  EXPECT_GT(cell.x, 0);
  EXPECT_GT(cell.y, cell.x);
  for (int code = 32; code <= 126; ++code) {
    // A fatal check, because the lines below follow this pointer.
    ASSERT_NE(font.glyphs[code], nullptr) << code;
    EXPECT_EQ(glyph_size(font, code), cell) << "character " << (char)code;
    EXPECT_EQ(wxSize(font.glyphs[code]->GetWidth(), font.glyphs[code]->GetHeight()), cell);
  }
  // Codes just outside the printable range hold a null pointer instead of an empty bitmap, so code
  // that indexes the table has to test the entry first.
  for (int code : {0, 10, 31, 127}) EXPECT_EQ(font.glyphs[code], nullptr) << code;
}

TEST(KrelFont, GlyphsAreWhiteInkOnBlack) {
  krel_font font = teletype(8);
  EXPECT_EQ(coverage_of(*font.glyphs[' ']), 0);
  EXPECT_GT(coverage_of(*font.glyphs['M']), coverage_of(*font.glyphs['.']));
  EXPECT_GT(coverage_of(*font.glyphs['.']), 0);
  // Grey levels only: the ink is white, the ground black and opaque.
  wxImage m = font.glyphs['M']->ConvertToImage();
  for (int y = 0; y < m.GetHeight(); ++y)
    for (int x = 0; x < m.GetWidth(); ++x) {
      EXPECT_EQ(m.GetRed(x, y), m.GetGreen(x, y));
      EXPECT_EQ(m.GetBlue(x, y), m.GetGreen(x, y));
    }
  // The corner of the cell lies outside the strokes of 'M' and shows the bare ground; the 255 also
  // requires the bitmap to carry alpha.
  EXPECT_EQ(pixel_of(*font.glyphs['M'], 0, 0), (rgba{0, 0, 0, 255}));
}

// Bytes 128..255 have the glyph of their low seven bits, for measuring as for drawing.
TEST(KrelFont, GlyphSizeOfEveryCodeFollowsTheTextLookUp) {
  krel_font font = teletype(8);
  const wxSize cell = glyph_size(font, 'A');
  struct size_case {
    int code;
    wxSize size;
  };
  // Only codes 0 to 255 are reduced to seven bits: 200 becomes 72, 'H', and has a cell, while 0x80
  // becomes 0 and 0xFF becomes 127, which have no glyph. Larger codes must be refused before any
  // masking: 100000 has the low bits 32, a space, and would otherwise report a cell.
  const size_case cases[] = {
      {' ', cell},   {'f', cell},      {31, {0, 0}}, {127, {0, 0}}, {0, {0, 0}},    {-1, {0, 0}},
      {256, {0, 0}}, {100000, {0, 0}}, {200, cell},  {0xC1, cell},  {0x80, {0, 0}}, {0xFF, {0, 0}},
  };
  for (const size_case &k : cases) EXPECT_EQ(glyph_size(font, k.code), k.size) << k.code;
  int w = -1;
  // Either output may be null, and so may both; the other one is still filled in.
  font.get_glyph_size('A', &w, nullptr);
  EXPECT_EQ(w, cell.x);
  font.get_glyph_size('A', nullptr, nullptr);
}

TEST(KrelFont, TextExtentAddsTheCellsOfTheBytesWithGlyphs) {
  krel_font font = teletype(8);
  const wxSize cell = glyph_size(font, 'i');
  krel_bitmap bitmap(4, 4);
  struct extent_case {
    const char *text;
    wxSize extent;
  };
  // Bytes without a glyph add no width, and escape sequences are not interpreted: of the eight
  // bytes in the fourth text, 'a', '[', '0', 'm' and 'b' count, which makes five cells. The height
  // is one cell as soon as one byte has a glyph, and 0 otherwise.
  const extent_case cases[] = {
      {"", {0, 0}},         {"\xE9", cell}, {"abc", {3 * cell.x, cell.y}}, {"a\x01\x7F\x1B[0mb", {5 * cell.x, cell.y}},
      {"\x01\x02", {0, 0}},
  };
  for (const extent_case &k : cases) {
    int w = -1, h = -1;
    font.GetTextExtent(k.text, &w, &h);
    EXPECT_EQ(wxSize(w, h), k.extent) << k.text;
    int bw = -1, bh = -1;
    // The bitmap's own measuring must give the font's answer. At 4 by 4 pixels it is smaller than
    // a line of text, so its size must not limit the extent.
    bitmap.GetTextExtent(font, k.text, &bw, &bh);
    EXPECT_EQ(wxSize(bw, bh), k.extent) << k.text;
  }
  // Null text leaves the outputs as they were instead of setting them to 0, which the unusual
  // start value of -5 makes visible.
  int w = -5, h = -5;
  font.GetTextExtent(nullptr, &w, &h);
  bitmap.GetTextExtent(font, nullptr, &w, &h);
  EXPECT_EQ(wxSize(w, h), wxSize(-5, -5));
}

// A byte above 127 is drawn as its low seven bits and the pen moves by the same width
// that measuring gives it, so the text after it lands where the layout expects.
TEST(KrelFont, DrawingAndMeasuringAgreeOnHighBytes) {
  krel_font font = teletype(8);
  krel_bitmap high(60, 20), plain(60, 20);
  const krel_rgb ink = {250, 200, 100}, ground = {10, 20, 30};
  high.Clear(ground);
  plain.Clear(ground);
  // 0xE9 reduces to 0x69, 'i', and 0xC1 to 0x41, 'A'. The byte 1 has no glyph, so it draws nothing
  // and does not move the pen, and the result must match "iXAZ" pixel for pixel.
  high.DrawTextOpaque(font, "\xE9X\xC1\x01Z", 2, 3, ink, ground);
  plain.DrawTextOpaque(font, "iXAZ", 2, 3, ink, ground);
  wxImage a = high.ConvertToImage(), b = plain.ConvertToImage();
  EXPECT_EQ(std::string((const char *)a.GetData(), 60 * 20 * 3), std::string((const char *)b.GetData(), 60 * 20 * 3));
  int w = 0;
  font.GetTextExtent("\xE9X\xC1\x01Z", &w, nullptr);
  // Five bytes but four cells, the same count by which the pen moved above.
  EXPECT_EQ(w, 4 * glyph_size(font, 'i').x);
}

// Text drawn with the font's glyphs mixes the colours by the glyph's coverage: opaque
// over the given ground, transparent over what is there.
TEST(KrelFont, TextIsDrawnFromTheGlyphCells) {
  krel_font font = teletype(8);
  const wxSize cell = glyph_size(font, 'W');
  const krel_rgb ink = {255, 255, 255}, ground = {0, 0, 64};
  // Each bitmap is exactly three cells wide and one high, so the comparisons cover the whole text
  // with no margin around it.
  krel_bitmap by_text(3 * cell.x, cell.y), by_glyph(3 * cell.x, cell.y), transparent(3 * cell.x, cell.y);
  // This colour differs from the ground on purpose: a pixel that opaque drawing failed to cover
  // would keep it and differ from the transparent bitmap, which starts out in the ground colour.
  by_text.Clear({1, 2, 3});
  by_glyph.Clear({1, 2, 3});
  transparent.Clear(ground);
  by_text.DrawTextOpaque(font, "W#W", 0, 0, ink, ground);
  by_glyph.DrawTextGlyph(*font.glyphs['W'], 0, 0, ink, ground);
  by_glyph.DrawTextGlyph(*font.glyphs['#'], cell.x, 0, ink, ground);
  by_glyph.DrawTextGlyph(*font.glyphs['W'], 2 * cell.x, 0, ink, ground);
  transparent.DrawText(font, "W#W", 0, 0, ink);
  wxImage a = by_text.ConvertToImage(), b = by_glyph.ConvertToImage(), c = transparent.ConvertToImage();
  size_t bytes = (size_t)3 * cell.x * cell.y * 3;
  EXPECT_EQ(std::string((const char *)a.GetData(), bytes), std::string((const char *)b.GetData(), bytes));
  // Over a ground of its own colour the transparent text equals the opaque one.
  EXPECT_EQ(std::string((const char *)a.GetData(), bytes), std::string((const char *)c.GetData(), bytes));
  // Red over a ground without red is 255 x coverage / 256.
  wxImage glyph = font.glyphs['W']->ConvertToImage();
  // Only the first cell is compared, where the first 'W' stands. The division rounds down, so full
  // coverage gives 255 * 255 / 256 = 254 and not 255.
  for (int y = 0; y < cell.y; ++y)
    for (int x = 0; x < cell.x; ++x) EXPECT_EQ(a.GetRed(x, y), 255 * glyph.GetGreen(x, y) / 256) << x << "," << y;
}

TEST(KrelFont, PointSizesStayWithinBounds) {
  krel_font font = teletype(8);
  const wxSize small = glyph_size(font, 'M');
  font.SetPointSize(16);
  EXPECT_EQ(font.GetPointSize(), 16);
  const wxSize large = glyph_size(font, 'M');
  EXPECT_GT(large.y, small.y);
  EXPECT_GT(large.x, small.x);
  // Sizes out of range are moved to the nearest bound, not refused: 0 gives the minimum and
  // 1000000 the maximum.
  font.SetPointSize(0);
  EXPECT_EQ(font.GetPointSize(), krel_font::min_point_size);
  font.SetPointSize(1000000);
  EXPECT_EQ(font.GetPointSize(), krel_font::max_point_size);
  const wxSize huge = glyph_size(font, 'M');
  EXPECT_GT(huge.y, large.y);
  // Even at the largest point size the cell must respect the separate limit on a glyph's side.
  EXPECT_LE(huge.y, krel_font::max_glyph_side);
  EXPECT_EQ(teletype(-5).GetPointSize(), krel_font::min_point_size);
  // Copying into a plain wxFont drops the derived part, so the 5000 below is set without the
  // bounds. The constructor taking a wxFont has to apply them itself.
  wxFont enormous = teletype(8);
  enormous.SetPointSize(5000);
  EXPECT_EQ(krel_font(enormous).GetPointSize(), krel_font::max_point_size);
}

TEST(KrelFont, AssignmentTakesTheDescriptionAndRendersAgain) {
  krel_font font = teletype(8);
  font.compact = 1;
  const wxSize eight = glyph_size(font, 'M');

  wxFont twelve = teletype(12);
  // A plain wxFont carries no compact flag, so this assignment replaces the description and leaves
  // the flag at 1.
  font = twelve;
  EXPECT_EQ(font.GetPointSize(), 12);
  EXPECT_EQ(font.compact, 1);
  EXPECT_GT(glyph_size(font, 'M').y, eight.y);

  krel_font other = teletype(10);
  other.compact = 0;
  // Assigning from another krel_font takes its flag as well; the two differ beforehand so that the
  // change from 1 to 0 shows.
  font = other;
  EXPECT_EQ(font.GetPointSize(), 10);
  EXPECT_EQ(font.compact, 0);
  // The fonts stay apart afterwards.
  other.SetPointSize(20);
  EXPECT_EQ(font.GetPointSize(), 10);
  EXPECT_EQ(twelve.GetPointSize(), 12);

  krel_font copy(other);
  EXPECT_EQ(copy.GetPointSize(), 20);
  EXPECT_EQ(glyph_size(copy, 'M'), glyph_size(other, 'M'));
  // A copy owns bitmaps of its own, so rendering one font again cannot disturb the glyphs of the
  // other.
  EXPECT_NE(copy.glyphs['M'], other.glyphs['M']);
  copy.SetPointSize(9);
  EXPECT_EQ(other.GetPointSize(), 20);

  // An invalid font gives the default description.
  krel_font fallback{wxFont()};
  EXPECT_TRUE(fallback.IsOk());
  EXPECT_EQ(fallback.GetPointSize(), 8);
  EXPECT_EQ(glyph_size(fallback, 'M'), eight);
}

TEST(KrelFont, SelfAssignmentRendersAgainAndKeepsEverythingElse) {
  krel_font font = teletype(11);
  font.compact = 1;
  // After the assignment this pointer is only compared, never followed, because the bitmap it
  // named may be gone.
  const krel_bitmap *before = font.glyphs['Q'];
  const wxSize cell = glyph_size(font, 'Q');
  krel_font &same = font;
  font = same;
  EXPECT_NE(font.glyphs['Q'], before);
  EXPECT_EQ(font.GetPointSize(), 11);
  EXPECT_EQ(font.compact, 1);
  EXPECT_EQ(glyph_size(font, 'Q'), cell);
  before = font.glyphs['Q'];
  // The cast selects assignment from a wxFont with the same object on both sides, so the
  // description must survive being its own source.
  font = static_cast<const wxFont &>(same);
  EXPECT_NE(font.glyphs['Q'], before);
  EXPECT_EQ(font.compact, 1);
}

TEST(KrelFont, CharsThatFitKeepsTwoPixelsSpareAndAtLeastOneCharacter) {
  krel_font font = teletype(8);
  const int w = glyph_size(font, 'x').x;
  const std::string long_text(400, 'x');
  struct fit_case {
    const char *text;
    int width;
    int fits;
  };
  // The count is (width - 2) / w rounded down, so 3 * w + 2 fits three and one pixel less fits
  // two. It is then limited by the text's length and to 254, though 1000 * w has room for 999, and
  // is at least 1 even for empty text. Bytes without a glyph count as characters but use no width,
  // hence 3 in the last case.
  const fit_case cases[] = {
      {"xxxxx", 3 * w + 2, 3},
      {"xxxxx", 3 * w + 1, 2},
      {"xxxxx", 100 * w, 5},
      {"xx", 0, 1},
      {"", 100, 1},
      {"", 0, 1},
      {long_text.c_str(), 1000 * w, 254},
      {"\x01\x01x", 2 + w, 3},
  };
  for (const fit_case &k : cases)
    EXPECT_EQ(krel_font::chars_that_fit(font, k.text, k.width), k.fits) << k.text << " in " << k.width;
  EXPECT_EQ(krel_font::chars_that_fit(font, nullptr, 100), 1);
}

}  // namespace
