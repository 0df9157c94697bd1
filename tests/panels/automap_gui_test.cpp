// The automap panel on an X server: its sizes at each zoom step, the title strip,
// walking by mouse through the toolkit's events to a recording main frame, the wall
// bump's sound, the animation timer, and screenshots of a dense map at each zoom.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "client/audio_services.h"
#include "client/idle_main_frame.h"
#include "gui_support/picture_file.h"
#include "panels/automap_sample_maps.h"
#include "panels/automap_terrain.h"
#include "panels/krel_automap_display.h"
#include "panels/krel_automap_frame.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/themes.h"
#include "widgets/tick_timer.h"
#include "widgets/window_test_support.h"

namespace {

class recording_frame : public krel_idle_main_frame {
 public:
  int32_t state = 2;
  std::vector<std::string> commands;
  int32_t login_state() override { return state; }
  void process_user_command(const char *line, int32_t echo) override {
    commands.push_back(std::string(line) + (echo ? " (echo)" : ""));
  }
};

class counting_audio : public krel_audio_services {
 public:
  int bumps = 0;
  void reap_objects() override {}
  void disable_and_flush() override {}
  krel_soundpack_services *soundpack() override { return nullptr; }
  void play_wall_bump() override { bumps++; }
};

int32_t stored_size = 0;
void store_size(int32_t c) {
  stored_size = c;
}

class automap_gui : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_frame = krel_install_main_frame(&frame);
    previous_audio = krel_install_audio_services(&audio);
    static const uint32_t base[4] = {0x2f7a2f, 0xc8b070, 0x3050c0, 0x707070};
    static const uint32_t none[4] = {0, 0, 0, 0};
    krel_automap_set_terrain_table(4, base, none, none, none);
    window = new wxFrame(nullptr, wxID_ANY, "automap test", wxPoint(20, 20), wxSize(900, 900));
    panel = new wxPanel(window);
    display = new krel_automap_display(panel, wxID_ANY, "automap");
    display->renderer()->set_size_store(store_size);
    window->Show();
    pump_a_while();
  }
  void TearDown() override {
    window->Destroy();
    pump_a_while();
    krel_install_audio_services(previous_audio);
    krel_install_main_frame(previous_frame);
  }

  void receive(const std::string &text) { display->renderer()->receive_socket_data(text.data(), (int32_t)text.size()); }

  recording_frame frame;
  counting_audio audio;
  krel_main_frame_services *previous_frame = nullptr;
  krel_audio_services *previous_audio = nullptr;
  wxFrame *window = nullptr;
  wxPanel *panel = nullptr;
  krel_automap_display *display = nullptr;
};

TEST_F(automap_gui, zoom_steps_and_sizes) {
  struct {
    const char *step;
    int cell, view;
  } table[] = {{"set 8", 9, 165}, {"in", 11, 201}, {"out", 9, 165}, {"set 13", 13, 237},
               {"set 7", 7, 129}, {"out", 5, 93},  {"out", 5, 93}};
  for (const auto &row : table) {
    std::string step = row.step;
    if (step == "in") {
      display->zoom_in();
    } else if (step == "out") {
      display->zoom_out();
    } else {
      display->set_zoom(std::stoi(step.substr(4)));
    }
    SCOPED_TRACE(step);
    EXPECT_EQ(display->renderer()->get_state().cell_size, row.cell);
    EXPECT_EQ(stored_size, row.cell);
    EXPECT_EQ(display->GetSize(), wxSize(row.view + 2, row.view + 23));
    EXPECT_EQ(display->renderer()->GetPosition(), wxPoint(1, 22));
    EXPECT_EQ(display->renderer()->GetSize(), wxSize(row.view, row.view));
  }
  // An even size from elsewhere (an old setting) steps down to the smallest too.
  display->renderer()->rebuild(6);
  display->zoom_out();
  EXPECT_EQ(display->renderer()->get_state().cell_size, 5);
}

