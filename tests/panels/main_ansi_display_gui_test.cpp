// The main display's layout on a real X server: the embedded automap and group display
// placed in its top right corner by the settings, the login state and who their parent
// is; the scroll bar following its setting; windows that go away are forgotten.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>

#include "panels/krel_main_ansi_display.h"
#include "support/recording_services.h"
#include "widgets/recording_command_frame.h"
#include "widgets/window_test_support.h"

namespace {

using setting = krel_view_setting;

// An owner-drawn window of its own size that draws nothing in particular.
class plain_window : public krel_embedded_window {
 public:
  plain_window(wxWindow *parent, const wxSize &size)
      : krel_embedded_window(parent, wxID_ANY, "guest", wxDefaultPosition, size) {}
  // Empty, so any move, resize or hiding seen in these tests comes from elsewhere, not from the
  // guest.
  void redraw(bool) override {}
  void paint(krel_bitmap &target) override { target.Clear(krel_rgb{40, 40, 40}); }
};

// Offers the display a window and a cell size. The window is a child of the given parent, which
// deletes it, so this class has no clean-up; the parent also decides whether the display may place
// it.
class test_automap : public krel_main_display_automap {
 public:
  test_automap(wxWindow *parent, int32_t cell) : window(new plain_window(parent, wxSize(100, 90))), cell(cell) {}
  krel_embedded_window *automap_window() override { return window; }
  int32_t automap_cell_size() override { return cell; }
  plain_window *window;
  int32_t cell;
};

// The window starts at 20x20, a size no test expects after a layout, so a right answer shows that
// the layout ran. The height and the empty flag are open for tests to change between layouts.
class test_group : public krel_main_display_group {
 public:
  explicit test_group(wxWindow *parent) : window(new plain_window(parent, wxSize(20, 20))) {}
  krel_embedded_window *group_window() override { return window; }
  int32_t get_needed_height() override { return needed; }
  int32_t group_is_empty() override { return empty; }
  plain_window *window;
  int32_t needed = 64;
  int32_t empty = 0;
};

// The position is relative to the window's parent. The suffix lets one string comparison cover
// both place and visibility, as in "484,16 100x90 hidden".
std::string rect_of(wxWindow *window) {
  wxRect r = window->GetRect();
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + (window->IsShown() ? "" : " hidden");
}

class main_display : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the display is created, so it finds all three features on from the start.
    recorder.settings = {
        {setting::mw_scrollbar_enable, 1}, {setting::automap_display, 1}, {setting::group_status_display, 1}};
    frame = new wxFrame(nullptr, wxID_ANY, "main display", wxPoint(0, 0), wxSize(640, 440));
    panel = new wxPanel(frame);
    display = new krel_main_ansi_display(panel, wxID_ANY, "");
    display->set_size(0, 0, 600, 400);
    frame->Show();
    pump_a_while();
  }
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
  }

  // As members, the services and the recorder exist before SetUp creates the display and outlast
  // its destruction in TearDown.
  recording_services services;
  recording_command_frame recorder;
  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
  krel_main_ansi_display *display = nullptr;
};

TEST_F(main_display, places_the_embedded_automap_and_group_display_in_the_top_right_corner) {
  // The group display takes the automap's width and its own needed height. Under a visible automap
  // it starts at 16 + 90 + 10 = 116; with the automap hidden it moves up to 16 but keeps the width
  // of 100.
  struct row {
    const char *what;
    int32_t login;
    int32_t automap_display;
    int32_t group_status_display;
    int32_t group_empty;
    const char *automap;
    const char *group;
  };
  // Width 600, automap 100 x 90 with 8-pixel cells: margin 16, x = 600 - 100 - 16.
  const row rows[] = {
      {"logged in, automap on", 2, 1, 1, 0, "484,16 100x90", "484,116 100x64"},
      {"logged in, automap off", 2, 0, 1, 0, "484,16 100x90 hidden", "484,16 100x64"},
      {"not logged in", 0, 1, 2, 0, "484,16 100x90 hidden", "484,16 100x64"},
      {"group display off", 2, 1, 0, 0, "484,16 100x90", "484,116 100x64 hidden"},
      {"empty group", 2, 1, 1, 1, "484,16 100x90", "484,116 100x64 hidden"},
  };
  test_automap automap(display, 8);
  test_group group(display);
  display->set_embedded_automap(&automap);
  display->set_embedded_group_display(&group);
  for (const row &r : rows) {
    services.store_login_state(r.login);
    recorder.settings[setting::automap_display] = r.automap_display;
    recorder.settings[setting::group_status_display] = r.group_status_display;
    group.empty = r.group_empty;
    // Both windows are shown again before each layout, so a "hidden" result is the work of this
    // redraw and not left over from the row before.
    automap.window->Show();
    group.window->Show();
    display->redraw(false);
    EXPECT_EQ(rect_of(automap.window), r.automap) << r.what;
    EXPECT_EQ(rect_of(group.window), r.group) << r.what;
  }
}

