// The status display, the status bar and its sky bar as windows on a real X server:
// the server's messages reach the picture, the windows show and hide by the rules,
// focus and clicks go to the main frame, tool tips follow the pointer, the edge flash
// runs its course, and screenshots of each panel in a few states.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <climits>
#include <string>

#include "client/wendle_rpc_messages.pb.h"
#include "gui_support/picture_file.h"
#include "panels/panel_host.h"
#include "panels/status_bar.h"
#include "panels/status_display.h"
#include "panels/status_drawing.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/window_test_support.h"

namespace {

// A main frame as the panels see it: records what they ask and lends coloured images.
class recording_panel_host : public krel_panel_host {
 public:
  recording_panel_host() : previous(krel_install_panel_host(this)) {
    const krel_rgb colors[6] = {{230, 60, 60},  {60, 200, 60},  {250, 140, 0},
                                {80, 160, 255}, {170, 80, 220}, {255, 230, 0}};
    for (int i = 0; i < 6; ++i) {
      int side = i < 5 ? 17 : 21;
      images[i] = new krel_bitmap(side, side);
      krel_bitmap_pixels pixels(*images[i]);
      pixels.surface().clear({0, 0, 0});
      pixels.surface().filled_circle(side / 2, side / 2, colors[i], side / 2.0f - 1);
    }
  }
  ~recording_panel_host() override {
    krel_install_panel_host(previous);
    for (krel_bitmap *image : images) delete image;
  }
  recording_panel_host(const recording_panel_host &) = delete;
  recording_panel_host &operator=(const recording_panel_host &) = delete;

  int transfer_focus_main(wxWindow *) override {
    ++focus_transfers;
    return 1;
  }
  int main_display_scroll_locked() override { return locked; }
  void scroll_to_bottom() override {
    ++scrolls;
    locked = 0;
  }
  const krel_bitmap *embedded_image(int index) override {
    return index >= 0 && index < 6 && with_images ? images[index] : nullptr;
  }

  int focus_transfers = 0;
  int scrolls = 0;
  int locked = 0;
  bool with_images = true;

 private:
  krel_panel_host *previous;
  krel_bitmap *images[6] = {};
};

// Counts paints, so that a screenshot can wait for a fresh one.
template <class Panel>
class counted : public Panel {
 public:
  using Panel::Panel;
  void paint(krel_bitmap &target) override {
    ++paints;
    Panel::paint(target);
  }
  int paints = 0;
};

class StatusPanels : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "status panels", wxPoint(0, 0), wxSize(940, 420));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(40, 40, 40));
    frame->Show();
    pump_a_while();
  }
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
  }

  // The panel's picture as it reaches the screen, once the paint shows colour at (x, y).
  template <class Panel>
  wxImage shot_of(counted<Panel> *window, int x, int y, const char *artefact) {
    window->Refresh(false);
    wxImage shot = grab_window_when(
        window, [window] { return window->paints; },
        [x, y](const wxImage &image) {
          return image.IsOk() && image.GetWidth() > x && image.GetHeight() > y &&
                 (image.GetRed(x, y) | image.GetGreen(x, y) | image.GetBlue(x, y)) != 0;
        });
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(save_png(shot, artefact_path(artefact)));
    return shot;
  }

  recording_panel_host host;
  test_application_services services;
  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
};

wendle_rpc::hpbar_data vitals(int hp, int hp_max, int mana, int mana_max, int move, int move_max) {
  wendle_rpc::hpbar_data message;
  message.set_hp(hp);
  message.set_hp_max(hp_max);
  message.set_mana(mana);
  message.set_mana_max(mana_max);
  message.set_move(move);
  message.set_move_max(move_max);
  return message;
}

wendle_rpc::enemy_hp_data enemy(const char *name, int health) {
  wendle_rpc::enemy_hp_data message;
  message.set_enemy_name(name);
  message.set_health_percent(health);
  return message;
}

