// Window placement on a real X server: the monitors of the desktop as the X server lists
// them, centring on the display and on another window. The program runs once more on a
// scaled desktop (GDK_SCALE=2), where the toolkit's units are two of the server's
// pixels: every area must come in the toolkit's units, as window places do.

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/run_program.h"
#include "widgets/display_utils.h"
#include "window_test_support.h"

// Areas shown as a player reads them when a check fails.
static void PrintTo(const wxRect &r, std::ostream *out) {
  *out << r.width << "x" << r.height << " at " << r.x << ", " << r.y;
}

namespace {

wxRect reported_area;

wxRect reported(const wxWindow *) {
  return reported_area;
}

// The server's pixels per toolkit unit the desktop asks for (GDK_SCALE), 1 when it asks
// for none.
int desktop_scale() {
  const char *asked = std::getenv("GDK_SCALE");
  const int scale = asked != nullptr ? std::atoi(asked) : 1;
  return scale >= 1 ? scale : 1;
}

// An area of the X server's pixels in the toolkit's units.
wxRect in_units(int x, int y, int width, int height) {
  const int s = desktop_scale();
  return wxRect(x / s, y / s, width / s, height / s);
}

TEST(DisplayUtils, TheToolkitReportsTheVirtualScreen) {
  report_state_guard report_state;
  krel_debug_level = 0;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "display");
  int w = 0;
  int h = 0;
  EXPECT_EQ(get_window_display_size(frame, &w, &h), 1);
  // xvfb-run is started with a 1280 x 1024 screen and no desktop panels.
  EXPECT_EQ(w, 1280 / desktop_scale());
  EXPECT_EQ(h, 1024 / desktop_scale());
  delete frame;
}

std::vector<wxRect> whole_areas(const std::vector<krel_display_area> &areas) {
  std::vector<wxRect> whole;
  for (const krel_display_area &area : areas) whole.push_back(area.whole);
  return whole;
}

// The server's monitors as xrandr sets them for the length of a test.
class set_monitors {
 public:
  explicit set_monitors(const std::vector<std::vector<std::string>> &monitors) {
    for (const std::vector<std::string> &monitor : monitors) {
      std::vector<std::string> argv = {"xrandr", "--setmonitor"};
      argv.insert(argv.end(), monitor.begin(), monitor.end());
      const program_result set = run_program(argv);
      EXPECT_EQ(set.status, 0) << set.output;
      names.push_back(monitor[0][0] == '*' ? monitor[0].substr(1) : monitor[0]);
    }
  }
  ~set_monitors() {
    for (const std::string &name : names) EXPECT_EQ(run_program({"xrandr", "--delmonitor", name}).status, 0);
  }

 private:
  std::vector<std::string> names;
};

TEST(DisplayUtils, TheMonitorsAreTheXServersAlsoThoseWithoutAnOutputThePrimaryFirst) {
  // The scaled run is scaled indeed: the toolkit's screen is the server's divided.
  ASSERT_EQ(wxDisplay(0u).GetGeometry(), in_units(0, 0, 1280, 1024));
  // One monitor: the whole screen, all of it usable (no desktop panels), as the
  // toolkit has it.
  const std::vector<krel_display_area> one = krel_desktop_display_areas();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].whole, in_units(0, 0, 1280, 1024));
  EXPECT_EQ(one[0].usable, in_units(0, 0, 1280, 1024));
  EXPECT_EQ(one[0].usable, wxDisplay(0u).GetClientArea());
  {
    // The screen split in two, as a player splits one wide screen; the right half has
    // no output of its own.
    set_monitors split({{"A", "640/169x1024/271+0+0", "screen"}, {"B", "640/169x1024/271+640+0", "none"}});
    EXPECT_EQ(whole_areas(krel_desktop_display_areas()),
              (std::vector<wxRect>{in_units(0, 0, 640, 1024), in_units(640, 0, 640, 1024)}));
  }
  {
    // The primary monitor comes first wherever the server lists it.
    set_monitors stacked({{"A", "1280/338x512/135+0+0", "screen"}, {"*B", "1280/338x512/135+0+512", "none"}});
    const std::vector<krel_display_area> areas = krel_desktop_display_areas();
    EXPECT_EQ(whole_areas(areas), (std::vector<wxRect>{in_units(0, 512, 1280, 512), in_units(0, 0, 1280, 512)}));
    for (const krel_display_area &area : areas) EXPECT_EQ(area.usable, area.whole);
  }
  EXPECT_EQ(whole_areas(krel_desktop_display_areas()), std::vector<wxRect>{in_units(0, 0, 1280, 1024)});
}

TEST(DisplayUtils, CentreOnTheDisplayKeepsTheSizeAndUsesTheFallBacks) {
  report_state_guard report_state;
  krel_display_area_source previous = krel_set_display_area_source(reported);
  struct row {
    wxRect area;
    wxPoint position;
    std::string log;
  };
  const row rows[] = {
      {{100, 50, 800, 600}, {100 + 300, 50 + 250}, "wx_center_window(), got screen/display size of 800, 600.\n"},
      {{0, 0, 0, 0},
       {220, 190},
       "Error in wx_center_window(), got bogus screen/display xsize of 0.  Setting to 640.\n"
       "Error in wx_center_window(), got bogus screen/display ysize of 0.  Setting to 480.\n"
       "wx_center_window(), got screen/display size of 640, 480.\n"},
      {{0, 0, 101, 101}, {-49, 0}, "wx_center_window(), got screen/display size of 101, 101.\n"},
  };
  krel_debug_level = 2;
  auto *frame = new wxFrame(nullptr, wxID_ANY, "centred", wxPoint(5, 5), wxSize(200, 100));
  for (const row &r : rows) {
    reported_area = r.area;
    log_capture capture;
    wx_center_window(frame);
    EXPECT_EQ(frame->GetPosition(), r.position);
    EXPECT_EQ(frame->GetSize(), wxSize(200, 100));
    EXPECT_EQ(capture.text(), r.log);
  }
  delete frame;
  krel_set_display_area_source(previous);
}

TEST(DisplayUtils, CentreOnAnotherWindowAlsoWhenLargerThanIt) {
  auto *reference = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(400, 300), wxSize(200, 100));
  struct row {
    wxSize size;
    wxPoint position;
  };
  const row rows[] = {
      {{100, 60}, {450, 320}},
      {{400, 300}, {300, 200}},  // larger: left of and above the reference
      {{201, 101}, {400, 300}},  // odd differences round towards zero
      {{203, 103}, {399, 299}},
  };
  for (const row &r : rows) {
    auto *window = new wxFrame(nullptr, wxID_ANY, "centred", wxPoint(0, 0), r.size);
    center_window_on_parent(reference, window);
    EXPECT_EQ(window->GetPosition(), r.position) << r.size.x << "x" << r.size.y;
    EXPECT_EQ(window->GetSize(), r.size);
    EXPECT_TRUE(window->IsShown());
    // Centring a window that is already shown leaves it shown.
    center_window_on_parent(reference, window);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetPosition(), r.position);
    delete window;
  }
  delete reference;
}

}  // namespace
