// The main frame's own surface in the test program: the built-in images as the panels
// get them, the cached background following the window and the theme, the logo in the
// corner of each layout (with a screenshot each, in the artefacts directory), and a
// press on the logo reaching the recording browser once, the bitmap given back while the
// frame rests and painted again, in the theme of the moment, by the next paint of the
// frame that shows something. No key directory is given, so
// the frame's first connection attempt stops at once and nothing reaches the network.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/dconfig.h"
#include "app/embedded_images.h"
#include "app/info_screens.h"
#include "app/krel_mw.h"
#include "app/main_background.h"
#include "app/tick_pace.h"
#include "gui_support/picture_file.h"
#include "panels/krel_input_window.h"
#include "panels/krel_main_ansi_display.h"
#include "panels/panel_host.h"
#include "panels/status_bar.h"
#include "support/recording_browser.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "widgets/krel_bitmap.h"
#include "widgets/screen_copy.h"
#include "widgets/shared_image.h"
#include "widgets/themes.h"
#include "widgets/window_test_support.h"

namespace {

std::string text_of(const krel_ansi_display *view) {
  std::string text;
  view->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, piece.length); });
  return text;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class main_background : public recording_browser_test {
 protected:
  void SetUp() override {
    recording_browser_test::SetUp();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    load_embedded_images();
    setenv("HOME", home.path().c_str(), 1);
    setenv("VELLMORA_KEY_DIR", home.file("no-keys").c_str(), 1);
    setenv("VELLMORA_GAME_PORT", "1", 1);
    ASSERT_TRUE(getcwd(saved_directory, sizeof saved_directory));
    ASSERT_EQ(chdir(home.path().c_str()), 0);
    saved_layout = DConfig::GetCurrentLayout();
    saved_style = DConfig::GetThemeBgSetting();
    // The stored background theme, applied before the frame exists as the boot does.
    set_background_theme_color(DConfig::GetCurrentBackgroundTheme());
    set_background_style(DConfig::GetThemeBgSetting());
    frame = new krel_mw(krel_main_frame_title, wxPoint(0, 0), wxSize(984, 728));
    frame->Show(true);
    pump_until([&] { return background().frame_paints() > 0; });
    // The frame's first connection attempt follows its first paint, and ends once the
    // client key's load (on a thread of its own) finds no key set.
    ASSERT_TRUE(pump_until([&] { return !frame->start_pending() && !frame->is_connecting(); }));
  }

  void TearDown() override {
    frame->Destroy();
    pump_a_while();
    DConfig::SetCurrentLayout(saved_layout);
    DConfig::SetThemeBgSetting(saved_style);
    ASSERT_EQ(chdir(saved_directory), 0);
    recording_browser_test::TearDown();
  }

  const krel_main_background &background() const { return frame->main_background(); }
  std::string main_text() const { return text_of(frame->main_ansi_display()); }

  // Switches the layout the way the settings do and waits for the frame's next paint.
  void use_layout(int32_t layout) {
    DConfig::SetCurrentLayout(layout);
    const int32_t before = background().frame_paints();
    frame->relayout();
    ASSERT_TRUE(pump_until([&] { return background().frame_paints() > before; }));
  }

  void mouse(wxEventType type, int x, int y, bool left_down) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left_down;
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }

  wxSize client() const { return frame->GetClientSize(); }

  // Ticks by hand until the tick rests (at most 50), then through the resting ticks
  // after which the frame gives back what only a paint needs -> whether it rests. What
  // the frame has yet to paint when the tick goes to rest is painted before those
  // resting ticks, as the program's loop paints it seconds before they pass: a relayout
  // (made by a tick before the rest, or by a late size event of the set-up) refreshes the
  // whole frame, whose paint ticks by hand would otherwise leave to the first loop pass
  // after the release.
  bool rests_after_ticks() {
    if (!goes_to_rest()) return false;
    paint_what_is_due();
    for (int i = 0; i < krel_mw::release_after_resting_seconds; i++) frame->tick();
    return frame->tick_period() == krel_tick_pace::resting_period_ms;
  }

  // The frame's and its windows' paints that are due, now: the X server's exposures of
  // all it was asked so far are read (a round trip) and taken in, then every invalid
  // region is painted at once.
  void paint_what_is_due() {
    frame->Update();
    wxTheApp->Yield(true);
    frame->Update();
  }

  // Ticks by hand until the tick goes to rest (at most 50) -> whether it does.
  bool goes_to_rest() {
    for (int i = 0; i < 50 && frame->tick_period() != krel_tick_pace::resting_period_ms; i++) frame->tick();
    return frame->tick_period() == krel_tick_pace::resting_period_ms;
  }

  // The logo's corner of the frame (the logo, its caption and the background around
  // them) as the screen shows it after the frame's next paint.
  wxImage logo_corner_on_screen() {
    const int32_t before = background().frame_paints();
    frame->Refresh(false);
    pump_until([&] { return background().frame_paints() > before; });
    const krel_logo_rect rect = background().logo_rect();
    return grab_screen(wxRect(frame->ClientToScreen(wxPoint(rect.x, rect.y)), wxSize(rect.width, rect.height)));
  }

  // The client's own shared segments (its windows' screen copies). The toolkit's
  // drawing library keeps a pool of shared memory of its own, which is not the client's
  // to give back.
  static int segments() { return krel_shared_image_count(); }
  // How many segments the windows hold after painting: none where the server offers no
  // shared copies.
  static bool holds_segments_where_offered(int count) { return server_offers_shared_copies() ? count > 0 : count == 0; }

  static bool same_image(const wxImage &a, const wxImage &b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
  }

  // The frame as the screen shows it, read until the logo stands centred above the
  // caption in rect (at its top in layout 2, tucked 5 pixels lower in the others);
  // *shown tells whether it did.
  wxImage frame_on_screen(int32_t layout, const krel_logo_rect &rect, bool *shown) {
    const krel_bitmap *logo = krel_embedded_image(embedded_logo);
    wxImage wanted = as_the_screen_shows(logo->ConvertToImage());
    const int half = rect.width / 2;
    const int x = layout == 0 ? client().GetWidth() - half - wanted.GetWidth() / 2 : half - wanted.GetWidth() / 2;
    const int y = layout == 2 ? 0 : rect.y + 5;
    wxImage shot;
    *shown = false;
    for (int attempt = 0; attempt < 10 && !*shown; ++attempt) {
      frame->Raise();
      const int32_t before = background().frame_paints();
      frame->Refresh(false);
      pump_until([&] { return background().frame_paints() > before; });
      shot = grab_screen(wxRect(frame->ClientToScreen(wxPoint(0, 0)), client()));
      *shown = same_pixels(shot, x, y, wanted);
    }
    return shot;
  }

  // The caption is drawn over the logo's lowest rows (up to 10 in layouts 0 and 1), and
  // the main display's border may cover its outermost column in layout 2, so only the
  // rows above the caption and the columns inside the margin are compared.
  static constexpr int margin = 2;
  static bool same_pixels(const wxImage &shot, int x, int y, const wxImage &wanted) {
    if (x < 0 || y < 0 || x + wanted.GetWidth() > shot.GetWidth() || y + wanted.GetHeight() > shot.GetHeight())
      return false;
    for (int row = 0; row < wanted.GetHeight() - 10; ++row)
      for (int column = margin; column < wanted.GetWidth() - margin; ++column)
        if (shot.GetRed(x + column, y + row) != wanted.GetRed(column, row) ||
            shot.GetGreen(x + column, y + row) != wanted.GetGreen(column, row) ||
            shot.GetBlue(x + column, y + row) != wanted.GetBlue(column, row))
          return false;
    return true;
  }

  scratch_directory home;
  krel_mw *frame = nullptr;
  char saved_directory[4096] = {};
  int32_t saved_layout = 0;
  int32_t saved_style = 0;
};

