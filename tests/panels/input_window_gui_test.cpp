// The input window on a real X server: the editor's place inside the bevel (also in a
// window too small for it), names, the "connect" line waiting in the disconnected
// history, the focus and display font handed to the editor, the bevel flash driven by
// ticks, the "//history" listing, and screenshots of the strip with plain and hidden
// input.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/imagpng.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "client/recorded_calls.h"
#include "gui_support/picture_file.h"
#include "panels/krel_input_window.h"
#include "support/recording_services.h"
#include "support/run_program.h"
#include "widgets/shared_fonts.h"
#include "widgets/tick_timer.h"
#include "widgets/window_test_support.h"

namespace {

// Advances the shared tick timers by hand, one call per tick, so a test steps them by count
// instead of waiting on the clock.
void tick(int times) {
  for (int i = 0; i < times; ++i) tick_timer_tick_all(20);
}

// The outer bevel colour at the top left corner of the backing bitmap.
std::string corner_colour(const krel_input_window &window) {
  // Reads the window's own bitmap rather than the screen, so nothing lying over the window can
  // change the answer.
  wxImage image = window.get_backing().ConvertToImage();
  return std::to_string(image.GetRed(0, 0)) + "," + std::to_string(image.GetGreen(0, 0)) + "," +
         std::to_string(image.GetBlue(0, 0));
}

class input_window : public testing::Test {
 protected:
  // The events are pumped after Show, so the window is laid out and painted before a test looks at
  // it.
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "input window", wxPoint(0, 0), wxSize(560, 120));
    window = new krel_input_window(new wxPanel(frame), 7, "main");
    window->set_size(10, 10, 500, 48);
    frame->Show();
    pump_a_while();
  }
  // Destroying a top-level frame only schedules its deletion; the pump lets it happen before the
  // next test. The panel, the input window and the editor go with the frame as its children, so
  // nothing here deletes them.
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
  }
  wendle_command_line_editor &editor() { return window->get_editor(); }

  wxFrame *frame = nullptr;
  krel_input_window *window = nullptr;
};

TEST_F(input_window, places_the_editor_inside_the_bevel_at_every_size) {
  EXPECT_EQ(window->GetName(), "main input window");
  EXPECT_EQ(editor().GetName(), "main");
  EXPECT_EQ(editor().GetId(), 7);
  EXPECT_EQ(editor().GetParent(), window);
  // Below the least height a player can choose the editor is hidden: the toolkit
  // cannot lay its scroll bar out there (a critical message would fail the test).
  struct row {
    // The editor stands 2 pixels in from the left and 1 from the top, and loses 4 in width and 2
    // in height: 500x48 gives 496x46. At 3x2 that would be -1x0, so each side is held at 1. The
    // last row repeats the first to show that a hidden editor comes back.
    int w;
    int h;
    wxRect editor;
    bool shown;
  };
  for (row r : {row{500, 48, wxRect(2, 1, 496, 46), true}, row{300, 60, wxRect(2, 1, 296, 58), true},
                row{200, krel_input_window::least_height, wxRect(2, 1, 196, krel_input_window::least_height - 2), true},
                row{3, 2, wxRect(2, 1, 1, 1), false}, row{1, 1, wxRect(2, 1, 1, 1), false},
                row{500, 48, wxRect(2, 1, 496, 46), true}}) {
    window->set_size(10, 10, r.w, r.h);
    pump_a_while();
    EXPECT_EQ(editor().GetRect(), r.editor) << r.w << "x" << r.h;
    EXPECT_EQ(editor().IsShown(), r.shown) << r.w << "x" << r.h;
  }
}

TEST_F(input_window, the_first_up_while_disconnected_recalls_connect) {
  // The history must be switched before the key arrives, since Up recalls from the current one.
  editor().switch_history("disconnected");
  wxKeyEvent up(wxEVT_KEY_DOWN);
  up.m_keyCode = WXK_UP;
  // Runs the key handlers directly, so the test needs neither the focus nor the X server's key
  // delivery.
  editor().ProcessWindowEvent(up);
  EXPECT_EQ(editor().GetValue(), "connect");
  // The other contexts start empty.
  EXPECT_EQ(editor().find_history("connected")->get_entry(2), nullptr);
}

TEST_F(input_window, hands_the_focus_and_the_display_font_to_the_editor) {
  frame->Raise();
  window->SetFocus();
  // X grants the focus asynchronously, so the test waits for it. The focus was asked for on the
  // outer window and must end on the editor.
  pump_until([&] { return wxWindow::FindFocus() == &editor(); });
  EXPECT_EQ(wxWindow::FindFocus(), &editor());

  const int before = get_display_font_size();
  set_display_font_size(before + 3);
  EXPECT_EQ(editor().GetFont().GetPointSize(), before + 3);
  // The size is shared by the whole process, so putting it back also keeps later tests from
  // starting with the larger font.
  set_display_font_size(before);
  EXPECT_EQ(editor().GetFont().GetPointSize(), before);
}

