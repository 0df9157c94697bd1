// The copy of a finished bitmap to a shown window: what the X server then shows is
// exactly the bitmap's colours (as exactly as the screen's depth holds them), wherever
// it is placed and whatever drew it last, by the toolkit's way and through shared
// memory; a paint of part of the window changes only that part; shared segments go with
// the size they were made for and with the window. The tests run on every kind of X
// server the launcher offers (run_on_own_x_server): the pixels are checked on each, the
// shared-memory way only where the server offers it.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "gui_support/picture_file.h"
#include "widgets/embedded_window.h"
#include "widgets/krel_bitmap.h"
#include "widgets/krel_font.h"
#include "widgets/krel_textctrl.h"
#include "widgets/screen_copy.h"
#include "widgets/shared_image.h"
#include "window_test_support.h"

// Last: the X headers define names (None, Bool) that other headers use.
#include <gdk/gdkx.h>

namespace {

// What the window shows in its client area.
wxImage grab(wxWindow *window) {
  return grab_screen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize()));
}

std::string colour_at(const wxImage &image, int x, int y) {
  return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
         std::to_string(image.GetBlue(x, y));
}

// The colour at (x, y) of the image as the screen shows it.
std::string shown_colour_at(const wxImage &image, int x, int y) {
  return colour_at(as_the_screen_shows(image.GetSubImage(wxRect(x, y, 1, 1))), 0, 0);
}

// System V shared-memory segments this process made that still exist (attached by
// us or by the X server), from the kernel's own table: those of the sizes that
// bitmaps of the given sizes take, so that the pool the toolkit's drawing library keeps
// in shared memory (on some servers) is not counted.
int segments_of_this_process(std::initializer_list<wxSize> bitmaps) {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, cpid;
    if (!(fields >> key >> id >> perms >> size >> cpid) || cpid != getpid()) continue;
    for (const wxSize &b : bitmaps)
      if (size == 4L * b.GetWidth() * b.GetHeight()) ++count;
  }
  return count;
}

// A window that shows a bitmap at a place of its client area, copied in its paint
// handler as an owner-drawn window does: by the toolkit's way, or through the window's
// own krel_screen_copy.
class showing_window : public wxWindow {
 public:
  explicit showing_window(wxWindow *parent) : wxWindow() {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxPoint(0, 0), wxSize(200, 120));
    Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
      wxPaintDC dc(this);
      if (shown && through_copier)
        copier.copy(dc, *shown, at.x, at.y);
      else if (shown)
        krel_copy_to_window(dc, *shown, at.x, at.y);
      ++paints;
    });
  }
  const krel_bitmap *shown = nullptr;
  wxPoint at;
  int paints = 0;
  bool through_copier = false;
  krel_screen_copy copier;
};

// An embedded window that paints one colour.
class plain_window : public krel_embedded_window {
 public:
  plain_window(wxWindow *parent, const krel_rgb &colour)
      : krel_embedded_window(parent, wxID_ANY, "plain", wxPoint(0, 0), wxSize(160, 100)), colour(colour) {}
  void redraw(bool) override { refresh(); }
  void paint(krel_bitmap &target) override {
    target.Clear(colour);
    ++paints;
  }
  krel_rgb colour;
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
  // there (the part inside the window; only inside `part`, in window coordinates, when
  // one is given). Other test programs may put windows over this one for a moment, so the
  // screen is read again (and the frame raised) until it matches or five seconds
  // passed; the answer is the number of pixels that differed in the last reading.
  int show_and_count_wrong_pixels(const krel_bitmap &bitmap, int x, int y, const wxRect *part = nullptr) {
    window->shown = &bitmap;
    window->at = wxPoint(x, y);
    int before = window->paints;
    window->Refresh(false, part);
    window->Update();
    EXPECT_TRUE(pump_until([&] { return window->paints > before; }));
    wxImage expected = as_the_screen_shows(bitmap.ConvertToImage());
    int wrong = -1;
    pump_until([&] {
      frame->Raise();
      wxImage shown = grab(window);
      wrong = 0;
      for (int row = 0; row < expected.GetHeight(); ++row)
        for (int column = 0; column < expected.GetWidth(); ++column) {
          const int sx = x + column, sy = y + row;
          if (sx < 0 || sy < 0 || sx >= shown.GetWidth() || sy >= shown.GetHeight()) continue;
          if (part && !part->Contains(sx, sy)) continue;
          if (shown.GetRed(sx, sy) != expected.GetRed(column, row) ||
              shown.GetGreen(sx, sy) != expected.GetGreen(column, row) ||
              shown.GetBlue(sx, sy) != expected.GetBlue(column, row))
            ++wrong;
        }
      return wrong == 0;
    });
    return wrong;
  }

