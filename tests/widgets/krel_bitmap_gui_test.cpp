// krel_bitmap on the toolkit: the sizes it is made with, deep copies, the primitives
// reaching the toolkit's own pixel storage (and the toolkit's drawing reaching the
// primitives), and the log lines of a bitmap whose storage the toolkit refuses.

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "runtime/report.h"
#include "support/log_capture.h"
#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"
#include "window_test_support.h"

namespace {

using rgba = std::array<int, 4>;

// Reads a pixel through the toolkit's image conversion, independently of the
// primitives' own access.
rgba pixel_of(const wxBitmap &bitmap, int x, int y) {
  // Converts the whole bitmap for a single pixel, so keep it to small bitmaps or a few probes. An
  // image without alpha reports -1, which tells a 24-bit bitmap from an opaque one with 255.
  wxImage image = bitmap.ConvertToImage();
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y), image.HasAlpha() ? image.GetAlpha(x, y) : -1};
}

const krel_rgb black = {0, 0, 0};
const krel_rgb white = {255, 255, 255};
const krel_rgb red = {255, 0, 0};

TEST(KrelBitmap, IsMadeWithAlphaAndASizeWithinItsBounds) {
  struct size_case {
    int width, height;
    int made_width, made_height;
  };
  // Each side is held between 1 and 16384 on its own: 0 and negative values become 1, while 20000
  // and INT32_MAX become 16384. The other side keeps its value.
  const size_case cases[] = {
      {10, 20, 10, 20}, {1, 1, 1, 1}, {0, 5, 1, 5}, {-3, -300, 1, 1}, {20000, 3, 16384, 3}, {2, INT32_MAX, 2, 16384},
  };
  for (const size_case &k : cases) {
    krel_bitmap bitmap(k.width, k.height);
    // Starts at -1, a size no bitmap has, so a GetSize that wrote nothing would be noticed.
    int w = -1, h = -1;
    bitmap.GetSize(&w, &h);
    EXPECT_EQ(w, k.made_width) << k.width << "x" << k.height;
    EXPECT_EQ(h, k.made_height) << k.width << "x" << k.height;
    EXPECT_EQ(bitmap.GetWidth(), w);
    EXPECT_EQ(bitmap.GetHeight(), h);
    EXPECT_TRUE(bitmap.HasAlpha());
    EXPECT_EQ(bitmap.GetDepth(), 32);
    // A new bitmap is opaque.
    EXPECT_EQ(pixel_of(bitmap, w - 1, h - 1)[3], 255);
  }
  krel_bitmap plain;
  EXPECT_EQ(wxSize(plain.GetWidth(), plain.GetHeight()), wxSize(16, 16));
  int only_height = -1;
  // Either pointer may be null when that side is not wanted, and the call below passes two nulls.
  plain.GetSize(nullptr, &only_height);
  EXPECT_EQ(only_height, 16);
  plain.GetSize(nullptr, nullptr);
}