krel_rgb at(const wxImage &image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

TEST_F(StatusPanels, StatusDisplayDrawsTheServersValues) {
  auto *display = new counted<krel_status_display>(panel, wxID_ANY, "main status display");
  EXPECT_FALSE(display->IsShown());
  display->set_edge_flags(15);
  display->set_show_flags(1, 1, 1);
  display->set_size(10, 10, 883, 42);
  display->set_vitals(vitals(150, 250, 80, 100, 300, 310));
  wendle_rpc::enemy_hp_data troll = enemy("a cave troll", 60);
  display->set_enemy(&troll, 1, 1, 1);
  EXPECT_TRUE(display->IsShown());
  wendle_rpc::exp_to_level exp;
  for (uint32_t v : {455u, 1200u, 90u}) exp.add_progress(v);
  display->set_exp_to_level(exp);
  EXPECT_EQ(display->get_values().exp[0], 1200);
  EXPECT_EQ(display->get_values().exp[2], 90);

  const krel_status_geometry &g = display->get_values().geometry;
  wxImage shot = shot_of(display, g.hp_bar_x + 2, g.bar_row1_y + 2, "status_display_two_rows.png");
  EXPECT_EQ(at(shot, g.hp_bar_x + 2, g.bar_row1_y + 2), (krel_rgb{128, 0, 0}));
  EXPECT_EQ(at(shot, g.mana_bar_x + 2, g.bar_row1_y + 2), (krel_rgb{0, 64, 160}));
  EXPECT_EQ(at(shot, g.hp_bar_x + 2, g.bar_row2_y + 2), (krel_rgb{128, 64, 32}));
  // The hit-point mark at 100 is reached: a highlight dot above the bar.
  EXPECT_EQ(at(shot, g.hp_bar_x + 100 * g.bar_width / 250, g.bar_row1_y - 1), (krel_rgb{255, 32, 32}));

  // Four columns, then a bar so narrow that no text fits.
  display->set_show_flags(1, 1, 0);
  display->set_size(10, 10, 700, 21);
  EXPECT_LT(display->get_values().text_mode, 3);
  shot_of(display, g.exp_bar_x + 2, g.bar_row2_y + 2, "status_display_four_columns.png");
  display->set_size(10, 10, 109, 21);
  EXPECT_EQ(display->get_values().text_mode, 3);
  EXPECT_EQ(display->get_values().geometry.exp_bar_x, 85);
  shot_of(display, 12, g.bar_row1_y + 2, "status_display_bars_only.png");
}

TEST_F(StatusPanels, EnemyMessagesShowTheDisplayOnlyWithAName) {
  auto *display = new krel_status_display(panel, wxID_ANY, "main status display");
  wendle_rpc::enemy_hp_data nameless = enemy("", 50);
  display->set_enemy(&nameless, 1, 1, 1);
  EXPECT_FALSE(display->IsShown());
  display->set_enemy(nullptr, 1, 1, 1);
  EXPECT_FALSE(display->IsShown());
  wendle_rpc::enemy_hp_data rat = enemy("a rat", 50);
  // Every group switched off: a named enemy does not show it either.
  display->set_enemy(&rat, 0, 0, 0);
  EXPECT_FALSE(display->IsShown());
  display->set_enemy(&rat, 0, 0, 1);
  EXPECT_TRUE(display->IsShown());
  EXPECT_EQ(display->get_values().enemy_health, 50);

  // The end of combat with the enemy bar switched off drops the enemy group.
  display->set_show_flags(1, 0, 1);
  display->set_enemy(nullptr, 0, 1, 0);
  EXPECT_EQ(display->get_values().show_enemy, 0);
  EXPECT_EQ(display->get_values().enemy_health, -1);
  EXPECT_TRUE(display->IsShown());

  display->reset();
  EXPECT_FALSE(display->IsShown());
  EXPECT_EQ(display->get_values().vitals[0], -1);
  // Through the interface the connection code holds.
  krel_status_display_services *services = display;
  display->Show();
  services->reset();
  EXPECT_FALSE(display->IsShown());
}

void move_mouse(wxWindow *window, int x, int y) {
  wxMouseEvent event(wxEVT_MOTION);
  event.m_x = x;
  event.m_y = y;
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

TEST_F(StatusPanels, StatusDisplayToolTipsAndFocus) {
  auto *display = new krel_status_display(panel, wxID_ANY, "main status display");
  display->set_show_flags(1, 0, 1);
  display->set_size(10, 10, 883, 42);
  display->Show();
  const krel_status_geometry &g = display->get_values().geometry;
  move_mouse(display, g.mana_bar_x + 1, g.bar_row1_y + 1);
  EXPECT_EQ(tooltip_of(display), "Your current mana.");
  move_mouse(display, g.hp_bar_x + 1, g.bar_row2_y + 1);
  EXPECT_EQ(tooltip_of(display), "Your current enemy's health.");
  move_mouse(display, 2, 2);
  EXPECT_EQ(tooltip_of(display), "(none)");
  move_mouse(display, g.hp_bar_x + 1, g.bar_row1_y + 1);
  EXPECT_EQ(tooltip_of(display), "Your current health.");
  // Moving within the same bar leaves the tool tip alone: a text set meanwhile stays.
  display->set_tooltip_text("kept");
  move_mouse(display, g.hp_bar_x + 2, g.bar_row1_y + 2);
  EXPECT_EQ(tooltip_of(display), "kept");

  wxFocusEvent focus(wxEVT_SET_FOCUS);
  focus.SetEventObject(display);
  display->ProcessWindowEvent(focus);
  EXPECT_EQ(host.focus_transfers, 1);
}

// The application's tick: 20 ms steps, as many as make ms.
void run_ticks(int ms) {
  for (int t = 0; t < ms; t += 20) tick_timer_tick_all(20);
}

TEST_F(StatusPanels, EdgeFlashRunsTwentyFires) {
  auto *display = new krel_status_display(panel, wxID_ANY, "main status display");
  display->set_edge_flags(15);
  display->start_flash();
  tick_timer_counts counts;
  // The first fire on the next tick, then one every 200 ms.
  run_ticks(20);
  EXPECT_EQ(display->get_flash_state(), krel_flash_light);
  run_ticks(200);
  EXPECT_EQ(display->get_flash_state(), krel_flash_dark);
  run_ticks(17 * 200);
  EXPECT_EQ(display->get_flash_state(), krel_flash_light);
  run_ticks(200);
  EXPECT_EQ(display->get_flash_state(), krel_flash_off);
  run_ticks(200);
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending + counts.deleted, 0);

  // A window destroyed mid-flash takes its timer with it.
  display->start_flash();
  run_ticks(20);
  display->Destroy();
  pump_a_while();
  run_ticks(400);
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending + counts.deleted, 0);
}