  wxFrame *frame = nullptr;
  showing_window *window = nullptr;
};

// The same, through the window's own shared-memory copy.
class SharedScreenCopy : public ScreenCopy {
 protected:
  void SetUp() override {
    ScreenCopy::SetUp();
    window->through_copier = true;
  }
  void TearDown() override {
    krel_screen_copy::allow_shared_memory(true);
    ScreenCopy::TearDown();
  }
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

namespace {

krel_bitmap test_picture(int w, int h, int seed) {
  krel_font font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                 wxFONTENCODING_DEFAULT);
  krel_bitmap bitmap(w, h);
  bitmap.Clear({1 + seed, 2, 3});
  bitmap.DrawXGradientRectangle(0, 0, w - 1, h / 3, {0, 0, 0}, {255, 128, 7});
  bitmap.DrawYGradientRectangle(0, h / 3 + 1, w / 2, h - 1, {12, 250, 3}, {200, 9, 99});
  bitmap.DrawText(font, "shared copy", 2, h / 2, {250, 250, 250});
  bitmap.SetPixel(w - 1, h - 1, {200, 100, 50});
  bitmap.SetPixel(0, h - 1, {1, 254, 128});
  return bitmap;
}

// The launcher's server is of the kind asked for, so that each kind really is tested.
TEST(XServerKind, TheServerIsOfTheKindAsked) {
  const char *asked = getenv("VELLMORA_X_SERVER");
  const std::string kind = asked ? asked : "depth24";
  EXPECT_EQ(screen_depth(), kind == "depth16" ? 16 : 24) << kind;
  EXPECT_EQ(server_offers_shared_copies(), kind == "depth24") << kind;
}

TEST_F(SharedScreenCopy, TheServerShowsTheBitmapsExactColoursFromSharedMemory) {
  krel_bitmap bitmap = test_picture(150, 90, 0);
  for (const wxPoint &at : {wxPoint(0, 0), wxPoint(31, 17), wxPoint(-20, -10), wxPoint(120, 70)}) {
    EXPECT_EQ(show_and_count_wrong_pixels(bitmap, at.x, at.y), 0) << "placed at " << at.x << "," << at.y;
    EXPECT_EQ(window->copier.last_copy_shared(), server_offers_shared_copies())
        << "the copy goes through shared memory exactly where the server offers it";
  }
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(grab(window), artefact_path("shared_screen_copy.png")));
}

TEST_F(SharedScreenCopy, WithSharedMemoryOffTheToolkitsWayShowsTheSamePixels) {
  krel_screen_copy::allow_shared_memory(false);
  krel_bitmap bitmap = test_picture(150, 90, 1);
  EXPECT_EQ(show_and_count_wrong_pixels(bitmap, 7, 5), 0);
  EXPECT_FALSE(window->copier.last_copy_shared());
  krel_screen_copy::allow_shared_memory(true);
  krel_bitmap other = test_picture(150, 90, 2);
  EXPECT_EQ(show_and_count_wrong_pixels(other, 7, 5), 0);
  EXPECT_EQ(window->copier.last_copy_shared(), server_offers_shared_copies());
}

// Each size gets a segment of its own; the one of the old size goes at once, and with
// the copy itself. A server without shared copies gets no segment at all.
TEST_F(SharedScreenCopy, ASizeChangeReplacesTheSegmentAndNothingIsLeftBehind) {
  const int images_before = krel_shared_image_count();
  const auto sizes = {wxSize(40, 30), wxSize(190, 110)};
  const int segments_before = segments_of_this_process(sizes);
  const int kept = server_offers_shared_copies() ? 1 : 0;
  krel_bitmap small = test_picture(40, 30, 3);
  EXPECT_EQ(show_and_count_wrong_pixels(small, 3, 4), 0);
  EXPECT_EQ(krel_shared_image_count(), images_before + kept);
  krel_bitmap large = test_picture(190, 110, 4);
  EXPECT_EQ(show_and_count_wrong_pixels(large, 0, 0), 0);
  EXPECT_EQ(show_and_count_wrong_pixels(small, 100, 50), 0);
  EXPECT_EQ(krel_shared_image_count(), images_before + kept);
  EXPECT_EQ(segments_of_this_process(sizes), segments_before + kept);
  window->copier.release();
  EXPECT_EQ(krel_shared_image_count(), images_before);
  EXPECT_EQ(segments_of_this_process(sizes), segments_before) << "the segment outlived both of its users";
}