// The first fire comes on the first tick and the others 10 ticks apart, so fire n is seen after 1
// + 10 * (n - 1) ticks: the twentieth, which returns the state to 0, after 191.
TEST_F(input_window, a_flash_blinks_the_bevel_for_twenty_fires_and_ends_plain) {
  window->refresh();
  pump_a_while();
  EXPECT_EQ(corner_colour(*window), "255,255,255");
  tick_timer_counts before;
  tick_timer_get_counts(&before);
  window->start_flash();
  std::vector<int> states;
  std::vector<std::string> corners;
  tick(1);
  for (int fire = 1; fire <= 20; ++fire) {
    states.push_back(window->get_flash_state());
    // The state changes in the timer, but the bitmap is read only after pending events have run,
    // so the repaint is in it.
    pump_a_while();
    corners.push_back(corner_colour(*window));
    tick(10);
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 0}));
  EXPECT_EQ(corners[0], "255,255,255");
  // State 2 is the dark one. State 1 looks the same at the corner as the plain bevel, so only the
  // recorded states tell those two apart.
  EXPECT_EQ(corners[1], "0,0,0");
  EXPECT_EQ(corners[19], "255,255,255");
  tick(1);
  tick_timer_counts after;
  tick_timer_get_counts(&after);
  // Active and pending timers are summed so that a flash timer left in either group would show.
  EXPECT_EQ(after.active + after.pending, before.active + before.pending);
}

TEST_F(input_window, a_window_destroyed_while_flashing_takes_its_timer_along) {
  window->start_flash();
  // Fires come at ticks 1, 11 and 21, so the window is destroyed in mid-flash.
  tick(25);
  window->Destroy();
  pump_a_while();
  // Runs well past the tick at which the flash would have ended. A timer still pointing at the
  // deleted window would fire here; the test passes by getting through.
  tick(200);
  SUCCEED();
}

TEST_F(input_window, lists_the_recent_commands_oldest_first_as_a_client_message) {
  recording_services services;
  auto submit = [&](const std::string &text) {
    editor().ChangeValue(text);
    editor().SetInsertionPointEnd();
    editor().submit_line();
  };
  for (const char *text : {"look", "north", "kill rat"}) submit(text);
  // Drops what submitting the lines recorded, so that only the listing is compared. Its numbers
  // count back from the newest line, which is 1.
  services.clear();
  window->print_command_history();
  EXPECT_EQ(all_calls(services),
            "begin_client_message()\n"
            "write_main_display(\nRecent Command History:)\n"
            "write_main_display(\n 3 - )\nwrite_main_display(look)\n"
            "write_main_display(\n 2 - )\nwrite_main_display(north)\n"
            "write_main_display(\n 1 - )\nwrite_main_display(kill rat)\n"
            "write_main_display(\n)\n");

  // Of a long history the 19 most recent lines are listed.
  for (int i = 1; i <= 30; ++i) submit("command " + std::to_string(i));
  services.clear();
  window->print_command_history();
  const std::vector<std::string> &calls = services.calls();
  // Two opening calls, a number and a text for each of 19 lines, and the closing newline make 41.
  // This is an ASSERT because the indexing below would run off a shorter vector. The last text is
  // at 2 + 18 * 2 + 1 = 39, and 30 - 19 + 1 = 12 is the oldest command listed.
  ASSERT_EQ(calls.size(), 2u + 19u * 2u + 1u);
  EXPECT_EQ(calls[2], "write_main_display(\n19 - )");
  EXPECT_EQ(calls[3], "write_main_display(command 12)");
  EXPECT_EQ(calls[39], "write_main_display(command 30)");
}

TEST_F(input_window, screenshots_with_plain_and_hidden_input) {
  // A second handler is not added if one is registered; wxImage owns the one it is given.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  frame->Raise();
  editor().SetFocus();
  pump_a_while();
  wxPoint inside = editor().ClientToScreen(wxPoint(100, 10));
  // Where the focus follows the pointer, typed keys go to the window beneath it, so the pointer is
  // put over the editor first.
  run_program({"xdotool", "mousemove", std::to_string(inside.x), std::to_string(inside.y)});
  auto shoot = [&](const char *name) {
    window->refresh();
    pump_a_while();
    // The grabbed area starts at the window's own corner, so pixel positions in the picture are
    // window positions.
    wxImage shot = grab_screen(wxRect(window->ClientToScreen(wxPoint(0, 0)), window->GetSize()));
    save_png(shot, artefact_path(name));
    return shot;
  };
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "15", "kill rat"}).status, 0);
  pump_a_while();
  wxImage plain = shoot("input_window.png");
  // The bevel: white outside, grey inside, on every edge.
  EXPECT_EQ(plain.GetRed(0, 20), 255);
  EXPECT_EQ(plain.GetRed(1, 20), 128);
  EXPECT_EQ(plain.GetRed(499, 20), 255);
  EXPECT_EQ(plain.GetRed(250, 47), 255);

  editor().Clear();
  // Starts from an empty line, so the value checked below holds only what was typed in this mode.
  editor().begin_password_mode();
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "15", "hunter2"}).status, 0);
  pump_a_while();
  EXPECT_EQ(editor().GetValue(), "hunter2");
  wxImage hidden = shoot("input_window_password.png");
  // The text is in the editor's value but must not show. The scan stays inside the bevel, whose
  // white and grey would exceed the limit, and any lightly drawn letter would raise the maximum.
  int brightest = 0;
  for (int y = 2; y < 46; ++y) {
    for (int x = 3; x < 496; ++x) brightest = std::max<int>(brightest, hidden.GetRed(x, y));
  }
  EXPECT_LT(brightest, 40);
}

}  // namespace