TEST_F(main_background, panels_get_every_built_in_image_in_its_size) {
  krel_panel_host *host = krel_get_panel_host();
  for (const krel_embedded_image_entry &entry : krel_embedded_image_table) {
    const krel_bitmap *image = host->embedded_image(entry.slot);
    ASSERT_NE(image, nullptr) << entry.file;
    EXPECT_EQ(image->GetWidth(), entry.width) << entry.file;
    EXPECT_EQ(image->GetHeight(), entry.height) << entry.file;
  }
  EXPECT_EQ(host->embedded_image(-1), nullptr);
  EXPECT_EQ(host->embedded_image(krel_embedded_image_count), nullptr);
}

TEST_F(main_background, bitmap_grows_in_steps_and_repaints_only_for_a_theme_change) {
  const wxSize size = client();
  const krel_bitmap *first = background().bitmap();
  ASSERT_NE(first, nullptr);
  const int first_width = first->GetWidth();
  const int first_height = first->GetHeight();
  EXPECT_EQ(first_width, krel_background_side(size.GetWidth()));
  EXPECT_EQ(first_height, krel_background_side(size.GetHeight()));
  const int32_t paints = background().theme_paints();

  // A few pixels more fit into the step: the same bitmap, not painted again.
  frame->SetClientSize(size.GetWidth() + 8, size.GetHeight() + 8);
  pump_until([&] { return client().GetWidth() == size.GetWidth() + 8; });
  frame->redraw_background();
  EXPECT_EQ(background().bitmap(), first);
  EXPECT_EQ(background().theme_paints(), paints);

  // Style changes through the settings paint the same bitmap again, once, at the next
  // tick.
  DConfig::SetThemeBgSetting(DConfig::GetThemeBgSetting() == 4 ? 2 : 4);
  DConfig::SetThemeBgSetting(DConfig::GetThemeBgSetting() == 4 ? 2 : 4);
  DConfig::SetThemeBgSetting(DConfig::GetThemeBgSetting() == 4 ? 2 : 4);
  EXPECT_EQ(background().theme_paints(), paints);
  frame->tick();
  EXPECT_EQ(background().bitmap(), first);
  EXPECT_EQ(background().theme_paints(), paints + 1);
  frame->redraw_background();
  EXPECT_EQ(background().theme_paints(), paints + 1);

  // Outgrowing it makes a larger one; shrinking back keeps that.
  frame->SetClientSize(first_width + 1, size.GetHeight());
  pump_until([&] { return client().GetWidth() == first_width + 1; });
  frame->redraw_background();
  const krel_bitmap *grown = background().bitmap();
  EXPECT_EQ(grown->GetWidth(), first_width + krel_background_step);
  EXPECT_EQ(grown->GetHeight(), first_height + krel_background_step);
  frame->SetClientSize(size);
  pump_until([&] { return client() == size; });
  frame->redraw_background();
  EXPECT_EQ(background().bitmap()->GetWidth(), grown->GetWidth());
  EXPECT_EQ(background().bitmap()->GetHeight(), grown->GetHeight());
}

