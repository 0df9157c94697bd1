// The GL side of the widget layer on a real X server with Mesa: the probe chooses a
// set the display supports, and a GL window built with it draws, places itself, keeps
// its camera, tool tips and registry like an embedded window.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tooltip.h>

#include <cstdlib>
#include <map>
#include <string>

#include "recording_windows.h"
#include "runtime/pointer_array.h"
#include "runtime/void_pointer_container.h"
#include "support/log_capture.h"
#include "widgets/gl_config.h"
#include "widgets/gl_window.h"
#include "widgets/tooltip_switch.h"
#include "window_test_support.h"

namespace {

// The probe runs against a real display and leaves its choice in gl_attribute_list, which this
// helper reads back with its terminating zero. The fixture probes before each test, then builds a
// frame and a panel to hold the GL windows. A GL window enters a global registry when made and
// leaves it when destroyed, and the broadcasts find their targets there, so setup and teardown
// both insist that it is empty. Drawing is checked from inside the draw callback and again from
// pixels grabbed off the screen.
std::vector<int> chosen_list() {
  std::vector<int> list;
  for (int i = 0; i < gl_attribute_list_size; ++i) {
    list.push_back(gl_attribute_list[i]);
    if (gl_attribute_list[i] == 0) break;
  }
  return list;
}

// A missing tip is reported as (none), which keeps it apart from a tip with empty text.
std::string tooltip_of(wxWindow *window) {
  wxToolTip *tip = window->GetToolTip();
  return tip != nullptr ? std::string(tip->GetTip().utf8_str()) : std::string("(none)");
}

// Takes the order from the registry itself, so the broadcast test need not assume that it matches
// the order of creation.
std::vector<krel_gl_window *> registry_order() {
  krel_pointer_array array;
  gl_window_registry().copy_to_array(&array);
  std::vector<krel_gl_window *> order;
  for (int i = 0; i < array.count; ++i) order.push_back(static_cast<krel_gl_window *>(array.data[i]));
  return order;
}

TEST(GlProbe, MesaSupportsASetAndTheFirstSupportedOneIsKept) {
  report_state_guard report_state;
  krel_debug_level = 3;
  log_capture capture;
  ASSERT_EQ(autodetect_gl_config(), 1);
  int expected_number = 0;
  // Works out the answer separately by asking the toolkit in table order, and stops at the first
  // yes.
  for (int n = 1; n <= gl_candidate_count && expected_number == 0; ++n) {
    int list[gl_attribute_list_size];
    build_gl_attributes(gl_candidates[n - 1], list, gl_attribute_list_size);
    if (wxGLCanvas::IsDisplaySupported(list)) expected_number = n;
  }
  ASSERT_NE(expected_number, 0);
  int expected[gl_attribute_list_size];
  int count = build_gl_attributes(gl_candidates[expected_number - 1], expected, gl_attribute_list_size);
  EXPECT_EQ(chosen_list(), std::vector<int>(expected, expected + count));
  std::string text = capture.text();
  // One line for each of the 13 sets and nothing more, so the error for finding none was not
  // printed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
  EXPECT_NE(text.find(" (preferred)\n"), std::string::npos);
  EXPECT_EQ(text.find("(preferred)"), text.rfind("(preferred)"));
}

class GlWindow : public testing::Test {
 protected:
  void SetUp() override {
    report_state_guard quiet;
    krel_debug_level = 0;
    autodetect_gl_config();
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(gl_window_registry().count, 0) << "a GL window of an earlier test is still registered";
    frame = new wxFrame(nullptr, wxID_ANY, "gl window test", wxPoint(60, 60), wxSize(400, 300));
    host = new wxPanel(frame);
    hook_journal().clear();
  }
  void TearDown() override {
    // Deleting the frame deletes the panel and the windows in it at once. Destroy would put off a
    // top-level window's deletion, and the registry check below would come too early.
    delete frame;
    EXPECT_EQ(gl_window_registry().count, 0) << "a destroyed GL window stayed registered";
  }