TEST_F(automap_gui, mouse_walks_through_the_main_frame) {
  display->set_zoom(9);
  krel_automap_renderer *view = display->renderer();
  int v = view->view_size(), h = v / 2;
  auto click = [view](int x, int y) {
    wxMouseEvent event(wxEVT_LEFT_DOWN);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = true;
    event.SetEventObject(view);
    view->ProcessWindowEvent(event);
  };
  struct {
    int x, y;
    const char *sent;
  } table[] = {
      {h, h, nullptr},
      {h + 10, h - 10, nullptr},
      {h + 30, h, "east (echo)"},
      {h + 30, h + 30, "southeast (echo)"},
      {h, h + 30, "south (echo)"},
      {h - 30, h + 30, "southwest (echo)"},
      {h - 30, h, "west (echo)"},
      {h - 30, h - 30, "northwest (echo)"},
      {h, h - 30, "north (echo)"},
      {h + 30, h - 30, "northeast (echo)"},
      {v - 2, v - 2, "down (echo)"},
      {v - 2, 2, "up (echo)"},
  };
  for (const auto &row : table) {
    frame.commands.clear();
    click(row.x, row.y);
    std::vector<std::string> expected;
    if (row.sent) expected.push_back(row.sent);
    EXPECT_EQ(frame.commands, expected) << row.x << "," << row.y;
  }
  EXPECT_EQ(view->get_state().pointer_direction, 10);

  // Entering shows the compass; moving updates the highlight; leaving hides it.
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.m_x = h;
  enter.m_y = h - 30;
  view->ProcessWindowEvent(enter);
  EXPECT_EQ(view->get_state().compass_shown, 1);
  EXPECT_EQ(view->get_state().pointer_direction, 7);
  wxMouseEvent move(wxEVT_MOTION);
  move.m_x = h - 30;
  move.m_y = h;
  view->ProcessWindowEvent(move);
  EXPECT_EQ(view->get_state().pointer_direction, 5);
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  leave.m_x = -5;
  leave.m_y = h;
  view->ProcessWindowEvent(leave);
  EXPECT_EQ(view->get_state().compass_shown, 0);

  // Not logged in, the mouse does nothing.
  frame.state = 0;
  frame.commands.clear();
  click(h + 30, h);
  EXPECT_TRUE(frame.commands.empty());
}

TEST_F(automap_gui, wall_bump_sounds_unless_ignored) {
  display->renderer()->start_wall_bump(2);
  EXPECT_EQ(audio.bumps, 1);
  EXPECT_EQ(display->renderer()->get_state().offset_y, 6);
  // During the bump's slide (and during a scroll) a second bump is silent.
  display->renderer()->start_wall_bump(1);
  EXPECT_EQ(audio.bumps, 1);
  display->renderer()->start_wall_bump(9);
  EXPECT_EQ(audio.bumps, 1);
}

TEST_F(automap_gui, animation_timer_slides_the_map) {
  display->set_zoom(9);
  receive(automap_dense_map('A'));
  EXPECT_EQ(display->renderer()->get_state().offset_y, 18);
  for (int i = 0; i < 6; i++) tick_timer_tick_all(20);
  EXPECT_EQ(display->renderer()->get_state().offset_y, 0);
  // A reset at disconnection empties everything.
  display->set_area_name("Town square");
  display->set_combat();
  display->reset();
  EXPECT_EQ(display->get_combat(), 0);
  EXPECT_STREQ(display->get_area_name(), "");
  EXPECT_EQ(display->renderer()->get_state().queued(), 0);
}

// Running timers on the widget layer's lists.
int32_t running_tick_timers() {
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  return counts.active + counts.pending;
}

// The animation timer runs only while an animation is pending, so that an idle client's
// application tick can rest; a bump or a new map starts it again.
TEST_F(automap_gui, animation_timer_rests_between_animations) {
  display->set_zoom(9);
  for (int i = 0; i < 3; i++) tick_timer_tick_all(20);
  EXPECT_EQ(running_tick_timers(), 0);
  display->renderer()->start_wall_bump(2);
  EXPECT_EQ(running_tick_timers(), 1);
  for (int i = 0; i < 6; i++) tick_timer_tick_all(20);
  EXPECT_EQ(display->renderer()->get_state().offset_y, 0);
  EXPECT_EQ(running_tick_timers(), 0);
  receive(automap_dense_map('A'));
  EXPECT_EQ(running_tick_timers(), 1);
  for (int i = 0; i < 6; i++) tick_timer_tick_all(20);
  EXPECT_EQ(display->renderer()->get_state().offset_y, 0);
  EXPECT_EQ(running_tick_timers(), 0);
}

TEST_F(automap_gui, title_strip_and_border) {
  display->set_zoom(9);
  display->set_area_name("Old Mill");
  auto painted = [this] {
    wxSize size = display->GetSize();
    auto bitmap = std::make_unique<krel_bitmap>(size.x, size.y);
    display->paint(*bitmap);
    return bitmap;
  };
  // The first column of the title strip where the text shows (glyph edges are blended,
  // so the brightest pixels count), or -1; red_text looks for the combat colour.
  auto first_column = [](const krel_bitmap &bitmap, bool red_text) {
    krel_bitmap_pixels pixels(bitmap);
    for (int x = 1; x < bitmap.GetWidth() - 1; x++) {
      for (int y = 1; y < 21; y++) {
        const uint8_t *p = pixels.surface().pixel(x, y);
        bool lit = red_text ? (p[0] > 128 && p[1] < p[0] * 3 / 4) : (p[0] > 128 && p[1] > 128 && p[2] > 128);
        if (lit) return x;
      }
    }
    return -1;
  };
  frame.state = 0;
  EXPECT_GT(first_column(*painted(), false), 20);  // "  Map  " in the middle
  frame.state = 2;
  int name_column = first_column(*painted(), false);
  EXPECT_GE(name_column, 4);  // the area name from the left
  EXPECT_LE(name_column, 8);
  display->set_combat();
  auto combat = painted();
  EXPECT_GT(first_column(*combat, true), 20);
  {
    krel_bitmap_pixels pixels(*combat);
    const uint8_t *corner = pixels.surface().pixel(0, 0);
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
    const uint8_t *edge = pixels.surface().pixel(0, 30);
    krel_rgb border = get_button_theme()->colors[0];
    EXPECT_EQ((krel_rgb{edge[0], edge[1], edge[2]}), border);
  }
  display->clear_combat();
  EXPECT_EQ(first_column(*painted(), true), -1);
}