TEST_F(main_background, at_rest_the_bitmap_goes_back_and_an_expose_paints_it_again) {
  use_layout(0);
  const wxImage shown = logo_corner_on_screen();
  const int32_t width = background().bitmap_width();
  const int32_t height = background().bitmap_height();
  const int32_t theme_paints = background().theme_paints();

  // Through the X server's shared memory, then the toolkit's way (a display without it).
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared memory" : "toolkit");
    krel_screen_copy::allow_shared_memory(shared);
    frame->request_relayout();
    ASSERT_TRUE(rests_after_ticks());
    EXPECT_EQ(background().bitmap(), nullptr);
    EXPECT_EQ(background().bitmap_width(), width);
    EXPECT_EQ(background().bitmap_height(), height);

    // A window over the logo's corner, taken away again: the X server asks the frame
    // for what it uncovers.
    const krel_logo_rect rect = background().logo_rect();
    const int32_t paints = background().frame_paints();
    const int32_t restores = background().restores();
    wxFrame *cover = new wxFrame(nullptr, wxID_ANY, "cover", frame->ClientToScreen(wxPoint(rect.x, rect.y)),
                                 wxSize(rect.width, rect.height), wxFRAME_NO_TASKBAR | wxBORDER_NONE);
    cover->Show();
    pump_a_while();
    cover->Destroy();
    ASSERT_TRUE(pump_until([&] { return background().frame_paints() > paints; }));
    ASSERT_NE(background().bitmap(), nullptr);
    EXPECT_EQ(background().bitmap()->GetWidth(), width);
    EXPECT_EQ(background().bitmap()->GetHeight(), height);
    EXPECT_EQ(background().restores(), restores + 1);
    EXPECT_EQ(background().theme_paints(), theme_paints);
    EXPECT_TRUE(same_image(logo_corner_on_screen(), shown));
  }
  krel_screen_copy::allow_shared_memory(true);
  save_png(grab_screen(wxRect(frame->ClientToScreen(wxPoint(0, 0)), client())),
           artefact_path("main_frame_after_rest.png"));
}