  // Null until SetUp reaches the frame, so TearDown may delete it even after an early failure.
  wxFrame *frame = nullptr;
  wxPanel *host = nullptr;
  test_application_services services;
};

TEST_F(GlWindow, StartsRegisteredWithTheCameraDefaults) {
  auto *window = new recording_gl_window(host, "g", wxSize(40, 30));
  EXPECT_TRUE(gl_window_registry().contains(window));
  EXPECT_EQ(window->get_tooltip_enabled(), 1);
  EXPECT_EQ(window->get_field_of_view(), 45);
  EXPECT_EQ(window->get_near_plane(), 1);
  EXPECT_EQ(window->get_far_plane(), 100);
  EXPECT_EQ(window->get_eye().z, 2);
  EXPECT_EQ(window->get_target().z, 0);
  EXPECT_EQ(window->get_up().y, 1);
  EXPECT_DOUBLE_EQ(window->get_aspect(), 40.0 / 30);
  // A child deleted by hand takes itself off its parent, so the frame does not delete it a second
  // time.
  delete window;
  EXPECT_FALSE(gl_window_registry().contains(window));
}

TEST_F(GlWindow, PlacingTellsRedrawWhetherTheSizeChanged) {
  struct step {
    bool resize;
    int x, y, w, h;
    bool size_changed;
    wxRect rect;
  };
  // The steps build on each other. A move alone reports no size change, and a resize keeps the
  // position 8, 9. Sizes below 1 become 1, so 0x0 changes the size from 70x40, but -5x1 afterwards
  // is again 1x1 and counts as unchanged.
  const step steps[] = {
      {false, 4, 5, 60, 40, true, {4, 5, 60, 40}}, {false, 8, 9, 60, 40, false, {8, 9, 60, 40}},
      {true, 0, 0, 70, 40, true, {8, 9, 70, 40}},  {true, 0, 0, 70, 40, false, {8, 9, 70, 40}},
      {false, 0, 0, 0, 0, true, {0, 0, 1, 1}},     {true, 0, 0, -5, 1, false, {0, 0, 1, 1}},
  };
  auto *window = new recording_gl_window(host, "g", wxSize(20, 20));
  for (const step &s : steps) {
    // Cleared before each step so that the check below also proves there was exactly one redraw.
    window->redraws.clear();
    if (s.resize)
      window->resize(s.w, s.h);
    else
      window->set_size(s.x, s.y, s.w, s.h);
    EXPECT_EQ(window->redraws, std::vector<bool>{s.size_changed}) << s.w << "x" << s.h;
    EXPECT_EQ(window->GetRect(), s.rect);
  }
  window->redraws.clear();
  window->force_redraw();
  EXPECT_EQ(window->redraws, std::vector<bool>{true});
}

TEST_F(GlWindow, ToolTipsFollowBothSwitchesAndTheGlobalBroadcast) {
  auto *window = new recording_gl_window(host, "g", wxSize(20, 20));
  window->set_tooltip_text("the map");
  EXPECT_EQ(tooltip_of(window), "the map");
  window->set_tooltip_enabled(0);
  EXPECT_EQ(tooltip_of(window), "(none)");
  // The text is not set again: the window has to keep it while its tip is off.
  window->enable_tooltip();
  EXPECT_EQ(window->get_tooltip_enabled(), 1);
  EXPECT_EQ(tooltip_of(window), "the map");
  set_tooltips_global(0);
  EXPECT_EQ(tooltip_of(window), "(none)");
  // The broadcast must pick up the switch from the application services, as no window is told
  // about it directly.
  services.switch_on = 1;
  krel_gl_window::broadcast_tooltip_state();
  EXPECT_EQ(tooltip_of(window), "the map");
  // A null text removes the tip even though both switches are on.
  window->set_tooltip_text(nullptr);
  EXPECT_EQ(tooltip_of(window), "(none)");
}

TEST_F(GlWindow, BroadcastsVisitEveryLiveGlWindowOnceInRegistryOrder) {
  struct row {
    void (*broadcast)();
    const char *hook;
  };
  const row rows[] = {
      {broadcast_gl_button_font_changed, "button_font_changed"},
      {broadcast_gl_button_theme_changed, "button_theme_changed"},
      {broadcast_gl_display_font_changed, "display_font_changed"},
      {broadcast_gl_text_style_changed, "text_style_changed"},
  };
  std::map<krel_gl_window *, std::string> labels;
  for (const char *label : {"a", "b", "c", "d"}) labels[new recording_gl_window(host, label)] = label;
  for (const row &r : rows) {
    hook_journal().clear();
    r.broadcast();
    std::vector<std::string> expected;
    for (krel_gl_window *window : registry_order()) expected.push_back(labels[window] + ":" + r.hook);
    EXPECT_EQ(hook_journal(), expected) << r.hook;
  }
}

TEST_F(GlWindow, DrawsOnlyWhileShownWithItsContextCurrentAndTheCameraLoaded) {
  auto *window = new recording_gl_window(host, "g", wxSize(1, 1));
  window->set_size(20, 10, 160, 100);
  double projection[16] = {};
  double model_view[16] = {};
  // The matrices are read inside the callback because OpenGL calls need a current context. The
  // camera setters run there too, so what is read back is the state they loaded.
  window->on_draw = [&](recording_gl_window *self) {
    self->setup_viewport();
    self->set_field_of_view(60);
    self->set_clip_planes(2, 50);
    self->set_target({1, 0, 0}, {0, 0, 1});
    self->set_eye({0, 3, 0});
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, model_view);
    glClearColor(0.2f, 0.6f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  };
  int paint_events = 0;
  window->Bind(wxEVT_PAINT, [&paint_events](wxPaintEvent &event) {
    ++paint_events;
    // Skip passes the event on to the window's own paint handling. Without it this counter would
    // swallow the paint, and the count of zero draws below would prove nothing.
    event.Skip();
  });
  window->claims_hidden = true;
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return paint_events > 0; })) << "no paint came from the X server";
  EXPECT_EQ(window->draws, 0);

  window->claims_hidden = false;
  window->refresh();
  ASSERT_TRUE(pump_until([&] { return window->draws > 0; }));
  pump_a_while();

  double expected[16];
  ASSERT_EQ(gl_perspective_matrix(60, 160.0 / 100, 2, 50, expected), 1);
  // The tolerance is wider than for the bare arithmetic because OpenGL may keep its matrices in
  // single precision.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-6) << "projection " << i;
  gl_look_at_matrix({0, 3, 0}, {1, 0, 0}, {0, 0, 1}, expected);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(model_view[i], expected[i], 1e-6) << "model view " << i;

  // The first pixel, the last pixel of 160x100 and one in the middle.
  const wxPoint probes[] = {{0, 0}, {159, 99}, {80, 50}};
  auto shows_the_clear_colour = [&probes](const wxImage &shot) {
    for (const wxPoint &p : probes)
      if (std::abs(shot.GetRed(p.x, p.y) - 51) > 2 || std::abs(shot.GetGreen(p.x, p.y) - 153) > 2 ||
          shot.GetBlue(p.x, p.y) != 255)
        return false;
    return true;
  };
  wxImage shot = grab_window_when(
      window, [window] { return window->draws; }, shows_the_clear_colour);
  // Checks the same points again one by one, so that a failure names the point and the channel.
  for (const wxPoint &p : probes) {
    EXPECT_NEAR(shot.GetRed(p.x, p.y), 51, 2) << p.x << "," << p.y;
    EXPECT_NEAR(shot.GetGreen(p.x, p.y), 153, 2) << p.x << "," << p.y;
    EXPECT_EQ(shot.GetBlue(p.x, p.y), 255) << p.x << "," << p.y;
  }
  // The eye set while drawing is 3 units from the origin: 57.3 / 3 = 19.1 degrees out of 60,
  // across a width of 160, is about 50.9 pixels.
  EXPECT_NEAR(window->pixels_for_size({0, 0, 0}, 1), 160 * (57.3 / 3) / 60, 1e-9);
}

}  // namespace