TEST(KrelBitmap, PrimitivesWriteTheToolkitsPixels) {
  krel_bitmap bitmap(8, 6);
  bitmap.Clear({10, 20, 30});
  bitmap.SetPixel(1, 1, red);
  bitmap.SetPixelRGB(2, 1, 0, 255, 0);
  bitmap.DrawFilledRectangle(4, 3, 7, 5, white);
  // Keeps the greater value of each channel. Over the ground 10, 20, 30 the red 5 loses and the
  // green 40 wins, while the blue 300 is stored as its low byte, 44.
  bitmap.SetPixelMaxRGB(0, 0, 5, 40, 300);
  EXPECT_EQ(pixel_of(bitmap, 0, 5), (rgba{10, 20, 30, 255}));
  EXPECT_EQ(pixel_of(bitmap, 1, 1), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(bitmap, 2, 1), (rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel_of(bitmap, 5, 4), (rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel_of(bitmap, 0, 0), (rgba{10, 40, 300 & 0xFF, 255}));
  // Out of range pixels are ignored.
  bitmap.SetPixel(-1, 0, red);
  // The width is 8, so x = 8 is the first column outside. On the next line y = 6 is likewise the
  // first row outside.
  bitmap.SetPixel(8, 0, red);
  bitmap.SetPixelMax(0, 6, red);
  EXPECT_EQ(pixel_of(bitmap, 7, 0), (rgba{10, 20, 30, 255}));
}

// What the toolkit draws through a memory device context, the primitives see, and what
// they draw survives the toolkit's next drawing.
TEST(KrelBitmap, ToolkitDrawingAndPrimitivesShareOneStorage) {
  krel_bitmap bitmap(10, 10);
  bitmap.Clear(black);
  {
    // The block ends the device context, which releases the bitmap before the primitives touch its
    // pixels. A bitmap should not be accessed directly while it is selected into one.
    wxMemoryDC dc(bitmap);
    // Without an outline the rectangle fills exactly columns 0 to 4.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0, 0, 255)));
    dc.DrawRectangle(0, 0, 5, 10);
  }
  krel_bitmap target(10, 10);
  target.Clear(black);
  // A primitive makes this copy, so the target shows what the primitives read from the bitmap, not
  // what the toolkit would report. The source's alpha is left out of it.
  target.DrawBitmapIgnoreAlpha(bitmap, 0, 0);
  EXPECT_EQ(pixel_of(target, 2, 5), (rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel_of(target, 7, 5), (rgba{0, 0, 0, 255}));

  bitmap.DrawLine(0, 9, 9, 9, red);
  {
    wxMemoryDC dc(bitmap);
    dc.SetPen(wxPen(wxColour(0, 255, 0)));
    dc.DrawPoint(9, 0);
  }
  // The red line was drawn before the toolkit's point, so finding it here shows that the second
  // device context did not bring back older pixels.
  EXPECT_EQ(pixel_of(bitmap, 9, 9), (rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(bitmap, 9, 0)[1], 255);
}

// Every copy has pixels of its own.
TEST(KrelBitmap, CopiesAreDeep) {
  krel_bitmap original(6, 4);
  original.Clear({1, 2, 3});
  original.SetPixel(5, 3, red);

  // Four ways to copy. The casts pick the overloads that take a toolkit bitmap, whose own copies
  // share pixels by reference counting until they are separated.
  krel_bitmap copied(original);
  krel_bitmap from_toolkit_bitmap(static_cast<const wxBitmap &>(original));
  // The targets of both assignments start at 2x2, so an assignment has to take over the size as
  // well as the pixels.
  krel_bitmap assigned(2, 2);
  assigned = original;
  krel_bitmap assigned_toolkit(2, 2);
  assigned_toolkit = static_cast<const wxBitmap &>(original);

  for (krel_bitmap *copy : {&copied, &from_toolkit_bitmap, &assigned, &assigned_toolkit}) {
    EXPECT_EQ(wxSize(copy->GetWidth(), copy->GetHeight()), wxSize(6, 4));
    EXPECT_EQ(pixel_of(*copy, 5, 3), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel_of(*copy, 0, 0), (rgba{1, 2, 3, 255}));
    // Painting a copy white after its checks exposes shared storage: the next copy in the loop, or
    // the original checked below, would turn white with it.
    copy->Clear(white);
  }
  EXPECT_EQ(pixel_of(original, 0, 0), (rgba{1, 2, 3, 255}));
  // Now the other direction: the copy was left white by the loop and must stay white when the
  // original turns black.
  original.Clear(black);
  EXPECT_EQ(pixel_of(copied, 0, 0), (rgba{255, 255, 255, 255}));

  // Assigning a bitmap to itself keeps it.
  original.SetPixel(2, 2, red);
  krel_bitmap &same = original;
  // An assignment that dropped its own pixels before copying would lose the red one here.
  original = same;
  EXPECT_EQ(pixel_of(original, 2, 2), (rgba{255, 0, 0, 255}));
}

TEST(KrelBitmap, CopiesKeepTheSourcesAlpha) {
  krel_bitmap source(3, 1);
  source.Clear(white);
  {
    wxAlphaPixelData data(source);
    // Raw access is confined to this block, so it has ended by the time the bitmap is copied.
    ASSERT_TRUE(data);
    wxAlphaPixelData::Iterator p(data);
    // The iterator starts at the first pixel and each step moves one to the right. The third pixel
    // is not touched and keeps the 255 of a new bitmap.
    p.Alpha() = 0;
    ++p;
    p.Alpha() = 128;
  }
  krel_bitmap copy(source);
  EXPECT_EQ(pixel_of(copy, 0, 0)[3], 0);
  EXPECT_EQ(pixel_of(copy, 1, 0)[3], 128);
  EXPECT_EQ(pixel_of(copy, 2, 0)[3], 255);
  // The copy with alpha draws as the source would.
  krel_bitmap target(3, 1);
  target.Clear({9, 9, 9});
  target.DrawBitmapUseAlpha(copy, 0, 0);
  // The expected values fit white times alpha divided by 256, rounded down: 0 for alpha 0, 255 *
  // 128 / 256 = 127 and 255 * 255 / 256 = 254. The target's own 9 leaves no trace, and its alpha
  // ends at 255.
  EXPECT_EQ(pixel_of(target, 0, 0), (rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_of(target, 1, 0), (rgba{127, 127, 127, 255}));
  EXPECT_EQ(pixel_of(target, 2, 0), (rgba{254, 254, 254, 255}));
}

// An image without alpha (the toolkit would make a 24-bit bitmap of it) is given an
// opaque alpha channel, so that the primitives can draw on it.
TEST(KrelBitmap, ImagesBecomeBitmapsThatCanBeDrawnOn) {
  wxImage opaque(4, 3);
  opaque.SetRGB(wxRect(0, 0, 4, 3), 50, 60, 70);
  krel_bitmap from_opaque(opaque);
  EXPECT_TRUE(from_opaque.HasAlpha());
  EXPECT_EQ(pixel_of(from_opaque, 3, 2), (rgba{50, 60, 70, 255}));
  // Writing a pixel needs the alpha storage, so this shows that the channel is really there and
  // not just reported.
  from_opaque.SetPixel(3, 2, red);
  EXPECT_EQ(pixel_of(from_opaque, 3, 2), (rgba{255, 0, 0, 255}));

  wxImage translucent(2, 1);
  // InitAlpha makes an image without a mask fully opaque. The first pixel is then lowered to 10,
  // and the second must arrive as 255.
  translucent.InitAlpha();
  translucent.SetAlpha(0, 0, 10);
  krel_bitmap from_translucent(translucent);
  EXPECT_EQ(pixel_of(from_translucent, 0, 0)[3], 10);
  EXPECT_EQ(pixel_of(from_translucent, 1, 0)[3], 255);
}

// A bitmap without alpha (or none at all): every primitive that takes the storage
// reports that it could not, above debug level 1, and draws nothing.
TEST(KrelBitmap, RefusedStorageIsLoggedAndNothingIsDrawn) {
  report_state_guard state;
  wxBitmap no_alpha(4, 4, 24);
  {
    // The toolkit paints the blue ground because the primitives cannot write to this bitmap. The
    // block releases the bitmap before it is copied.
    wxMemoryDC dc(no_alpha);
    dc.SetBackground(*wxBLUE_BRUSH);
    dc.Clear();
  }
  // Unlike an image, a bitmap without alpha is copied as it is and gains no channel.
  krel_bitmap refused(no_alpha);
  // Fatal, because the whole table below depends on this bitmap being refused.
  ASSERT_FALSE(refused.HasAlpha());
  krel_bitmap fine(4, 4);

  // The message is the complete expected log, newline included, and an empty string means that
  // nothing may be logged. The lambdas capture nothing, so they fit a plain function pointer and
  // receive both bitmaps as arguments.
  struct operation {
    const char *message;
    void (*run)(krel_bitmap &refused, krel_bitmap &fine);
  };
  // Primitives with two bitmaps appear twice. With the refused bitmap as the receiver the message
  // names dest, and with the two swapped it names src, so each side's check is reached.
  const operation operations[] = {
      {"Error in krel_bitmap::ClearAlpha(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.ClearAlpha(); }},
      {"Error in krel_bitmap::Clear(), pixel data failed?\n", [](krel_bitmap &b, krel_bitmap &) { b.Clear(red); }},
      {"Error in krel_bitmap::DrawFilledCircle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawFilledCircle(1, 1, red, 2.0f); }},
      {"Error in krel_bitmap::DrawFilledCircle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawFilledCircle(red, 1.0f, 1.0f, 2.0f); }},
      {"Error in krel_bitmap::DrawFilledRectangle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawFilledRectangle(0, 0, 3, 3, red); }},
      {"Error in krel_bitmap::DrawXGradientRectangle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawXGradientRectangle(0, 0, 3, 3, red, white); }},
      {"Error in krel_bitmap::DrawYGradientRectangle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawYGradientRectangle(0, 0, 3, 3, red, white); }},
      {"Error in krel_bitmap::DrawGradientRectangle(), pixel data failed?\n",
       [](krel_bitmap &b, krel_bitmap &) { b.DrawGradientRectangle(0, 0, 3, 3, red, white, red, white); }},
      {"Error in krel_bitmap::DrawTextGlyph(), pixel data dest failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { b.DrawTextGlyph(f, 0, 0, white, black); }},
      {"Error in krel_bitmap::DrawTextGlyph(), pixel data src failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { f.DrawTextGlyph(b, 0, 0, white, black); }},
      {"Error in krel_bitmap::DrawTextGlyphTransparent(), pixel data dest failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { b.DrawTextGlyphTransparent(f, 0, 0, white); }},
      {"Error in krel_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { f.DrawTextGlyphTransparent(b, 0, 0, white); }},
      {"Error in krel_bitmap::DrawBitmapIgnoreAlpha(), pixel data dest failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { b.DrawBitmapIgnoreAlpha(f, 0, 0); }},
      {"Error in krel_bitmap::DrawBitmapIgnoreAlpha(), pixel data src failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { f.DrawBitmapIgnoreAlpha(b, 0, 0); }},
      {"Error in krel_bitmap::DrawBitmapUseAlpha(), pixel data dest failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { b.DrawBitmapUseAlpha(f, 0, 0); }},
      {"Error in krel_bitmap::DrawBitmapUseAlpha(), pixel data src failed?\n",
       [](krel_bitmap &b, krel_bitmap &f) { f.DrawBitmapUseAlpha(b, 0, 0); }},
      // The single-pixel setters and what is drawn through them never log.
      {"", [](krel_bitmap &b, krel_bitmap &) { b.SetPixel(0, 0, red); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.SetPixelMax(0, 0, red); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawLine(0, 0, 3, 3, red); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawGradientLine(0, 0, 3, 3, red, white); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawCircle(1, 1, red, 2.0f); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawCircle(red, 1.0f, 1.0f, 2.0f); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawBorder(red); }},
      {"", [](krel_bitmap &b, krel_bitmap &) { b.DrawEdges(15, nullptr, nullptr); }},
      {"",
       [](krel_bitmap &b, krel_bitmap &) {
         // Three points pass the count check, so this row gets as far as drawing, which stays
         // silent.
         const krel_point points[] = {{0, 0}, {3, 0}, {0, 3}};
         b.DrawPolygon(3, points, 0, 0, red, white);
       }},
      // The point count is still checked.
      {"Error in krel_bitmap::DrawPolygon(), only got 2 points, need a minimum of 3.\n",
       [](krel_bitmap &b, krel_bitmap &) {
         const krel_point points[] = {{0, 0}, {3, 0}};
         b.DrawPolygon(2, points, 0, 0, red, white);
       }},
  };
  // The alpha is -1 because the bitmap has none.
  const rgba blue = {0, 0, 255, -1};
  for (const operation &op : operations) {
    // The usable bitmap is the target in some rows, so it gets a known colour before each one. The
    // refused bitmap is never repainted and has to stay blue through the whole table.
    fine.Clear({7, 7, 7});
    krel_debug_level = 2;
    {
      // The block ends this capture before the quiet one below begins.
      log_capture log;
      op.run(refused, fine);
      EXPECT_EQ(log.text(), op.message);
    }
    EXPECT_EQ(pixel_of(refused, 1, 1), blue) << op.message;
    EXPECT_EQ(pixel_of(fine, 0, 0), (rgba{7, 7, 7, 255})) << op.message;
    // Only above debug level 1 (the polygon's count above 0).
    krel_debug_level = std::string(op.message).find("DrawPolygon") == std::string::npos ? 1 : 0;
    log_capture quiet;
    // The same operation again at the highest level that must stay silent: 0 for the polygon's
    // point count, 1 for the others.
    op.run(refused, fine);
    EXPECT_EQ(quiet.text(), "") << op.message;
  }
}

// Bitmaps made from nothing valid stay unusable without tripping the toolkit.
TEST(KrelBitmap, InvalidSourcesGiveABitmapThatDrawsNothing) {
  report_state_guard state;
  krel_debug_level = 2;
  // Braces are needed, because with parentheses this line and the next would declare functions
  // instead of bitmaps.
  krel_bitmap from_nothing{wxBitmap()};
  krel_bitmap from_no_image{wxImage()};
  krel_bitmap assigned(3, 3);
  // Starts as a usable 3x3 bitmap, so the assignment has to make it invalid and not keep the old
  // pixels.
  assigned = wxBitmap();
  for (krel_bitmap *b : {&from_nothing, &from_no_image, &assigned}) {
    EXPECT_FALSE(b->IsOk());
    log_capture log;
    b->Clear(red);
    b->SetPixel(0, 0, red);
    // Clear logs its one line and SetPixel adds none, so a second line would mean that the pixel
    // setter had begun to report.
    EXPECT_EQ(log.text(), "Error in krel_bitmap::Clear(), pixel data failed?\n");
  }
}

// Every primitive once on one bitmap, saved as a picture to look at.
TEST(KrelBitmap, SampleOfEveryPrimitiveIsSavedAsAPicture) {
  krel_font font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                 wxFONTENCODING_DEFAULT);
  krel_bitmap sample(320, 200);
  sample.Clear({16, 16, 32});
  sample.DrawXGradientRectangle(0, 0, 319, 19, {0, 0, 96}, {96, 160, 255});
  sample.DrawText(font, "Vellmora: the quick brown fox, 0123456789", 4, 4, {255, 255, 255});
  sample.DrawTextOpaque(font, "opaque text on its own ground", 4, 24, {255, 255, 0}, {64, 0, 0});
  // 0xE9 without its top bit is 0x69, the code of the letter i.
  sample.DrawTextOpaque(font, "byte 0xE9 draws as i: \xE9", 4, 40, {255, 255, 0}, {64, 0, 0});
  sample.DrawYGradientRectangle(4, 60, 60, 120, {255, 0, 0}, {0, 0, 0});
  sample.DrawGradientRectangle(64, 60, 124, 120, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255});
  sample.DrawFilledCircle(160, 90, {0, 200, 100}, 28.0f);
  sample.DrawCircle(160, 90, {255, 255, 255}, 30.0f);
  sample.DrawFilledCircle({200, 100, 0}, 225.5f, 90.5f, 20.0f);
  sample.DrawCircle({255, 255, 255}, 225.5f, 90.5f, 22.0f);
  // The corners are offsets from the centre given in the call, so the top one lands at 285, 60.
  // They alternate between outer tips and inner notches.
  const krel_point star[] = {{0, -30}, {8, -10},  {30, -10}, {12, 4},    {18, 26},
                             {0, 12},  {-18, 26}, {-12, 4},  {-30, -10}, {-8, -10}};
  sample.DrawPolygon(10, star, 285, 90, {255, 255, 255}, {200, 0, 200});
  // A fan of 16 lines: the lower ends run from x = 4 to 94 and the upper ends from 4 to 184, so
  // the slopes go from upright to well past 45 degrees.
  for (int i = 0; i < 16; ++i) sample.DrawGradientLine(4 + i * 6, 190, 4 + i * 12, 130, {255, 255, 255}, {0, 0, 255});
  sample.DrawLine(110, 130, 310, 190, {255, 128, 0});
  // Null colours select the built-in ones, which the pixel checks below expect to be white on the
  // outermost column and mid grey one pixel further in.
  sample.DrawEdges(krel_bitmap::edge_top | krel_bitmap::edge_left | krel_bitmap::edge_right | krel_bitmap::edge_bottom,
                   nullptr, nullptr);
  // The PNG handler must be registered before the picture can be saved. The toolkit takes
  // ownership of it, so it is not deleted here.
  wxImage::AddHandler(new wxPNGHandler);
  const std::filesystem::path path = artefact_path("krel_bitmap_primitives.png");
  // Fatal, so if the picture cannot be saved the pixel checks below do not run.
  ASSERT_TRUE(save_png(sample.ConvertToImage(), path)) << path;
  // The edges are on, and the text left ink on the gradient.
  EXPECT_EQ(pixel_of(sample, 0, 100), (rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel_of(sample, 1, 100), (rgba{128, 128, 128, 255}));
  // The centre of the filled circle. The white ring drawn afterwards has radius 30 and must leave
  // it alone.
  EXPECT_EQ(pixel_of(sample, 160, 90), (rgba{0, 200, 100, 255}));
  // The star's centre holds the second colour passed to DrawPolygon, so that one is the fill and
  // the white before it is not.
  EXPECT_EQ(pixel_of(sample, 285, 90), (rgba{200, 0, 200, 255}));
}

}  // namespace