// A paint of part of the window (an exposure, a refresh of a rectangle) through the
// toolkit's back buffer changes the screen there and nowhere else, whatever the bitmap
// holds outside it.
TEST_F(SharedScreenCopy, APartialPaintChangesOnlyItsPart) {
  krel_bitmap first = test_picture(200, 120, 5);
  EXPECT_EQ(show_and_count_wrong_pixels(first, 0, 0), 0);
  krel_bitmap second(200, 120);
  second.Clear({9, 99, 199});
  const wxRect part(50, 30, 60, 40);
  EXPECT_EQ(show_and_count_wrong_pixels(second, 0, 0, &part), 0);
  EXPECT_EQ(window->copier.last_copy_shared(), server_offers_shared_copies());
  wxImage shown = grab(window);
  wxImage expected = as_the_screen_shows(first.ConvertToImage());
  int changed_outside = 0;
  for (int row = 0; row < 120; ++row)
    for (int column = 0; column < 200; ++column)
      if (!part.Contains(column, row) && colour_at(shown, column, row) != colour_at(expected, column, row))
        ++changed_outside;
  EXPECT_EQ(changed_outside, 0);
}

// A window painted directly gets an X window of its own where the server offers shared
// copies, and the copy lands in it. The toolkit paints such a window whole, so a
// refresh of a part shows the whole bitmap. Elsewhere the window stays as it was, and
// shows the same.
TEST_F(SharedScreenCopy, AWindowPaintedDirectlyHasAnXWindowOfItsOwn) {
  GdkWindow *drawn = window->GTKGetDrawingWindow();
  ASSERT_NE(drawn, nullptr);
  EXPECT_FALSE(gdk_window_has_native(drawn)) << "the toolkit's child windows share their top-level's X window";
  krel_screen_copy::paint_directly(window);
  EXPECT_EQ(gdk_window_has_native(drawn), server_offers_shared_copies());
  krel_bitmap bitmap = test_picture(150, 90, 6);
  for (const wxPoint &at : {wxPoint(0, 0), wxPoint(31, 17)}) {
    EXPECT_EQ(show_and_count_wrong_pixels(bitmap, at.x, at.y), 0) << "placed at " << at.x << "," << at.y;
    EXPECT_EQ(window->copier.last_copy_shared(), server_offers_shared_copies());
  }
  krel_bitmap other(200, 120);
  other.Clear({9, 99, 199});
  const wxRect part(50, 30, 60, 40);
  EXPECT_EQ(show_and_count_wrong_pixels(other, 0, 0, &part), 0);
  EXPECT_EQ(show_and_count_wrong_pixels(other, 0, 0), 0);
}

// A window not yet realised is given its X window when the toolkit realises it (where
// the server offers shared copies), and shows its colour on every server.
TEST(PaintDirectly, AWindowMadeBeforeItsFrameIsShownGetsItsXWindowOnceRealised) {
  auto *frame = new wxFrame(nullptr, wxID_ANY, "realise", wxPoint(20, 20), wxSize(300, 200));
  auto *panel = new wxPanel(frame);
  auto *window = new plain_window(panel, {20, 200, 20});
  krel_screen_copy::paint_directly(window);
  window->set_size(10, 10, 160, 100);
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen() && window->paints > 0; }));
  ASSERT_NE(window->GTKGetDrawingWindow(), nullptr);
  EXPECT_EQ(gdk_window_has_native(window->GTKGetDrawingWindow()), server_offers_shared_copies());
  const std::string green = shown_colour_at(window->get_backing().ConvertToImage(), 80, 50);
  wxImage shot = grab_window_when(
      window, [window] { return window->paints; }, [&](const wxImage &s) { return colour_at(s, 80, 50) == green; });
  EXPECT_EQ(colour_at(shot, 80, 50), green);
  EXPECT_EQ(colour_at(window->get_backing().ConvertToImage(), 80, 50), "20,200,20");
  delete frame;
}

