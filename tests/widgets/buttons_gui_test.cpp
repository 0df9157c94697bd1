// The owner-drawn buttons on a running toolkit: the theme colour of every role in every
// look for each theme, clicks through the toolkit's own event path, disabled and hidden
// buttons, labels that are too long or carry bytes above 127, the blink driven by
// application ticks, a button destroyed while it blinks (which the address sanitizer
// watches), and a screenshot of the looks.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "runtime/void_pointer_container.h"
#include "support/report_recorder.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/flash_timer.h"
#include "widgets/newbie_flashable_button.h"
#include "widgets/themes.h"
#include "widgets/window_test_support.h"

namespace {

constexpr int tick = 20;

// A flashable button whose five looks the test can read.
class open_button : public newbie_flashable_button {
 public:
  using newbie_flashable_button::newbie_flashable_button;
  const krel_bitmap &look(krel_button_look which) const {
    switch (which) {
      case krel_button_look_pressed:
        return pressed;
      case krel_button_look_pressed_hover:
        return pressed_hover;
      case krel_button_look_normal:
        return normal;
      case krel_button_look_normal_hover:
        return normal_hover;
      default:
        return disabled;
    }
  }
  void paint(krel_bitmap &target) override {
    newbie_flashable_button::paint(target);
    ++paints;
  }
  int paints = 0;
};

krel_rgb pixel_of(const krel_bitmap &bitmap, int x, int y) {
  krel_bitmap_pixels access(bitmap);
  const uint8_t *p = access.surface().pixel(x, y);
  return {p[0], p[1], p[2]};
}

int channel_distance(const krel_rgb &a, const krel_rgb &b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Pixels within tolerance of the colour in every channel. Glyph edges blend the text
// colour into the face, so text shows as pixels near its colour, not always on it.
int count_near(const krel_bitmap &bitmap, const krel_rgb &colour, int tolerance) {
  krel_bitmap_pixels access(bitmap);
  const krel_pixel_surface &s = access.surface();
  int n = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t *p = s.pixel(x, y);
      if (channel_distance(krel_rgb{p[0], p[1], p[2]}, colour) <= tolerance) ++n;
    }
  return n;
}

bool same_pixels(const krel_bitmap &a, const krel_bitmap &b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (!(pixel_of(a, x, y) == pixel_of(b, x, y))) return false;
  return true;
}

krel_rgb light(const krel_rgb &c) {
  auto l = [](int v) { return 3 * v + 96 > 511 ? 255 : (3 * v + 96) / 2; };
  return {l(c.r), l(c.g), l(c.b)};
}

krel_rgb dark(const krel_rgb &c) {
  return {c.r / 2, c.g / 2, c.b / 2};
}

// The colour roles of the looks as the buttons must show them: the first set applies
// to toggle buttons (pressed looks) or highlighted buttons (normal looks).
struct role_row {
  krel_button_look look;
  int by_toggle;
  int face[2];
  int border[2];
  int text[2];
  int raised;
};

const role_row role_rows[] = {
    {krel_button_look_normal, 0, {1, 6}, {-1, -1}, {2, 7}, 1},
    {krel_button_look_normal_hover, 0, {4, 9}, {3, 8}, {5, 10}, 1},
    {krel_button_look_pressed, 1, {14, 12}, {-1, -1}, {15, 13}, 0},
    {krel_button_look_pressed_hover, 1, {17, 12}, {16, 11}, {18, 13}, 0},
    {krel_button_look_disabled, 0, {19, 19}, {-1, -1}, {20, 20}, 1},
};

const int theme_codes[] = {theme_red,  theme_brown, theme_yellow, theme_ygreen, theme_green,
                           theme_cyan, theme_blue,  theme_purple, theme_grey};

class Buttons : public testing::Test {
 protected:
  void SetUp() override {
    set_button_theme_color(theme_grey);
    frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(700, 400));
    panel = new wxPanel(frame);
    panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent &event) {
      clicks.push_back(event.GetId());
      EXPECT_NE(dynamic_cast<krel_image_button *>(event.GetEventObject()), nullptr);
    });
  }
  void TearDown() override {
    frame->Destroy();
    pump_a_while();
    set_button_theme_color(theme_grey);
    tick_timer_tick_all(tick);
    tick_timer_counts counts;
    tick_timer_get_counts(&counts);
    EXPECT_EQ(counts.deleted + counts.pending + counts.active + counts.idle, 0);
  }

  open_button *make(int id, int x, int y, int w, int h, const char *label) {
    auto *button = new open_button(panel, id);
    button->set_size(x, y, w, h);
    button->set_label(label);
    return button;
  }

  void mouse(krel_image_button *button, wxEventType type) {
    wxMouseEvent event(type);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }

  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
  std::vector<int> clicks;
};