TEST_F(main_background, at_rest_the_windows_give_their_segments_back_and_text_still_shows_right) {
  frame->queue_pending_text("before the rest");
  ASSERT_TRUE(rests_after_ticks());
  EXPECT_EQ(segments(), 0);

  // Text arriving at rest is painted through a fresh segment, and the screen shows the
  // view's bitmap (left of its scroll bar, which draws into the same X window). The view
  // paints straight from the tick when it can, else at the toolkit's paint that follows,
  // which draws its bitmap then: the screen is compared with the bitmap of each moment,
  // once it no longer shows what it showed at rest.
  krel_main_ansi_display *view = frame->main_ansi_display();
  const wxSize size = view->GetClientSize();
  const wxRect left(0, 0, size.GetWidth() * 3 / 4, size.GetHeight());
  auto shown = [&] { return grab_screen(wxRect(view->ClientToScreen(wxPoint(0, 0)), left.GetSize())); };
  const wxImage at_rest = shown();
  frame->queue_pending_text("after the rest");
  frame->tick();
  wxImage shot;
  wxImage wanted;
  pump_until([&] {
    shot = shown();
    wanted = as_the_screen_shows(view->get_backing().ConvertToImage().GetSubImage(left));
    return !same_image(shot, at_rest) && same_image(shot, wanted);
  });
  EXPECT_FALSE(same_image(shot, at_rest)) << "the text after the rest never showed";
  EXPECT_TRUE(same_image(shot, wanted));
  EXPECT_TRUE(holds_segments_where_offered(segments())) << segments();
  EXPECT_NE(main_text().find("after the rest"), std::string::npos);
}

// A client woken every two seconds (a server message) never rests long enough to give
// them back: it would make and convert them all again at every message.
TEST_F(main_background, a_short_rest_keeps_the_bitmap_and_the_segments) {
  frame->queue_pending_text("before the rest");
  frame->tick();
  frame->request_relayout();
  ASSERT_TRUE(goes_to_rest());
  const int held = segments();
  ASSERT_TRUE(holds_segments_where_offered(held)) << held;
  const int32_t restores = background().restores();
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    for (int i = 1; i < krel_mw::release_after_resting_seconds; i++) frame->tick();
    EXPECT_NE(background().bitmap(), nullptr);
    EXPECT_EQ(segments(), held);
    frame->queue_pending_text("a message");
    frame->tick();
    ASSERT_EQ(frame->tick_period(), krel_tick_pace::active_period_ms);
    ASSERT_TRUE(goes_to_rest());
  }
  EXPECT_EQ(background().restores(), restores);
  EXPECT_EQ(segments(), held);

  // Resting on, the client gives them back.
  for (int i = 0; i < krel_mw::release_after_resting_seconds; i++) frame->tick();
  EXPECT_EQ(background().bitmap(), nullptr);
  EXPECT_EQ(segments(), 0);
}