// Embedded windows paint through shared memory where the server offers it; each keeps
// one segment while it is shown, and a destroyed window leaves none behind.
TEST(EmbeddedWindowSharedCopy, AWindowHoldsOneSegmentUntilItIsDestroyed) {
  const int images_before = krel_shared_image_count();
  const auto sizes = {wxSize(160, 100), wxSize(120, 60)};
  const int segments_before = segments_of_this_process(sizes);
  const int kept = server_offers_shared_copies() ? 1 : 0;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "segments", wxPoint(20, 20), wxSize(300, 200));
  auto *panel = new wxPanel(frame);
  auto *window = new plain_window(panel, {200, 20, 20});
  window->set_size(10, 10, 160, 100);
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen() && window->paints > 0; }));
  const std::string red = shown_colour_at(window->get_backing().ConvertToImage(), 80, 50);
  wxImage shot = grab_window_when(
      window, [window] { return window->paints; }, [&](const wxImage &s) { return colour_at(s, 80, 50) == red; });
  EXPECT_EQ(colour_at(shot, 80, 50), red);
  EXPECT_EQ(krel_shared_image_count(), images_before + kept);
  EXPECT_EQ(segments_of_this_process(sizes), segments_before + kept);

  // A new size frees the old segment before the next paint makes one of the new size.
  window->set_size(10, 10, 120, 60);
  EXPECT_EQ(krel_shared_image_count(), images_before);
  int before = window->paints;
  window->Refresh(false);
  ASSERT_TRUE(pump_until([&] { return window->paints > before; }));
  EXPECT_EQ(krel_shared_image_count(), images_before + kept);

  window->Destroy();
  pump_a_while();
  EXPECT_EQ(krel_shared_image_count(), images_before);
  EXPECT_EQ(segments_of_this_process(sizes), segments_before);
  delete frame;
}

}  // namespace