TEST_F(Buttons, EveryLookTakesTheThemeColourOfEachRoleInEveryTheme) {
  // Toggle and highlight in all four combinations; the themes reach them by broadcast.
  open_button *plain[2][2];
  open_button *labelled[2][2];
  for (int t = 0; t < 2; ++t)
    for (int hl = 0; hl < 2; ++hl) {
      plain[t][hl] = make(wxID_ANY, 0, 0, 30, 14, "");
      labelled[t][hl] = make(wxID_ANY, 0, 20, 40, 16, "MWM");
      for (open_button *b : {plain[t][hl], labelled[t][hl]}) {
        b->set_toggle(t);
        b->set_highlight(hl);
      }
    }
  for (int code : theme_codes) {
    set_button_theme_color(code);
    const button_theme *theme = get_button_theme();
    ASSERT_EQ(theme->index, code);
    for (int t = 0; t < 2; ++t)
      for (int hl = 0; hl < 2; ++hl)
        for (const role_row &row : role_rows) {
          SCOPED_TRACE(testing::Message()
                       << theme->name << " toggle " << t << " highlight " << hl << " look " << row.look);
          int set = (row.by_toggle ? t : hl) ? 0 : 1;
          krel_rgb face = theme->colors[row.face[set]];
          const krel_bitmap &bitmap = plain[t][hl]->look(row.look);
          ASSERT_EQ(bitmap.GetWidth(), 30);
          EXPECT_EQ(pixel_of(bitmap, 15, 7), face);
          EXPECT_EQ(pixel_of(bitmap, 1, 7), row.raised ? light(face) : dark(face));
          EXPECT_EQ(pixel_of(bitmap, 28, 7), row.raised ? dark(face) : light(face));
          if (row.border[set] >= 0) {
            EXPECT_EQ(pixel_of(bitmap, 0, 7), theme->colors[row.border[set]]);
            EXPECT_EQ(pixel_of(bitmap, 29, 7), theme->colors[row.border[set]]);
          } else {
            EXPECT_EQ(pixel_of(bitmap, 0, 7), row.raised ? light(face) : dark(face));
          }
          krel_rgb text = theme->colors[row.text[set]];
          const krel_bitmap &with_label = labelled[t][hl]->look(row.look);
          // The label's stems come out near the text colour wherever it stands apart from
          // the face.
          if (channel_distance(text, face) > 100) {
            EXPECT_GT(count_near(with_label, text, 48), 3);
          }
        }
  }
}

TEST_F(Buttons, MomentaryButtonClicksWhenPressedAndLooksNormalOnceLeft) {
  open_button *button = make(41, 10, 10, 60, 20, "go");
  mouse(button, wxEVT_ENTER_WINDOW);
  EXPECT_EQ(&button->current_look(), &button->look(krel_button_look_normal_hover));
  mouse(button, wxEVT_LEFT_DOWN);
  EXPECT_EQ(button->get_state(), krel_button_pressed);
  EXPECT_EQ(&button->current_look(), &button->look(krel_button_look_pressed_hover));
  // Posted, not sent: it arrives once the mouse event is done.
  EXPECT_TRUE(clicks.empty());
  pump_a_while();
  EXPECT_EQ(clicks, std::vector<int>{41});

  // Dragged out and released outside: the press ends at the edge, nothing more is sent.
  mouse(button, wxEVT_LEAVE_WINDOW);
  EXPECT_EQ(button->get_state(), krel_button_normal);
  EXPECT_EQ(&button->current_look(), &button->look(krel_button_look_normal));
  mouse(button, wxEVT_LEFT_UP);
  // A right click and a double click do nothing on a momentary button.
  mouse(button, wxEVT_RIGHT_DOWN);
  mouse(button, wxEVT_LEFT_DCLICK);
  pump_a_while();
  EXPECT_EQ(clicks, std::vector<int>{41});
  EXPECT_EQ(button->get_state(), krel_button_normal);
}