TEST_F(main_display, without_an_automap_the_group_display_takes_a_fifth_of_the_width) {
  test_group group(display);
  group.needed = 0;
  display->set_embedded_group_display(&group);
  display->redraw(false);
  // A fifth of 600 is 120, and with a margin of 10 x is 600 - 120 - 10 = 470. The needed height of
  // 0 is raised to 1.
  EXPECT_EQ(rect_of(group.window), "470,10 120x1");
  display->set_size(0, 0, 3, 400);
  // Setting the size lays the windows out without a redraw call. 3 / 5 is 0, so x is 3 - 0 - 10 =
  // -7; the width is raised to 1 only after x is worked out.
  EXPECT_EQ(rect_of(group.window), "-7,10 1x1");
}

TEST_F(main_display, windows_standing_elsewhere_are_not_moved) {
  services.store_login_state(2);
  // Both windows are children of the panel, not of the display, so the layout leaves them alone,
  // even though the settings and login state would show them and the group asks for a height of
  // 64.
  test_automap automap(panel, 8);
  test_group group(panel);
  automap.window->SetSize(5, 5, 100, 90);
  group.window->SetSize(5, 200, 30, 30);
  display->set_embedded_automap(&automap);
  display->set_embedded_group_display(&group);
  display->redraw(false);
  EXPECT_EQ(rect_of(automap.window), "5,5 100x90");
  EXPECT_EQ(rect_of(group.window), "5,200 30x30");
}

TEST_F(main_display, the_scroll_bar_follows_its_setting) {
  display->redraw(false);
  EXPECT_EQ(display->get_scrollbar_enabled(), 1);
  // The setting is looked up again on redraw; changing it alone is not what the test relies on.
  recorder.settings[setting::mw_scrollbar_enable] = 0;
  display->redraw(false);
  EXPECT_EQ(display->get_scrollbar_enabled(), 0);
  EXPECT_FALSE(display->scroll_bar->IsShown());
  recorder.settings[setting::mw_scrollbar_enable] = 1;
  display->redraw(false);
  EXPECT_EQ(display->get_scrollbar_enabled(), 1);
}

TEST_F(main_display, a_window_that_goes_away_is_forgotten) {
  services.store_login_state(2);
  test_automap automap(display, 8);
  test_group group(display);
  display->set_embedded_automap(&automap);
  display->set_embedded_group_display(&group);
  // Destroying a child window deletes it at once, so the display must have dropped its pointer by
  // the next line, with no events pumped. The group display's registration is separate and stays.
  automap.window->Destroy();
  EXPECT_EQ(display->get_embedded_automap(), nullptr);
  EXPECT_EQ(display->get_embedded_group_display(), &group);
  display->redraw(true);
  // With the automap forgotten, the layout falls back to a fifth of the width, now with the needed
  // height of 64.
  EXPECT_EQ(rect_of(group.window), "470,10 120x64");
  group.window->Destroy();
  EXPECT_EQ(display->get_embedded_group_display(), nullptr);
  // With both gone, a redraw must get through without touching either deleted window.
  display->redraw(true);

  // A display that goes first leaves its windows with nothing to call back.
  test_group survivor(panel);
  auto *second = new krel_main_ansi_display(panel, wxID_ANY, "");
  second->set_embedded_group_display(&survivor);
  second->Destroy();
  // The window's end must not reach back to the deleted display; as no state is left to compare,
  // getting past this line is the check.
  survivor.window->Destroy();
  SUCCEED();
}

}  // namespace