namespace {

class counting_view : public krel_textctrl {
 public:
  using krel_textctrl::krel_textctrl;
  void paint(krel_bitmap &target) override {
    krel_textctrl::paint(target);
    ++paints;
  }
  void paint_server_order(const krel_pixel_surface &surface) override {
    krel_textctrl::paint_server_order(surface);
    ++segment_paints;
  }
  // Paints of the backing bitmap, and paints straight onto the shared segment.
  int paints = 0;
  int segment_paints = 0;
  // The backing as the last paint left it, not read back from the segment.
  krel_bitmap &own_backing() { return *backing; }
};

// The text view repaints incrementally and tells the copy which parts changed: after
// each kind of change (longer and shorter lines, the scroll lock's frame colours, a
// selection) the screen shows exactly its backing bitmap, left of the scroll bar.
TEST(TextViewScreenCopy, IncrementalPaintsReachTheScreenWhole) {
  shown_text_view<counting_view> shown("incremental", 12, 420, [](wxPanel *panel) {
    return new counting_view(panel, wxID_ANY, "textView", wxPoint(0, 0), wxSize(420, 100));
  });
  counting_view *view = shown.view;
  view->framed = 1;
  view->force_redraw();
  ASSERT_TRUE(pump_until([&] { return view->IsShownOnScreen() && view->paints > 0; }));
  const int columns = view->get_scrollbar_enabled() ? view->scroll_bar->GetPosition().x : view->GetSize().GetWidth();
  auto wrong_pixels = [&] {
    wxImage expected;
    int wrong = -1;
    for (int attempt = 0; attempt < 10 && wrong != 0; ++attempt) {
      wxImage shot = grab_window_when(
          view, [view] { return view->paints; }, [](const wxImage &) { return true; });
      // The grab's own repaint brought the backing up to date.
      expected = as_the_screen_shows(view->get_backing().ConvertToImage());
      wrong = 0;
      for (int y = 0; y < expected.GetHeight(); ++y)
        for (int x = 0; x < columns; ++x)
          if (colour_at(shot, x, y) != colour_at(expected, x, y)) ++wrong;
    }
    return wrong;
  };
  auto add = [&](const std::string &text, const krel_rgb &colour) {
    view->store.text_colour = colour;
    view->add_text(text.c_str());
    view->refresh();
  };
  const std::string long_line(50, 'W'), short_line = "ok";
  for (int i = 0; i < 14; ++i) add(long_line + "\n", {200, 200, 40});
  EXPECT_EQ(wrong_pixels(), 0) << "long lines";
  for (int i = 0; i < 14; ++i) add(short_line + "\n", {40, 200, 200});
  EXPECT_EQ(wrong_pixels(), 0) << "short lines over long ones";
  view->page_up(3);
  EXPECT_EQ(wrong_pixels(), 0) << "scroll-locked";
  add(long_line + "\n", {250, 250, 250});
  EXPECT_EQ(wrong_pixels(), 0) << "text while scroll-locked";
  view->follow_newest();
  EXPECT_EQ(wrong_pixels(), 0) << "following again";
  for (int i = 0; i < 3; ++i) add(long_line + long_line + "\n", {250, 40, 40});
  EXPECT_EQ(wrong_pixels(), 0) << "wrapped lines";
}

// What the window shows after a round trip, read without letting the toolkit paint in
// between: whatever is on the screen then was put there by paint_now itself.
wxImage grab_after_round_trip(wxWindow *window) {
  gdk_display_sync(gdk_display_get_default());
  return grab(window);
}

int differing_pixels(const wxImage &shot, const wxImage &expected, int columns) {
  int wrong = 0;
  for (int y = 0; y < std::min(shot.GetHeight(), expected.GetHeight()); ++y)
    for (int x = 0; x < std::min(columns, shot.GetWidth()); ++x)
      if (colour_at(shot, x, y) != colour_at(expected, x, y)) ++wrong;
  return wrong;
}

// Pixels of what the screen shows left of column that differ from the bitmap's.
int differing_on_screen(const wxImage &shot, const krel_bitmap &bitmap, int columns) {
  return differing_pixels(shot, as_the_screen_shows(bitmap.ConvertToImage()), columns);
}

struct direct_view_fixture {
  direct_view_fixture()
      : shown("paint now", 12, 420, [](wxPanel *panel) {
          return new counting_view(panel, wxID_ANY, "textView", wxPoint(0, 0), wxSize(420, 100));
        }) {
    view = shown.view;
    view->framed = 1;
    view->set_background({200, 0, 200});
    view->force_redraw();
    pump_until([&] { return view->IsShownOnScreen() && view->paints > 0; });
    columns = view->scroll_bar->GetPosition().x;
  }
  // Paints the view at once where the server offers shared copies; elsewhere paint_now
  // asks for the toolkit's paint, which this waits for. False when neither painted.
  bool paint_shown() {
    const bool now = view->paint_now();
    if (now || server_offers_shared_copies()) return now;
    const int paints_so_far = view->paints;
    return pump_until([&] { return view->paints > paints_so_far; });
  }
  // Adds text and paints it at once, then reads the screen straight away. Another
  // test program's window may lie over ours for a moment, so a step that does not match
  // is tried again (with new text) after raising the frame. The number of pixels left of
  // the scroll bar that differ from the backing in the last try.
  int wrong_after(const std::function<void(int)> &step) {
    int wrong = -1;
    for (int attempt = 0; attempt < 5 && wrong != 0; ++attempt) {
      shown.frame->Raise();
      pump_a_while();
      step(attempt);
      if (!paint_shown()) {
        ADD_FAILURE() << "paint_now did not paint";
        return -1;
      }
      last = grab_after_round_trip(view);
      wrong = differing_on_screen(last, view->get_backing(), columns);
    }
    return wrong;
  }
  void add(const std::string &text, const krel_rgb &colour) {
    view->store.text_colour = colour;
    view->add_text(text.c_str());
  }

