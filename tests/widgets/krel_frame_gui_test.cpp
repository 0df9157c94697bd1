// The frame base on a real X server: its window name, the application's icons, and
// size events that go to the subclass instead of the toolkit's own layout.

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/iconbndl.h>

#include "widgets/krel_frame.h"
#include "window_test_support.h"

namespace {

// Counts the size events handed to the subclass and notes the client area at each, so a test can
// tell an event for the final size from an earlier one.
class counting_frame : public krel_frame {
 public:
  using krel_frame::krel_frame;
  void notify_of_resize() override {
    ++resizes;
    last_client_size = GetClientSize();
  }
  int resizes = 0;
  wxSize last_client_size;
};

TEST(KrelFrame, IsNamedAfterItsTitle) {
  struct row {
    const char *title;
    const char *name;
  };
  const row rows[] = {{"Localhost Test", "krel frame Localhost Test"}, {"", "krel frame "}, {"map", "krel frame map"}};
  for (const row &r : rows) {
    auto *frame = new counting_frame(nullptr, wxID_ANY, r.title);
    EXPECT_EQ(frame->GetName(), r.name);
    EXPECT_EQ(frame->GetTitle(), r.title);
    delete frame;
  }
}

// The frame picks up the icons while it is constructed, so the bundle has to be set in the
// services before the second frame is made.
TEST(KrelFrame, TakesTheApplicationsIconsWhenItHasAny) {
  test_application_services services;
  auto *plain = new counting_frame(nullptr, wxID_ANY, "no icons");
  EXPECT_EQ(plain->GetIcons().GetIconCount(), 0u);
  delete plain;

  wxIconBundle icons;
  for (int side : {16, 32}) {
    wxBitmap bitmap(side, side, 24);
    {
      // The inner scope ends the drawing context, which releases the bitmap before the icon is
      // copied from it.
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxRED_BRUSH);
      dc.Clear();
    }
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    icons.AddIcon(icon);
  }
  services.icons = &icons;
  auto *frame = new counting_frame(nullptr, wxID_ANY, "with icons");
  EXPECT_EQ(frame->GetIcons().GetIconCount(), 2u);
  delete frame;
}

TEST(KrelFrame, EverySizeEventGoesToTheSubclassAndNotToTheToolkitsLayout) {
  auto *frame = new counting_frame(nullptr, wxID_ANY, "resizing", wxPoint(20, 20), wxSize(300, 200));
  // A plain frame stretches a sole child over its client area; this one must not.
  auto *child = new wxWindow(frame, wxID_ANY, wxPoint(5, 6), wxSize(10, 10));
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return frame->resizes > 0; })) << "showing the frame sent no size event";

  int before = frame->resizes;
  frame->SetSize(420, 260);
  // Waiting for the count alone could stop at an event for an older size, so the recorded client
  // size must match too.
  ASSERT_TRUE(pump_until([&] { return frame->resizes > before && frame->last_client_size == frame->GetClientSize(); }));
  EXPECT_EQ(child->GetRect(), wxRect(5, 6, 10, 10));

  before = frame->resizes;
  // An event handled directly, without the X server, makes the count exact: one call to the hook.
  // Since it is not skipped, the toolkit's own handler does not see it, and the child keeps its
  // place.
  wxSizeEvent event(wxSize(1, 1), frame->GetId());
  event.SetEventObject(frame);
  EXPECT_TRUE(frame->ProcessWindowEvent(event));
  EXPECT_FALSE(event.GetSkipped());
  EXPECT_EQ(frame->resizes, before + 1);
  EXPECT_EQ(child->GetRect(), wxRect(5, 6, 10, 10));
  delete frame;
}

}  // namespace