wendle_rpc::sky_and_time sky(int outdoors, int visible, int overcast, int minute, const char *printed) {
  wendle_rpc::sky_and_time message;
  message.set_outdoors(outdoors);
  message.set_sky_visible(visible);
  message.set_overcast(overcast);
  message.set_sky_aux(77);
  message.set_time_of_day(minute);
  message.set_printed_time_of_day_string(printed);
  return message;
}

TEST_F(StatusPanels, StatusBarPlacesTheSkyAndDrawsTheState) {
  auto *bar = new counted<krel_status_bar>(panel, wxID_ANY, "main status bar");
  EXPECT_FALSE(bar->IsShown());
  EXPECT_TRUE(bar->get_sky_bar()->IsShown());
  EXPECT_EQ(bar->get_edge_flags(), 15);
  bar->set_size(10, 10, 883, 21);
  bar->Show();
  EXPECT_EQ(bar->get_sky_bar()->GetPosition(), wxPoint(100, 1));
  EXPECT_EQ(bar->get_sky_bar()->GetSize().GetWidth(), bar->get_values().geometry.time_x - 110);
  EXPECT_EQ(bar->get_sky_bar()->GetSize().GetHeight(), 19);

  bar->set_sky_and_time(sky(1, 1, 0, 720, "12:00 pm"));
  EXPECT_EQ(tooltip_of(bar->get_sky_bar()), "The sky is clear.");
  EXPECT_EQ(bar->get_sky_bar()->get_state().aux, 77);
  wendle_rpc::icon_bar_data icons;
  icons.set_icon1(1);
  icons.set_icon3(1);
  icons.set_icon5(1);
  icons.set_icon6(1);
  bar->set_icon_states(icons);
  bar->set_latency(87);
  host.locked = 1;
  wxImage shot = shot_of(bar, 10, 10, "status_bar_noon.png");
  // Icon 1 (red disc) and the noon sky blue inside the sky bar.
  EXPECT_GT(at(shot, 10, 10).r, 200);
  EXPECT_EQ(at(shot, 100 + 200, 3), (krel_rgb{85, 170, 255}));

  // Narrow: the sky bar keeps 21 pixels at x 100.
  bar->set_size(10, 10, 250, 21);
  EXPECT_EQ(bar->get_sky_bar()->GetSize().GetWidth(), 21);
  EXPECT_EQ(bar->get_values().geometry.time_x, 131);

  // A click on the mark while scroll-back is locked returns the main display to the end.
  bar->set_size(10, 10, 883, 21);
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.m_x = bar->get_values().geometry.scroll_mark_x + 3;
  click.m_y = 5;
  click.m_leftDown = true;
  bar->ProcessWindowEvent(click);
  EXPECT_EQ(host.scrolls, 1);
  bar->ProcessWindowEvent(click);
  EXPECT_EQ(host.scrolls, 1);
  move_mouse(bar, 2 + 18 * 2 + 5, 5);
  EXPECT_EQ(tooltip_of(bar), "Spell 'burning hands'");
  move_mouse(bar, 2 + 18 * 1 + 5, 5);
  EXPECT_EQ(tooltip_of(bar), "(none)");

  // Reset hides the bar and keeps the sky bar by the setting.
  bar->set_sky_bar_enabled(0);
  EXPECT_FALSE(bar->get_sky_bar()->IsShown());
  bar->reset();
  EXPECT_FALSE(bar->IsShown());
  EXPECT_FALSE(bar->get_sky_bar()->IsShown());
  EXPECT_EQ(bar->get_values().latency, 0);
  bar->set_sky_bar_enabled(1);
  bar->reset();
  EXPECT_TRUE(bar->get_sky_bar()->IsShown());
}

