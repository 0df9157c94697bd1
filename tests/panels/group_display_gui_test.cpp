// The group display as a window on a real X server: the server's group text reaches
// the picture, the window shows, hides and sizes itself by the rules (growing upwards
// in window layout 2), the row heights follow the button font, tool tips name the row
// under the pointer, the focus goes back to the command line, and screenshots of the
// docked and the embedded arrangement.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <algorithm>
#include <string>

#include "gui_support/picture_file.h"
#include "panels/group_display.h"
#include "panels/panel_host.h"
#include "widgets/shared_fonts.h"
#include "widgets/window_test_support.h"

namespace {

class focus_host : public krel_panel_host {
 public:
  focus_host() : previous(krel_install_panel_host(this)) {}
  ~focus_host() override { krel_install_panel_host(previous); }
  focus_host(const focus_host &) = delete;
  focus_host &operator=(const focus_host &) = delete;

  int transfer_focus_main(wxWindow *) override {
    ++focus_transfers;
    return 1;
  }
  int main_display_scroll_locked() override { return 0; }
  void scroll_to_bottom() override {}
  const krel_bitmap *embedded_image(int) override { return nullptr; }

  int focus_transfers = 0;

 private:
  krel_panel_host *previous;
};

class counted_group_display : public krel_group_display {
 public:
  using krel_group_display::krel_group_display;
  void paint(krel_bitmap &target) override {
    ++paints;
    krel_group_display::paint(target);
  }
  int paints = 0;
};

const char *const party =
    "180 200 90 120 40 100 Aldo\n"
    "35 150 150 150 100 100 Brianna the Bold\n"
    "60 60 0 0 20 40 .a war hound.\n"
    "12 40 0 0 40 40 -a pack mule-\n";

const krel_rgb hp_fill = {160, 0, 0};
const krel_rgb mana_fill = {0, 64, 160};
const krel_rgb moves_fill = {192, 192, 0};

krel_rgb at(const wxImage &image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

class GroupDisplay : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "group display", wxPoint(0, 0), wxSize(600, 500));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(40, 40, 40));
    frame->Show();
    pump_a_while();
  }
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
  }

  // The display as it reaches the screen, once the paint shows colour at (x, y).
  wxImage shot_of(counted_group_display *window, int x, int y, const char *artefact) {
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

  focus_host host;
  test_application_services services;
  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
};

TEST_F(GroupDisplay, DockedVerticalBarsFromTheServersText) {
  auto *display = new counted_group_display(panel);
  EXPECT_EQ(display->GetName(), "main group display");
  EXPECT_FALSE(display->IsShown());
  EXPECT_EQ(display->get_needed_height(), 1);
  display->set_settings(1, 0, 1);
  display->set_placement(1);
  display->set_size(10, 10, 160, 20);

  EXPECT_EQ(display->set_group_data(party), 1);
  EXPECT_TRUE(display->IsShown());
  EXPECT_EQ(display->members().count(), 4);
  const krel_group_look &look = display->get_look();
  EXPECT_EQ(display->GetSize(), wxSize(160, 2 * look.member_row_height + 2 * look.text_row_height + 4 + 1 + 6));
  EXPECT_EQ(display->GetPosition(), wxPoint(10, 10));
  // The same list again keeps the height.
  EXPECT_EQ(display->set_group_data(party), 0);

  // Aldo's bars: hit points at 90%, mana at 75%, moves at 40% of the bar, from the left.
  const int bar = krel_group_bar_length(158, 1);
  const int b = std::max((look.member_row_height - 4) / 3, 1);
  const int y1 = 1 + 2;
  wxImage shot = shot_of(display, 5, y1 + 1, "group_display_docked_vertical.png");
  EXPECT_EQ(at(shot, 4, y1 + 1), hp_fill);
  EXPECT_EQ(at(shot, 4 + 180 * bar / 200 - 2, y1 + 1), hp_fill);
  EXPECT_EQ(at(shot, 4 + 180 * bar / 200 + 1, y1 + 1), (krel_rgb{0, 0, 0}));
  EXPECT_EQ(at(shot, 4 + 90 * bar / 120 - 2, y1 + b + 2), mana_fill);
  EXPECT_EQ(at(shot, 4 + 40 * bar / 100 - 2, y1 + 2 * (b + 1) + 1), moves_fill);
  EXPECT_EQ(at(shot, 4 + 40 * bar / 100 + 1, y1 + 2 * (b + 1) + 1), (krel_rgb{0, 0, 0}));
  // The name in white (grey where the glyphs are smoothed) right of the bars.
  int brightest = 0;
  for (int y = 1; y < 1 + look.member_row_height; ++y)
    for (int x = bar + 6; x < bar + 40; ++x) {
      const krel_rgb c = at(shot, x, y);
      if (c.r == c.g && c.g == c.b) brightest = std::max(brightest, c.r);
    }
  EXPECT_GT(brightest, 200);
}

