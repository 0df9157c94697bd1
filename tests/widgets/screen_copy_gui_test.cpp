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

// Last: the X11 headers define macros that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool pump_until(const std::function<bool()> &done) {
  for (int i = 0; i < 500; ++i) {
    wxTheApp->Yield(true);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// What the window shows in its client area, read from the X server itself (the
// toolkit's screen context keeps showing what the screen held when it first read it).
wxImage grab(wxWindow *window) {
  wxSize size = window->GetClientSize();
  wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
  Display *display = static_cast<Display *>(wxGetDisplayInfo().dpy);
  XSync(display, False);
  XImage *shot = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, size.x, size.y, AllPlanes, ZPixmap);
  wxImage image(size.x, size.y);
  if (!shot) return image;
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) {
      unsigned long pixel = XGetPixel(shot, x, y);
      image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  XDestroyImage(shot);
  return image;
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

  // Shows the bitmap at (x, y) and reads back what the X server shows once the window
  // has painted it.
  wxImage show_and_grab(const krel_bitmap &bitmap, int x, int y) {
    window->shown = &bitmap;
    window->at = wxPoint(x, y);
    int before = window->paints;
    window->Refresh(false);
    window->Update();
    EXPECT_TRUE(pump_until([&] { return window->paints > before; }));
    return grab(window);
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
  // A pixel with a transparent alpha still shows its colour: surfaces are opaque.
  bitmap.SetPixel(149, 89, {200, 100, 50});
  wxImage expected = bitmap.ConvertToImage();

  for (const wxPoint &at : {wxPoint(0, 0), wxPoint(31, 17)}) {
    wxImage shown = show_and_grab(bitmap, at.x, at.y);
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 150; ++x)
        if (shown.GetRed(at.x + x, at.y + y) != expected.GetRed(x, y) ||
            shown.GetGreen(at.x + x, at.y + y) != expected.GetGreen(x, y) ||
            shown.GetBlue(at.x + x, at.y + y) != expected.GetBlue(x, y))
          ++wrong;
    EXPECT_EQ(wrong, 0) << "placed at " << at.x << "," << at.y;
  }
}

// Every copy shows the pixels as they are now, also after the toolkit drew on the
// bitmap and after the primitives drew on it again.
TEST_F(ScreenCopy, EachCopyShowsTheLatestPixels) {
  krel_bitmap bitmap(40, 30);
  bitmap.Clear({255, 0, 0});
  show_and_grab(bitmap, 0, 0);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(0, 0, 255)));
    dc.Clear();
  }
  wxImage shown = show_and_grab(bitmap, 0, 0);
  EXPECT_EQ(colour_at(shown, 5, 5), "0,0,255");
  bitmap.Clear({0, 255, 0});
  shown = show_and_grab(bitmap, 0, 0);
  EXPECT_EQ(colour_at(shown, 39, 29), "0,255,0");
  EXPECT_EQ(colour_at(shown, 0, 0), "0,255,0");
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
  wxImage shown = show_and_grab(copy, 0, 0);
  EXPECT_EQ(colour_at(shown, 10, 10), "10,220,30");
  // A bitmap that is not valid draws nothing and trips no toolkit assertion.
  krel_bitmap invalid{wxBitmap()};
  show_and_grab(invalid, 0, 0);
}

}  // namespace