  shown_text_view<counting_view> shown;
  counting_view *view;
  int columns = 0;
  wxImage last;
};

// paint_now puts the view's new text on the screen itself, with no toolkit paint in
// between, sending only what changed once the window shows the rest; the scroll bar is
// left as the toolkit drew it.
TEST(TextViewPaintNow, TextReachesTheScreenWithoutAToolkitPaint) {
  direct_view_fixture f;
  const std::string long_line(50, 'W');
  EXPECT_EQ(f.wrong_after([&](int a) { f.add(long_line + std::to_string(a) + "\n", {200, 200, 40}); }), 0);
  EXPECT_EQ(f.wrong_after([&](int a) {
    for (int i = 0; i < 14; ++i) f.add("ok" + std::to_string(a) + "\n", {40, 200, 200});
  }),
            0)
      << "short lines over long ones";
  EXPECT_EQ(f.wrong_after([&](int a) {
    f.view->page_up(1 + a);
    f.add("while locked\n", {250, 250, 250});
  }),
            0)
      << "scroll-locked";
  EXPECT_EQ(f.wrong_after([&](int a) {
    f.view->follow_newest();
    for (int i = 0; i < 20; ++i) f.add(long_line + long_line + std::to_string(a) + "\n", {250, 40, 40});
  }),
            0)
      << "a whole screen of wrapped lines";
  // The scroll bar's strip is not the backing's background there.
  int scroll_bar_pixels = 0;
  const wxImage backing = as_the_screen_shows(f.view->get_backing().ConvertToImage());
  for (int y = 0; y < f.last.GetHeight(); ++y)
    for (int x = f.columns; x < std::min(f.last.GetWidth(), backing.GetWidth()); ++x)
      if (colour_at(f.last, x, y) != colour_at(backing, x, y)) ++scroll_bar_pixels;
  EXPECT_GT(scroll_bar_pixels, (backing.GetWidth() - f.columns) * backing.GetHeight() / 2);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(f.last, artefact_path("text_view_painted_at_once.png")));
}

// A framed view changes its text and its frame's edges: all of it goes to the server
// without a round trip, since waiting for the server between the areas' puts would cost
// one per area and block.
TEST(TextViewPaintNow, PuttingWhatChangedDoesNotWaitForTheServer) {
  if (!server_offers_shared_copies()) GTEST_SKIP() << "puts from shared memory only";
  direct_view_fixture f;
  Display *display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const std::string long_line(50, 'W');
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    f.add(long_line + std::to_string(round) + "\n", {200, 200, 40});
    XSync(display, False);
    const unsigned long processed = LastKnownRequestProcessed(display);
    const unsigned long next = NextRequest(display);
    ASSERT_TRUE(f.view->paint_now());
    EXPECT_EQ(LastKnownRequestProcessed(display), processed);
    EXPECT_GT(NextRequest(display) - next, 0u) << "nothing was put";
  }
  EXPECT_EQ(differing_on_screen(grab_after_round_trip(f.view), f.view->get_backing(), f.columns), 0);
}

