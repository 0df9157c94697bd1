// The copy of a finished bitmap to a shown window: what the X server then shows is
// exactly the bitmap's colours, wherever it is placed and whatever drew it last.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"
#include "widgets/screen_copy.h"
#include "window_test_support.h"

namespace {

// What the window shows in its client area.
wxImage grab(wxWindow *window) {
  return grab_screen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
}

std::string colour_at(const wxImage &image, int x, int y) {
  return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
         std::to_string(image.GetBlue(x, y));
}

// A window that shows a bitmap at a place of its client area, copied in its paint
// handler as an owner-drawn window does.
class showing_window : public wxWindow {
 public:
  explicit showing_window(wxWindow *parent) : wxWindow() {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 120));
    Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
      wxPaintDC dc(this);
      if (shown) krel_copy_to_window(dc, *shown, at.x, at.y);
      ++paints;
    });
  }
  const krel_bitmap *shown = nullptr;
  wxPoint at;
  int paints = 0;
};

class ScreenCopy : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "screen copy", wxPoint(30, 30));
    frame->SetClientSize(200, 120);
    window = new showing_window(frame);
    frame->Show();
    ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen() && window->paints > 0; }));
  }
  void TearDown() override { delete frame; }

  // Shows the bitmap at (x, y) and waits until the X server shows exactly its pixels
  // there. Other test programs may put windows over this one for a moment, so the
  // screen is read again (and the frame raised) until it matches or five seconds
  // passed; the answer is the number of pixels that differed in the last reading.
  int show_and_count_wrong_pixels(const krel_bitmap &bitmap, int x, int y) {
    window->shown = &bitmap;
    window->at = wxPoint(x, y);
    int before = window->paints;
    window->Refresh(false);
    window->Update();
    EXPECT_TRUE(pump_until([&] { return window->paints > before; }));
    wxImage expected = bitmap.ConvertToImage();
    int wrong = -1;
    pump_until([&] {
      frame->Raise();
      wxImage shown = grab(window);
      wrong = 0;
      for (int row = 0; row < expected.GetHeight(); ++row)
        for (int column = 0; column < expected.GetWidth(); ++column)
          if (shown.GetRed(x + column, y + row) != expected.GetRed(column, row) ||
              shown.GetGreen(x + column, y + row) != expected.GetGreen(column, row) ||
              shown.GetBlue(x + column, y + row) != expected.GetBlue(column, row))
            ++wrong;
      return wrong == 0;
    });
    return wrong;
  }

  wxFrame *frame = nullptr;
  showing_window *window = nullptr;
};

TEST_F(ScreenCopy, TheScreenShowsTheBitmapsExactColours) {
  krel_font font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                 wxFONTENCODING_DEFAULT);
  krel_bitmap bitmap(150, 90);
  bitmap.Clear({1, 2, 3});
  bitmap.DrawXGradientRectangle(0, 0, 149, 29, {0, 0, 0}, {255, 128, 7});
  bitmap.DrawText(font, "screen copy", 2, 40, {250, 250, 250});
  bitmap.DrawFilledCircle(120, 60, {9, 200, 77}, 20.0f);
  bitmap.SetPixel(149, 89, {200, 100, 50});
  for (const wxPoint &at : {wxPoint(0, 0), wxPoint(31, 17)})
    EXPECT_EQ(show_and_count_wrong_pixels(bitmap, at.x, at.y), 0) << "placed at " << at.x << "," << at.y;
}

// Every copy shows the pixels as they are now, also after the toolkit drew on the
// bitmap and after the primitives drew on it again.
TEST_F(ScreenCopy, EachCopyShowsTheLatestPixels) {
  krel_bitmap bitmap(40, 30);
  bitmap.Clear({255, 0, 0});
  EXPECT_EQ(show_and_count_wrong_pixels(bitmap, 0, 0), 0);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(0, 0, 255)));
    dc.Clear();
  }
  EXPECT_EQ(show_and_count_wrong_pixels(bitmap, 0, 0), 0);
  EXPECT_EQ(colour_at(bitmap.ConvertToImage(), 5, 5), "0,0,255");
  bitmap.Clear({0, 255, 0});
  bitmap.SetPixel(3, 3, {255, 255, 255});
  EXPECT_EQ(show_and_count_wrong_pixels(bitmap, 0, 0), 0);
}

// A bitmap whose pixels cannot be read (no alpha) is still shown, by the toolkit.
TEST_F(ScreenCopy, BitmapWithoutReadablePixelsIsStillShown) {
  wxBitmap plain(20, 20, 24);
  {
    wxMemoryDC dc(plain);
    dc.SetBackground(wxBrush(wxColour(10, 220, 30)));
    dc.Clear();
  }
  krel_bitmap copy(plain);
  EXPECT_EQ(show_and_count_wrong_pixels(copy, 0, 0), 0);
  // A bitmap that is not valid draws nothing and trips no toolkit assertion.
  krel_bitmap invalid{wxBitmap()};
  window->shown = &invalid;
  int before = window->paints;
  window->Refresh(false);
  EXPECT_TRUE(pump_until([&] { return window->paints > before; }));
}

}  // namespace