TEST_F(StatusPanels, SkyStatesScreenshots) {
  struct {
    int outdoors, visible, overcast, minute;
    const char *printed;
    const char *artefact;
    const char *tooltip;
  } cases[] = {
      {1, 1, 0, 405, "6:45 am", "status_bar_dawn.png", "The sky is clear."},
      {1, 1, 0, 0, "midnight", "status_bar_midnight.png", "The sky is clear."},
      {0, 1, 1, 1160, "7:20 pm", "status_bar_dusk_overcast_indoors.png", "You can see the overcast sky from here."},
      {1, 0, 0, 720, "noon", "status_bar_sky_hidden.png", "You can't see the sky from here."},
      // Hostile minutes draw as their minute of the day.
      {1, 1, 0, -5, "-5", "status_bar_minute_minus_5.png", "The sky is clear."},
      {1, 1, 0, 100000, "100000", "status_bar_minute_100000.png", "The sky is clear."},
  };
  auto *bar = new counted<krel_status_bar>(panel, wxID_ANY, "main status bar");
  bar->set_size(10, 10, 600, 21);
  bar->Show();
  for (const auto &c : cases) {
    bar->set_sky_and_time(sky(c.outdoors, c.visible, c.overcast, c.minute, c.printed));
    EXPECT_EQ(tooltip_of(bar->get_sky_bar()), c.tooltip) << c.artefact;
    bar->get_sky_bar()->Update();
    pump_a_while();
    shot_of(bar, 1, 1, c.artefact);
  }
}

}  // namespace