// Where painting at once cannot be done, the view asks for a normal paint, and that
// shows the same text.
TEST(TextViewPaintNow, AHiddenViewOrAPendingResizeWaitsForTheToolkitsPaint) {
  direct_view_fixture f;
  f.view->Hide();
  f.add("hidden\n", {40, 200, 40});
  const int before = f.view->paints;
  EXPECT_FALSE(f.view->paint_now());
  EXPECT_EQ(f.view->paints, before);
  f.view->Show();
  pump_a_while();

  // A size the X window does not have yet.
  f.view->set_size(0, 0, 380, 12 * f.shown.lh - 20);
  f.add("resized\n", {40, 40, 200});
  f.view->paint_now();
  f.columns = f.view->scroll_bar->GetPosition().x;
  int wrong = -1;
  for (int attempt = 0; attempt < 10 && wrong != 0; ++attempt) {
    wxImage shot = grab_window_when(
        f.view, [&f] { return f.view->paints; }, [](const wxImage &) { return true; });
    wrong = differing_on_screen(shot, f.view->get_backing(), f.columns);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(f.view->get_backing().GetWidth(), 380);
}

// Text painted at once while another window covers the view shows when it is uncovered:
// the X server asks for a paint of what was covered.
TEST(TextViewPaintNow, WhatWasCoveredIsShownWhenUncovered) {
  direct_view_fixture f;
  f.add("before\n", {200, 200, 40});
  ASSERT_TRUE(f.paint_shown());
  const wxPoint corner = f.view->ClientToScreen(wxPoint(0, 0));
  auto *cover = new wxFrame(nullptr, wxID_ANY, "cover", corner, wxSize(300, 120),
                            wxFRAME_NO_TASKBAR | wxBORDER_NONE | wxSTAY_ON_TOP);
  cover->SetBackgroundColour(*wxGREEN);
  cover->Show();
  cover->Raise();
  pump_a_while();
  for (int i = 0; i < 14; ++i) f.add("while covered " + std::to_string(i) + "\n", {40, 200, 200});
  f.view->paint_now();
  cover->Destroy();
  pump_a_while();
  int wrong = -1;
  for (int attempt = 0; attempt < 10 && wrong != 0; ++attempt) {
    f.shown.frame->Raise();
    pump_a_while();
    wrong = differing_on_screen(grab_after_round_trip(f.view), f.view->get_backing(), f.columns);
  }
  EXPECT_EQ(wrong, 0);
}

// Painted at once, the view paints straight onto the shared segment in the X server's
// byte order, each row aside and then streamed there; read back, that is the very bitmap
// an ordinary paint gives, after every kind of change. The twin view is hidden, so that
// only the test paints it, onto its backing bitmap.
TEST(TextViewPaintNow, PaintingOntoTheSegmentGivesWhatAnOrdinaryPaintGives) {
  direct_view_fixture f;
  shown_text_view<counting_view> twin("ordinary", 12, 420, [](wxPanel *panel) {
    return new counting_view(panel, wxID_ANY, "textView", wxPoint(0, 0), wxSize(420, 100));
  });
  counting_view *ordinary = twin.view;
  ordinary->Hide();
  counting_view *views[2] = {f.view, ordinary};
  for (counting_view *v : views) {
    v->framed = 1;
    v->set_background({200, 0, 200});
    v->force_redraw();
  }
  auto add = [](krel_textctrl *v, const std::string &text, const krel_rgb &colour) {
    v->store.text_colour = colour;
    v->add_text(text.c_str());
  };
  const std::string long_line(50, 'W');
  struct change {
    const char *what;
    std::function<void(counting_view *)> apply;
  };
  const change changes[] = {
      {"a screenful of long lines",
       [&](counting_view *v) {
         for (int i = 0; i < 14; ++i) add(v, long_line + std::to_string(i) + "\n", {200, 200, 40});
       }},
      {"short lines over long ones",
       [&](counting_view *v) {
         for (int i = 0; i < 5; ++i) add(v, "ok\n", {40, 200, 200});
       }},
      {"runs of colour within lines",
       [&](counting_view *v) {
         for (int i = 0; i < 6; ++i) {
           add(v, "red ", {220, 30, 30});
           add(v, "green gj ", {30, 220, 30});
           add(v, "blue|\n", {30, 30, 220});
         }
       }},
      {"scroll-locked, in the frame's locked colours",
       [&](counting_view *v) {
         v->page_up(1);
         add(v, "while locked\n", {250, 250, 250});
       }},
      {"a selection over three lines",
       [&](counting_view *v) {
         const int32_t last = v->store.last_line;
         v->selection = {1, last - 4, 3, last - 2, 7, last - 4, 3, last - 2, 7};
         v->refresh();
       }},
      {"following again, the selection gone",
       [&](counting_view *v) {
         v->clear_selection();
         v->follow_newest();
         add(v, long_line + long_line + "\n", {250, 40, 40});
       }},
      {"a colour outside the byte range",
       [&](counting_view *v) {
         add(v, "odd colour\n", {300, -20, 90});
       }},
      {"the frame only while locked, unlocked",
       [&](counting_view *v) {
         v->frame_only_when_locked = 1;
         add(v, "no frame\n", {90, 90, 250});
       }},
      {"the frame only while locked, locked",
       [&](counting_view *v) {
         v->page_up(2);
         add(v, "framed again\n", {90, 250, 90});
       }},
      {"a new background",
       [&](counting_view *v) {
         v->follow_newest();
         v->set_background({10, 60, 10});
         add(v, "on green\n", {250, 250, 40});
       }},
  };
  const int before = f.view->segment_paints;
  for (const change &c : changes) {
    SCOPED_TRACE(c.what);
    for (counting_view *v : views) c.apply(v);
    ASSERT_TRUE(f.paint_shown());
    ordinary->paint(ordinary->own_backing());
    const wxImage expected = ordinary->own_backing().ConvertToImage();
    EXPECT_EQ(differing_pixels(f.view->get_backing().ConvertToImage(), expected, expected.GetWidth()), 0);
  }
  EXPECT_EQ(f.view->segment_paints - before, server_offers_shared_copies() ? static_cast<int>(std::size(changes)) : 0);
  // And the screen shows it, the twin's frame put behind.
  twin.frame->Lower();
  EXPECT_EQ(f.wrong_after([&](int a) {
    add(f.view, "red ", {220, 30, 30});
    add(f.view, "shown " + std::to_string(a) + "\n", {30, 220, 220});
  }),
            0);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(f.last, artefact_path("text_view_painted_onto_segment.png")));
}