TEST_F(GroupDisplay, EmbeddedHorizontalInvertedBars) {
  auto *display = new counted_group_display(panel);
  display->set_settings(2, 1, 0);
  display->set_placement(2);
  display->set_size(200, 10, 300, 20);
  display->set_group_data(party);
  const krel_group_look &look = display->get_look();
  const int bar = krel_group_bar_length(298, 2);
  const int b = std::max(look.member_row_height / 4, 1);
  const int y1 = 1 + look.member_row_height - (3 * b) / 2;
  // Inverted and right-anchored: Aldo's missing 10% of hit points fill the left end
  // of the first bar, the rest of it is track.
  const int missing = bar - 180 * bar / 200;
  wxImage shot = shot_of(display, 5, y1 + 1, "group_display_embedded_horizontal.png");
  EXPECT_EQ(at(shot, 5, y1 + 1), hp_fill);
  EXPECT_EQ(at(shot, 4 + missing, y1 + 1), hp_fill);
  EXPECT_NE(at(shot, 4 + missing + 2, y1 + 1), hp_fill);
  // Mana is 75% full: a quarter of the second bar is filled.
  EXPECT_EQ(at(shot, 4 + bar + 3 + 1, y1 + 1), mana_fill);
}

TEST_F(GroupDisplay, ShowsHidesAndKeepsTheBottomInLayoutTwo) {
  auto *display = new krel_group_display(panel);
  display->set_settings(1, 0, 2);
  display->set_placement(1);
  display->set_size(10, 400, 160, 20);
  EXPECT_EQ(display->set_group_data("1 1 1 1 1 1 Ann\n"), 1);
  const int bottom = 420;
  EXPECT_EQ(display->GetPosition().y + display->GetSize().GetHeight(), bottom);
  EXPECT_EQ(display->set_group_data(party), 1);
  EXPECT_EQ(display->GetPosition().y + display->GetSize().GetHeight(), bottom);
  EXPECT_EQ(display->GetSize().GetHeight(), display->get_needed_height());

  // An empty block or a bad first line hides it and empties the list.
  for (const char *text : {"", "not a group\n1 1 1 1 1 1 Ann\n"}) {
    display->set_group_data(party);
    EXPECT_TRUE(display->IsShown());
    EXPECT_EQ(display->set_group_data(text), 0);
    EXPECT_FALSE(display->IsShown());
    EXPECT_EQ(display->members().count(), 0);
  }
  EXPECT_EQ(display->set_group_data(nullptr), 0);

  // With the display switched off a valid block fills the list but leaves it hidden.
  display->set_settings(0, 0, 2);
  display->set_group_data(party);
  EXPECT_FALSE(display->IsShown());
  EXPECT_EQ(display->members().count(), 4);

  // A lost connection clears it through the interface the connection code holds.
  display->set_settings(1, 0, 2);
  display->set_group_data(party);
  krel_group_display_services *services = display;
  services->clear_and_hide();
  EXPECT_FALSE(display->IsShown());
  EXPECT_EQ(display->members().count(), 0);
}

TEST_F(GroupDisplay, RowHeightsFollowTheButtonFont) {
  auto *display = new krel_group_display(panel);
  int w = 0;
  int line = 0;
  get_button_font().GetTextExtent("Abcdefg", &w, &line);
  ASSERT_GT(line, 4);
  EXPECT_EQ(display->get_look().member_row_height, 2 * line - 6);
  EXPECT_EQ(display->get_look().text_row_height, line - 2);
}

TEST_F(GroupDisplay, ToolTipsAndFocus) {
  auto *display = new krel_group_display(panel);
  display->set_settings(1, 0, 1);
  display->set_placement(1);
  display->set_size(10, 10, 160, 20);
  display->set_group_data(party);
  const krel_group_look &look = display->get_look();
  auto move = [display](int y) {
    wxMouseEvent event(wxEVT_MOTION);
    event.m_x = 20;
    event.m_y = y;
    event.SetEventObject(display);
    display->ProcessWindowEvent(event);
  };
  move(2);
  EXPECT_EQ(tooltip_of(display), "Status for group member 'Aldo'.");
  move(1 + look.member_row_height + 2);
  EXPECT_EQ(tooltip_of(display), "Status for group member 'Brianna the Bold'.");
  // The first "-" row counts three pixels of its separator.
  move(1 + 2 * (look.member_row_height + 1) + look.text_row_height + 1 + 3 + 1);
  EXPECT_EQ(tooltip_of(display), "Status for group member 'a pack mule'.");
  move(display->GetSize().GetHeight() + 50);
  EXPECT_EQ(tooltip_of(display), "(none)");
  move(3);
  EXPECT_EQ(tooltip_of(display), "Status for group member 'Aldo'.");
  // Moving within the same row leaves the tool tip alone.
  display->set_tooltip_text("kept");
  move(4);
  EXPECT_EQ(tooltip_of(display), "kept");

  wxFocusEvent focus(wxEVT_SET_FOCUS);
  focus.SetEventObject(display);
  display->ProcessWindowEvent(focus);
  EXPECT_EQ(host.focus_transfers, 1);
}

}  // namespace
