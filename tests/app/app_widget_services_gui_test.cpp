// What the application gives the widget layer: its tool-tip switch reaches every live
// owner-drawn window, and its icons reach every frame built after they were set.

#include "app/app_widget_services.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/icon.h>

#include "widgets/embedded_window.h"
#include "widgets/krel_frame.h"
#include "widgets/tooltip_switch.h"

namespace {

class plain_frame : public krel_frame {
 public:
  plain_frame() : krel_frame(nullptr, wxID_ANY, "services test") {}
  void notify_of_resize() override {}
};

class plain_window : public krel_embedded_window {
 public:
  explicit plain_window(wxWindow *parent) : krel_embedded_window(parent, wxID_ANY, "plain") {}
  void redraw(bool) override {}
  void paint(krel_bitmap &) override {}
};

class app_widget_services : public testing::Test {
 protected:
  // The install call hands back the services it replaces; they are kept so that TearDown can put
  // them back for whatever test follows.
  void SetUp() override { previous = krel_install_application_services(krel_app_widget_services_instance()); }
  void TearDown() override {
    // Runs after a failed test too, so the switch is on again for the next one; done while the
    // application's services are still installed.
    set_tooltips_global(1);
    krel_install_application_services(previous);
  }

  krel_application_services *previous = nullptr;
};

TEST_F(app_widget_services, tooltip_switch_reaches_live_windows) {
  plain_frame *frame = new plain_frame;
  plain_window *window = new plain_window(frame);
  window->set_tooltip_text("Hit points");
  EXPECT_NE(window->GetToolTip(), nullptr);
  // The text was given once, above: the window has to keep it while its tip is gone, or switching
  // back to 1 would have nothing to show.
  set_tooltips_global(0);
  EXPECT_EQ(tooltips_enabled(), 0);
  EXPECT_EQ(window->GetToolTip(), nullptr);
  set_tooltips_global(1);
  EXPECT_EQ(tooltips_enabled(), 1);
  EXPECT_NE(window->GetToolTip(), nullptr);
  // The window is the frame's child and is destroyed with it.
  frame->Destroy();
}

TEST_F(app_widget_services, icons_reach_frames_built_after_they_were_set) {
  // Needs a process in which no icons were set yet, or the first frame would not start without
  // any.
  ASSERT_EQ(get_app_icon_bundle(), nullptr);
  plain_frame *before = new plain_frame;
  EXPECT_TRUE(before->GetIcons().IsEmpty());

  wxIcon icon;
  // A blank bitmap is enough, as only the number of icons is compared.
  icon.CopyFromBitmap(wxBitmap(16, 16, 32));
  wxIconBundle icons;
  icons.AddIcon(icon);
  set_app_icon_bundle(icons);
  ASSERT_NE(get_app_icon_bundle(), nullptr);
  EXPECT_EQ(get_app_icon_bundle()->GetIconCount(), 1u);

  plain_frame *after = new plain_frame;
  EXPECT_EQ(after->GetIcons().GetIconCount(), 1u);
  EXPECT_TRUE(before->GetIcons().IsEmpty());
  before->Destroy();
  after->Destroy();
}

}  // namespace