// With shared memory refused the view paints its backing bitmap as before, and once it
// is allowed again the paints onto the segment go on from what that bitmap holds.
TEST(TextViewPaintNow, WithSharedMemoryRefusedTheBackingIsPaintedAndTheSegmentCatchesUp) {
  direct_view_fixture f;
  const std::string long_line(50, 'W');
  for (int i = 0; i < 14; ++i) f.add(long_line + std::to_string(i) + "\n", {200, 200, 40});
  ASSERT_TRUE(f.paint_shown());
  krel_screen_copy::allow_shared_memory(false);
  f.add("refused\n", {40, 200, 200});
  const int segment_paints = f.view->segment_paints;
  EXPECT_FALSE(f.view->paint_now());
  EXPECT_EQ(f.view->segment_paints, segment_paints);
  const int paints = f.view->paints;
  ASSERT_TRUE(pump_until([&] { return f.view->paints > paints; }));
  krel_screen_copy::allow_shared_memory(true);
  EXPECT_EQ(f.wrong_after([&](int a) { f.add("allowed " + std::to_string(a) + "\n", {250, 40, 40}); }), 0);
  if (server_offers_shared_copies()) {
    EXPECT_GT(f.view->segment_paints, segment_paints);
  }
  // The shown pixels are those of an ordinary whole repaint.
  const wxImage shown = f.view->get_backing().ConvertToImage();
  f.view->force_redraw();
  f.view->paint(f.view->own_backing());
  EXPECT_EQ(differing_pixels(shown, f.view->own_backing().ConvertToImage(), shown.GetWidth()), 0);
}

// A resting client gives every window's segment back. What was painted onto the segment
// only must survive that: the backing is brought up to date first, and the next paints
// go on from it.
TEST(TextViewPaintNow, GivingTheSegmentBackKeepsWhatWasPaintedOntoIt) {
  direct_view_fixture f;
  const std::string long_line(50, 'W');
  // Long lines in the backing first, then short ones painted onto the segment only.
  krel_screen_copy::allow_shared_memory(false);
  for (int i = 0; i < 14; ++i) f.add(long_line + std::to_string(i) + "\n", {200, 200, 40});
  EXPECT_FALSE(f.view->paint_now());
  const int paints = f.view->paints;
  ASSERT_TRUE(pump_until([&] { return f.view->paints > paints; }));
  krel_screen_copy::allow_shared_memory(true);
  // (Nothing reads the backing in between, as nothing does while the client rests.)
  const int segment_paints = f.view->segment_paints;
  for (int i = 0; i < 14; ++i) f.add("short " + std::to_string(i) + "\n", {40, 200, 200});
  ASSERT_TRUE(f.paint_shown());
  if (server_offers_shared_copies()) {
    ASSERT_GT(f.view->segment_paints, segment_paints);
  }
  auto whole_repaint_differs = [&] {
    const wxImage kept = f.view->get_backing().ConvertToImage();
    f.view->force_redraw();
    f.view->paint(f.view->own_backing());
    return differing_pixels(kept, f.view->own_backing().ConvertToImage(), kept.GetWidth());
  };
  broadcast_screen_copy_release();
  EXPECT_EQ(whole_repaint_differs(), 0) << "the backing after the segment went";
  // And text after the rest is shown as a whole repaint shows it.
  EXPECT_EQ(f.wrong_after([&](int a) { f.add("after the rest " + std::to_string(a) + "\n", {250, 40, 40}); }), 0);
  EXPECT_EQ(whole_repaint_differs(), 0) << "text after the rest";
}

}  // namespace