// Also when a relayout, which refreshes the whole frame, was still due as the frame went
// to rest: its paint comes before the rest gives the bitmap back.
TEST_F(main_background, a_paint_the_panels_hide_leaves_the_bitmap_at_rest) {
  for (const bool relayout_due : {false, true}) {
    SCOPED_TRACE(relayout_due ? "a relayout due at the rest" : "nothing due at the rest");
    if (relayout_due) {
      // Woken from the rest before, with a relayout to make.
      frame->queue_pending_text("awake");
      frame->request_relayout();
      frame->tick();
    }
    ASSERT_TRUE(rests_after_ticks());
    ASSERT_EQ(background().bitmap(), nullptr);
    const int32_t paints = background().frame_paints();
    const int32_t restores = background().restores();
    // The input line shares the frame's X window: a repaint of part of it (as its cursor
    // blinks) runs the frame's paint under it, which has nothing to show there.
    wxWindow *line = frame->input_window();
    for (int i = 0; i < 3; ++i) {
      line->RefreshRect(wxRect(2, 2, 2, 12), false);
      pump_a_while();
    }
    EXPECT_EQ(background().frame_paints(), paints);
    EXPECT_EQ(background().restores(), restores);
    EXPECT_EQ(background().bitmap(), nullptr);
    // Nor does the input window paint (and make a segment for) what its editor covers.
    EXPECT_EQ(segments(), 0);
  }
}

// The keep-alive reports the round-trip time every half minute, mostly the same figure:
// an unchanged figure paints nothing, so a client at rest makes no shared segment for
// it; a new figure is painted, and the sky bar beside it is not.
TEST_F(main_background, at_rest_an_unchanged_round_trip_time_paints_nothing) {
  frame->process_rx_kv_pair("login", "Tester", 0);
  frame->relayout();
  krel_status_bar *bar = frame->status_bar_panel();
  ASSERT_TRUE(pump_until([&] { return bar->IsShownOnScreen(); }));
  frame->set_status_latency(20);
  pump_a_while();
  ASSERT_TRUE(rests_after_ticks());
  ASSERT_EQ(segments(), 0);
  const int64_t requests = bar->repaint_requests;
  for (int i = 0; i < 3; ++i) {
    frame->set_status_latency(20);
    pump_a_while();
  }
  EXPECT_EQ(bar->repaint_requests, requests);
  EXPECT_EQ(segments(), 0);
  frame->set_status_latency(21);
  EXPECT_EQ(bar->repaint_requests, requests + 1);
  EXPECT_TRUE(pump_until([&] { return holds_segments_where_offered(segments()); })) << segments();
  pump_a_while();
  EXPECT_EQ(segments(), server_offers_shared_copies() ? 1 : 0) << "the status bar's, not the sky bar's";
}

TEST_F(main_background, a_theme_change_at_rest_is_painted_and_kept_through_the_next_rest) {
  use_layout(0);
  const wxImage before = logo_corner_on_screen();
  ASSERT_TRUE(rests_after_ticks());
  ASSERT_EQ(background().bitmap(), nullptr);
  const int32_t theme_paints = background().theme_paints();

  // The settings change the style; the next tick's layout paints it.
  DConfig::SetThemeBgSetting(DConfig::GetThemeBgSetting() == 4 ? 2 : 4);
  frame->tick();
  EXPECT_EQ(background().theme_paints(), theme_paints + 1);
  ASSERT_NE(background().bitmap(), nullptr);
  const wxImage changed = logo_corner_on_screen();
  EXPECT_FALSE(same_image(changed, before));

  // Given back at the next rest, the bitmap comes again in the new style.
  frame->request_relayout();
  ASSERT_TRUE(rests_after_ticks());
  ASSERT_EQ(background().bitmap(), nullptr);
  const int32_t restores = background().restores();
  const wxImage again = logo_corner_on_screen();
  EXPECT_EQ(background().restores(), restores + 1);
  EXPECT_EQ(background().theme_paints(), theme_paints + 1);
  EXPECT_TRUE(same_image(again, changed));
}