TEST_F(Buttons, ToggleButtonFlipsAndClicksOnAnyMouseButton) {
  open_button *button = make(42, 10, 10, 60, 20, "tog");
  button->set_toggle(1);
  const wxEventType presses[] = {wxEVT_RIGHT_DOWN, wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_AUX1_DOWN};
  int expected_state = 0;
  for (wxEventType press : presses) {
    mouse(button, press);
    mouse(button, wxEVT_LEFT_UP);
    expected_state ^= 1;
    EXPECT_EQ(button->get_state(), expected_state);
  }
  pump_a_while();
  EXPECT_EQ(clicks, std::vector<int>(4, 42));
  // A pressed toggle button disabled and enabled again comes back normal.
  mouse(button, wxEVT_RIGHT_DOWN);
  button->set_enabled(0);
  button->set_enabled(1);
  EXPECT_EQ(button->get_state(), krel_button_normal);
}

TEST_F(Buttons, DisabledButtonIgnoresTheMouseAndShowsTheDisabledLook) {
  open_button *button = make(43, 10, 10, 60, 20, "off");
  button->set_enabled(0);
  for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_LEFT_UP}) mouse(button, type);
  pump_a_while();
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(button->get_state(), krel_button_disabled);
  EXPECT_EQ(button->get_hover(), 0);
  EXPECT_EQ(&button->current_look(), &button->look(krel_button_look_disabled));
  button->set_toggle(1);
  mouse(button, wxEVT_RIGHT_DOWN);
  pump_a_while();
  EXPECT_TRUE(clicks.empty());
}

TEST_F(Buttons, ButtonHiddenWhileHoveredComesBackPlain) {
  open_button *button = make(44, 10, 10, 60, 20, "hide");
  mouse(button, wxEVT_ENTER_WINDOW);
  EXPECT_EQ(button->get_hover(), 1);
  button->Hide();
  button->Show();
  EXPECT_EQ(button->get_hover(), 0);
  EXPECT_EQ(&button->current_look(), &button->look(krel_button_look_normal));
}

TEST_F(Buttons, LabelsAreCutToWhatIsStoredAndFoldHighBytesLikeTheTextViews) {
  report_recorder reports;
  open_button *button = make(45, 10, 10, 200, 20, "");
  std::string long_label(450, 'x');
  button->set_label(long_label.c_str());
  EXPECT_EQ(strlen(button->get_label()), 399u);
  EXPECT_EQ(reports.count_containing("overflow"), 1u);

  // Bytes 128..255 show the glyph of their low seven bits, in drawing and in measuring
  // (which places the label), so a Latin-1 label looks as its folded form.
  open_button *folded = make(46, 10, 40, 90, 20, "\xC1\xE2\xA0\xCD\xF1");
  open_button *plain = make(47, 10, 70, 90, 20, "Ab Mq");
  for (int look = 0; look < krel_button_look_count; ++look)
    EXPECT_TRUE(same_pixels(folded->look((krel_button_look)look), plain->look((krel_button_look)look))) << look;

  // A button narrower than its first character still shows that character.
  open_button *narrow = make(48, 10, 100, 3, 20, "W");
  EXPECT_GT(count_near(narrow->look(krel_button_look_normal), get_button_theme()->colors[2], 80), 0);
}

TEST_F(Buttons, BlinkShowsWhiteAndBlackBordersOnTicksThenTheLookOfBefore) {
  open_button *button = make(49, 10, 10, 60, 20, "blink");
  krel_bitmap before(60, 20);
  button->paint(before);
  tick_timer *timer = button->start_flash();
  ASSERT_NE(timer, nullptr);
  krel_rgb white{255, 255, 255};
  krel_rgb black{0, 0, 0};
  std::vector<int> states;
  for (int t = 1; t <= 200; ++t) {
    tick_timer_tick_all(tick);
    if (t % 10 != 1) continue;
    states.push_back(button->get_blink_state());
    krel_bitmap shown(60, 20);
    button->paint(shown);
    krel_rgb top = pixel_of(shown, 30, 0);
    if (button->get_blink_state() == 1) {
      EXPECT_EQ(top, white) << t;
    }
    if (button->get_blink_state() == 2) {
      EXPECT_EQ(top, black) << t;
    }
  }
  std::vector<int> expected;
  for (int k = 0; k < 19; ++k) expected.push_back(k % 2 == 0 ? 1 : 2);
  expected.push_back(0);
  EXPECT_EQ(states, expected);
  krel_bitmap after(60, 20);
  button->paint(after);
  EXPECT_TRUE(same_pixels(before, after));
}