TEST_F(automap_gui, area_name_is_bounded) {
  std::string huge(10000, 'n');
  display->set_area_name(huge.c_str());
  EXPECT_EQ(strlen(display->get_area_name()), 5999u);
  display->set_area_name(nullptr);
  EXPECT_STREQ(display->get_area_name(), "(null)");
}

TEST_F(automap_gui, flash_alternates_then_ends) {
  display->start_flash();
  std::vector<int> states;
  for (int i = 0; i < 22 * 10; i++) {
    int before = display->get_flash_state();
    tick_timer_tick_all(20);
    if (display->get_flash_state() != before) states.push_back(display->get_flash_state());
  }
  std::vector<int> expected;
  for (int i = 0; i < 19; i++) expected.push_back(i % 2 == 0 ? 1 : 2);
  expected.push_back(0);
  EXPECT_EQ(states, expected);
}

// How many sampled pixels of the view in a shot of the panel differ from what the
// renderer painted (the view sits at (1, 22) in the panel).
int differing_pixels(const wxImage &shot, krel_automap_renderer *view) {
  krel_bitmap_pixels pixels(view->get_backing());
  if (!pixels.ok() || !shot.IsOk()) return INT32_MAX;
  int v = view->view_size(), differing = 0;
  for (int y = 0; y < v; y += 3) {
    for (int x = 0; x < v; x += 3) {
      const uint8_t *p = pixels.surface().pixel(x, y);
      differing += shot.GetRed(x + 1, y + 22) != p[0] || shot.GetGreen(x + 1, y + 22) != p[1] ||
                   shot.GetBlue(x + 1, y + 22) != p[2];
    }
  }
  return differing;
}

// What the panel shows on the screen, once its view shows what the renderer painted,
// or after ten tries: other test programs on the same X server may cover it a moment.
wxImage shot_of(krel_automap_display *display) {
  wxImage shot;
  for (int attempt = 0; attempt < 10; attempt++) {
    wxGetTopLevelParent(display)->Raise();
    display->refresh();
    display->renderer()->refresh();
    pump_a_while();
    shot = grab_screen(wxRect(display->ClientToScreen(wxPoint(0, 0)), display->GetSize()));
    if (differing_pixels(shot, display->renderer()) < 5) break;
  }
  return shot;
}

TEST_F(automap_gui, screenshots_of_a_dense_map_at_each_zoom) {
  wxImage::AddHandler(new wxPNGHandler);
  display->set_area_name("The Thornwood Crossing");
  display->renderer()->set_exit_bits(1 | 4 | 16 | 256);
  for (int cell : {5, 7, 9, 13}) {
    SCOPED_TRACE(cell);
    display->set_zoom(cell);
    receive(automap_dense_map('@'));
    // The compass over the biggest map, as the player sees it with the pointer on it.
    krel_automap_renderer *view = display->renderer();
    if (cell == 13) view->handle_mouse(krel_automap_renderer::mouse_enter, view->view_size() - 4, 4);
    wxImage shot = shot_of(display);
    ASSERT_TRUE(shot.IsOk());
    ASSERT_TRUE(save_png(shot, artefact_path("automap_dense_cell_" + std::to_string(cell) + ".png")));
    // The view on the screen is what the renderer painted.
    EXPECT_LT(differing_pixels(shot, view), 5);
    int v = view->view_size();
    // Terrain fills most of the view.
    int lit = 0;
    for (int y = 0; y < v; y += 3) {
      for (int x = 0; x < v; x += 3) lit += shot.GetRed(x + 1, y + 22) + shot.GetGreen(x + 1, y + 22) > 0;
    }
    EXPECT_GT(lit, (v / 3) * (v / 3) / 2);
  }
}

TEST_F(automap_gui, frame_close_only_hides) {
  static int hidden = 0;
  auto *floating = new krel_automap_frame(window, wxID_ANY, "Vellmora Map");
  floating->set_close_hook([] { hidden++; });
  floating->Show();
  pump_a_while();
  floating->Close(false);
  pump_a_while();
  EXPECT_EQ(hidden, 1);
  EXPECT_TRUE(floating->IsShown());
  floating->set_close_hook(nullptr);
  floating->Close(false);
  pump_a_while();
  EXPECT_FALSE(floating->IsShown());
}

}  // namespace