TEST_F(main_background, every_layout_shows_the_logo_in_its_corner) {
  const struct {
    int32_t layout;
    bool right;
    bool bottom;
  } corners[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const auto &corner : corners) {
    SCOPED_TRACE(corner.layout);
    use_layout(corner.layout);
    const krel_logo_rect rect = background().logo_rect();
    const wxSize size = client();
    EXPECT_EQ(rect.x, corner.right ? size.GetWidth() - rect.width : 0);
    EXPECT_EQ(rect.y, corner.bottom ? size.GetHeight() - rect.height : 0);
    bool shown = false;
    wxImage shot = frame_on_screen(corner.layout, rect, &shown);
    save_png(shot, artefact_path("main_frame_layout_" + std::to_string(corner.layout) + ".png"));
    EXPECT_TRUE(shown) << "the logo never showed in its place";
  }
}

TEST_F(main_background, a_press_on_the_logo_opens_the_site_once) {
  use_layout(0);
  const krel_logo_rect rect = background().logo_rect();
  const int x = rect.x + rect.width / 2;
  const int y = rect.y + rect.height / 2;
  const std::string notice = krel_main_web_page_notice;

  // On the border is outside.
  mouse(wxEVT_LEFT_DOWN, rect.x, y, true);
  mouse(wxEVT_LEFT_DOWN, x, rect.y + rect.height, true);
  EXPECT_EQ(count_of(main_text(), notice), 0u);

  // A press, a drag with the button held, the release and the second half of a double
  // click are one opening.
  mouse(wxEVT_LEFT_DOWN, x, y, true);
  for (int step = 1; step <= 3; ++step) mouse(wxEVT_MOTION, x + step, y, true);
  mouse(wxEVT_LEFT_UP, x + 3, y, false);
  mouse(wxEVT_LEFT_DCLICK, x + 3, y, true);
  mouse(wxEVT_LEFT_UP, x + 3, y, false);
  EXPECT_EQ(count_of(main_text(), notice), 1u) << main_text();
  EXPECT_EQ(opened(1), "arg:http://" + std::string(krel_web_host()) + "/?wendle\n");

  // In layout 2 the logo stands at the top left: the old place opens nothing.
  use_layout(2);
  mouse(wxEVT_LEFT_DOWN, x, y, true);
  EXPECT_EQ(count_of(main_text(), notice), 1u);
  const krel_logo_rect moved = background().logo_rect();
  mouse(wxEVT_LEFT_DOWN, moved.x + 1, moved.y + 1, true);
  EXPECT_EQ(count_of(main_text(), notice), 2u);
  EXPECT_EQ(count_of(opened(2), "arg:"), 2u);
}

TEST_F(main_background, a_real_click_through_the_x_server_opens_the_site_once) {
  use_layout(0);
  const krel_logo_rect rect = background().logo_rect();
  bool shown = false;
  frame_on_screen(0, rect, &shown);
  ASSERT_TRUE(shown);
  const wxPoint at = frame->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
  program_result click =
      run_program({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "mousedown", "1",
                   "mousemove", std::to_string(at.x + 4), std::to_string(at.y), "mouseup", "1"});
  ASSERT_EQ(click.status, 0) << click.output;
  const std::string notice = krel_main_web_page_notice;
  EXPECT_TRUE(pump_until([&] { return count_of(main_text(), notice) > 0; })) << main_text();
  pump_a_while();
  EXPECT_EQ(count_of(main_text(), notice), 1u);
  EXPECT_EQ(opened(1), "arg:http://" + std::string(krel_web_host()) + "/?wendle\n");
}

}  // namespace