// A flash asked for while one runs starts it over on the same timer: a server repeating
// the request must not pile up timers for every tick to walk.
TEST_F(Buttons, ASecondFlashStartsTheBlinkOverOnTheSameTimer) {
  open_button *button = make(50, 10, 10, 60, 20, "twice");
  tick_timer *first = button->start_flash();
  for (int t = 0; t < 5; ++t) tick_timer_tick_all(tick);
  for (int again = 0; again < 100; ++again) EXPECT_EQ(button->start_flash(), first);
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending, 1);
  for (int t = 5; t < 191; ++t) tick_timer_tick_all(tick);
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending, 1);
  // The restarted flash's nineteenth fire (tick 186) left the white border; its
  // twentieth ends the blink.
  for (int t = 191; t < 195; ++t) tick_timer_tick_all(tick);
  tick_timer_tick_all(tick);
  EXPECT_EQ(button->get_blink_state(), 0);
  tick_timer_tick_all(tick);
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending + counts.deleted + counts.idle, 0);
}

TEST_F(Buttons, ButtonDestroyedWhileItBlinksTakesItsTimersAlong) {
  open_button *button = make(51, 10, 10, 60, 20, "gone");
  button->start_flash();
  button->start_flash();
  for (int t = 0; t < 33; ++t) tick_timer_tick_all(tick);
  EXPECT_NE(button->get_blink_state(), 0);
  delete button;
  // A timer left behind would write into the freed button here.
  for (int t = 0; t < 300; ++t) tick_timer_tick_all(tick);
  tick_timer_counts counts;
  tick_timer_get_counts(&counts);
  EXPECT_EQ(counts.active + counts.pending + counts.deleted + counts.idle, 0);
}

TEST_F(Buttons, ScreenshotOfTheLooks) {
  const int themes[] = {theme_grey, theme_blue, theme_red};
  const int w = 74;
  const int h = 22;
  std::vector<open_button *> row_buttons;
  frame->SetClientSize(wxSize(10 + 9 * (w + 4), 10 + 3 * (h + 6) + 6));
  frame->Show();
  pump_a_while();
  set_button_theme_color(themes[0]);
  struct look {
    const char *label;
    int toggle;
    int highlight;
    int state;
    int hover;
    int blink;
  };
  const look looks[] = {{"normal", 0, 1, 0, 0, 0},    {"hover", 0, 1, 0, 1, 0},    {"pressed", 0, 1, 1, 0, 0},
                        {"press+hov", 0, 1, 1, 1, 0}, {"disabled", 0, 1, 2, 0, 0}, {"toggled", 1, 1, 1, 0, 0},
                        {"dim", 0, 0, 0, 0, 0},       {"blink", 0, 1, 0, 0, 1},    {"blink", 0, 1, 0, 0, 2}};
  std::vector<open_button *> all;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 9; ++c) {
      const look &l = looks[c];
      open_button *b = make(wxID_ANY, 5 + c * (w + 4), 5 + r * (h + 6), w, h, l.label);
      b->set_toggle(l.toggle);
      b->set_highlight(l.highlight);
      if (l.hover) mouse(b, wxEVT_ENTER_WINDOW);
      if (l.state == 1) b->set_state(1);
      if (l.state == 2) b->set_enabled(0);
      all.push_back(b);
    }
  }
  // Each row in its own theme: the looks are copied out before the theme changes.
  std::vector<krel_bitmap> rows_shot;
  wxImage shot(10 + 9 * (w + 4), 10 + 3 * (h + 6), true);
  for (int r = 0; r < 3; ++r) {
    set_button_theme_color(themes[r]);
    for (int c = 0; c < 9; ++c) {
      open_button *b = all[r * 9 + c];
      krel_bitmap painted(w, h);
      // The blink marks as the flash shows them.
      if (looks[c].blink) {
        tick_timer *timer = b->start_flash();
        tick_timer_tick_all(tick);
        if (looks[c].blink == 2)
          for (int t = 0; t < 10; ++t) tick_timer_tick_all(tick);
        ASSERT_NE(timer, nullptr);
      }
      b->paint(painted);
      wxImage image = painted.ConvertToImage();
      shot.Paste(image, 5 + c * (w + 4), 5 + r * (h + 6));
    }
  }
  // The screen shows the last theme's row as painted.
  open_button *probe = all[26];
  wxImage on_screen = grab_window_when(
      probe, [&] { return probe->paints; }, [&](const wxImage &image) { return image.GetRed(30, 0) == 0; });
  EXPECT_EQ(on_screen.GetWidth(), w);
  wxImage::AddHandler(new wxPNGHandler);
  EXPECT_TRUE(save_png(shot, artefact_path("buttons.png")));
  wxImage screen = grab_screen(wxRect(panel->ClientToScreen(wxPoint(0, 0)), panel->GetSize()));
  EXPECT_TRUE(save_png(screen, artefact_path("buttons_screen.png")));
}

}  // namespace
