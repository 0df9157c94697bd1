// The tabbed window on a running toolkit: the placeholder while a page has no tab, tab
// linkage with references in and out of the list, widths and places of the tab
// buttons, the two pages with their paging buttons, the attention look, a hidden
// window that stays hidden, clearing, the frame that opens under the open tab, and a
// screenshot of the strip.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "support/log_capture.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/krel_font.h"
#include "widgets/krel_tabbed_window.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"
#include "widgets/window_test_support.h"

namespace {

// The content of a test tab: a plain colour.
class colour_window : public krel_embedded_window {
 public:
  // Stands in for a real tab's content. Its solid colour lets a picture show which tab is open,
  // and its paint counter shows that drawing has happened.
  colour_window(wxWindow *parent, const krel_rgb &colour)
      : krel_embedded_window(parent, wxID_ANY, "colour"), colour(colour) {}
  void redraw(bool) override { refresh(); }
  void paint(krel_bitmap &target) override {
    target.Clear(colour);
    ++paints;
  }
  krel_rgb colour;
  int paints = 0;
};

// Ties a tab to a content window that the test can inspect. The tabbed window drives it through
// set_size and show, which pass straight to the content, so the content's own position and shown
// flag record what the tabbed window asked for.
class test_panel : public krel_tabbed_window_single_panel {
 public:
  test_panel(krel_tabbed_window *owner, const char *name, int page, const krel_rgb &colour = {40, 40, 120})
      : krel_tabbed_window_single_panel(owner, name, page),
        content(new colour_window(owner->get_panel_parent(), colour)) {
    // A wx child window starts out shown. Without this, a tab added to a hidden tabbed window
    // would look shown before show was ever called.
    content->Hide();
  }
  // The content is a child of the owner's panel parent, yet it is deleted here, so a panel must go
  // before that parent does.
  ~test_panel() override { delete content; }
  void set_size(int x, int y, int w, int h) override { content->set_size(x, y, w, h); }
  void show(int on) override { content->Show(on != 0); }
  colour_window *content;
};

// Copies the three colour bytes out before the pixel access ends. The position is not checked, so
// x and y must lie inside the bitmap.
krel_rgb pixel_of(const krel_bitmap &bitmap, int x, int y) {
  krel_bitmap_pixels access(bitmap);
  const uint8_t *p = access.surface().pixel(x, y);
  return {p[0], p[1], p[2]};
}

// Hands the event straight to the window's handlers, which run before this returns. The result can
// be checked on the next line, with no real mouse and no event loop.
void left_down(wxWindow *window) {
  wxMouseEvent event(wxEVT_LEFT_DOWN);
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

class TabbedWindow : public testing::Test {
 protected:
  void SetUp() override {
    set_button_theme_color(theme_grey);
    frame = new wxFrame(nullptr, wxID_ANY, "tabbed window", wxPoint(0, 0), wxSize(520, 300));
    panel = new wxPanel(frame);
    tabs = new krel_tabbed_window(panel);
    // Measures the widest a tab may be, twenty digits, in the font really in use. Expected sizes
    // are built from tw and th, so they hold whatever font the machine has.
    get_button_font().GetTextExtent("01234567890123456789", &tw, &th);
  }
  void TearDown() override {
    // The tabbed window goes first, while the panel it was built on still exists. Destroy only
    // queues a top-level window for deletion, so events are pumped afterwards to let it happen.
    delete tabs;
    frame->Destroy();
    pump_a_while();
  }

  // A strip of the given width for the tabs.
  void place(int strip, int height = 200) { tabs->set_geometry(10, 10, strip + th + 7, height); }

  // A null reference appends, so tabs stand in the order they are added. The tabbed window must
  // already exist, because the panel is built on it.
  test_panel *add(const char *name, int page = 0) {
    auto *tab = new test_panel(tabs, name, page);
    EXPECT_EQ(tabs->add_tab_after(tab, nullptr), 1);
    return tab;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < tabs->tab_count(); ++i) out.push_back(tabs->tab_at(i)->get_name());
    return out;
  }

  // True only if content and button are both shown. Its negation does not prove that both are
  // hidden, so tests of hiding check the two separately. IsShown ignores the parents, so this
  // works while the frame itself is never shown.
  bool showing(test_panel *tab) const { return tab->content->IsShown() && tab->get_tab_button()->IsShown(); }

  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
  krel_tabbed_window *tabs = nullptr;
  int tw = 0;
  int th = 0;
};

TEST_F(TabbedWindow, WithNoTabsThePlaceholderIsShownAtTheLeftWithoutAPageButton) {
  // The placeholder is given page 1 but must appear while page 0 is open, so its own page does not
  // decide whether it shows.
  auto *placeholder = new test_panel(tabs, "(none)", 1);
  tabs->set_placeholder_panel(placeholder);
  place(300);
  tabs->set_visible(1);
  EXPECT_TRUE(showing(placeholder));
  EXPECT_EQ(placeholder->get_tab_button()->GetPosition(), wxPoint(11, 10));
  // With no tab the strip is not divided, so the button gets the full twenty-digit width, which is
  // less than 300 pixels in a usual font.
  EXPECT_EQ(placeholder->get_tab_button()->GetSize(), wxSize(tw, th + 4));
  EXPECT_FALSE(placeholder->get_tab_button()->get_page_button()->IsShown());
  EXPECT_EQ(placeholder->get_tab_button()->get_selected(), 1);
  EXPECT_TRUE(tabs->get_paging_button()->IsShown());
  EXPECT_TRUE(tabs->get_panel_parent()->IsShown());
  EXPECT_EQ(tabs->open_tab(), placeholder);
  // The content fills the panel area inside its frame.
  EXPECT_EQ(placeholder->content->GetPosition(), wxPoint(2, 1));
  // The frame takes two pixels at each side, one above and one below. With th = 13 the panel area
  // is 320 by 183, which leaves 316 by 181 for the content.
  EXPECT_EQ(placeholder->content->GetSize(), wxSize(300 + th + 7 - 4, 200 - th - 4 - 2));

  // The first tab takes the placeholder's place; setting the same placeholder again
  // keeps it.
  test_panel *a = add("alpha");
  tabs->set_placeholder_panel(placeholder);
  EXPECT_TRUE(showing(a));
  EXPECT_FALSE(placeholder->content->IsShown());
  EXPECT_FALSE(placeholder->get_tab_button()->IsShown());
}

// The list grows as b; a b; a c b; first a c b. A null reference for "before" means the head of
// the list and is not logged as an error.
TEST_F(TabbedWindow, LinkageAroundReferencesInAndOutOfTheList) {
  log_capture log;
  test_panel *b = add("b");
  auto *a = new test_panel(tabs, "a", 0);
  tabs->add_tab_before(a, b);
  auto *c = new test_panel(tabs, "c", 0);
  tabs->add_tab_after(c, a);
  auto *first = new test_panel(tabs, "first", 0);
  tabs->add_tab_before(first, nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"first", "a", "c", "b"}));
  EXPECT_EQ(log.text().find("ref not found"), std::string::npos);

  // Built on the same tabbed window but never added, so looking it up as a reference fails. The
  // new tab is still linked: at the end for "after", at the head for "before". Being a local, the
  // stranger is gone before TearDown deletes its owner.
  test_panel stranger(tabs, "stranger", 0);
  auto *appended = new test_panel(tabs, "appended", 0);
  tabs->add_tab_after(appended, &stranger);
  auto *put_first = new test_panel(tabs, "put first", 0);
  tabs->add_tab_before(put_first, &stranger);
  EXPECT_EQ(names(), (std::vector<std::string>{"put first", "first", "a", "c", "b", "appended"}));
  std::string text = log.text();
  EXPECT_NE(text.find("Error in krel_tabbed_window::add_tab_after_linkage(), ref not found in tab list.\n"),
            std::string::npos);
  EXPECT_NE(text.find("Error in krel_tabbed_window::add_tab_before_linkage(), ref not found in tab list.\n"),
            std::string::npos);
  // A null tab is refused with 0, even with a good reference, and the count stays at the six tabs
  // linked above.
  EXPECT_EQ(tabs->add_tab_after(nullptr, a), 0);
  EXPECT_EQ(tabs->tab_count(), 6);
}

TEST_F(TabbedWindow, FiveTabsOnA300PixelStripAreEachAtMost58Wide) {
  place(300);
  tabs->set_visible(1);
  std::vector<test_panel *> five;
  for (const char *name : {"one", "two", "three", "four", "five"}) five.push_back(add(name));
  // Each of the five slots is 300 / 5 = 60 pixels, two of them the gap, which leaves 58. A small
  // font can make twenty digits narrower still, hence the minimum.
  const int b = std::min(tw, 300 / 5 - 2);
  EXPECT_LE(b, 58);
  for (int i = 0; i < 5; ++i) {
    krel_tabbed_window_tab_button *button = five[i]->get_tab_button();
    EXPECT_EQ(button->GetSize(), wxSize(b, th + 4)) << i;
    // With b = 58 the tabs start at 11, 71, 131, 191 and 251. The last ends at 309, short of the
    // paging button at 313.
    EXPECT_EQ(button->GetPosition(), wxPoint(11 + i * (b + 2), 10)) << i;
    EXPECT_TRUE(button->IsShown());
  }
  EXPECT_EQ(tabs->get_paging_button()->GetPosition(), wxPoint(10 + 300 + 3, 12));
  // On a wide strip a tab is never wider than twenty digits.
  place(2000);
  // The slot would now allow 2000 / 5 - 2 = 398 pixels, so the twenty-digit cap decides the width.
  EXPECT_EQ(five[0]->get_tab_button()->GetSize().GetWidth(), tw);
}

TEST_F(TabbedWindow, PageButtonOfTheCurrentTabMovesItToPageOne) {
  auto *placeholder = new test_panel(tabs, "(none)", 1);
  tabs->set_placeholder_panel(placeholder);
  place(300);
  tabs->set_visible(1);
  test_panel *a = add("a");
  test_panel *b = add("b");
  tabs->select_tab(b);
  EXPECT_TRUE(showing(b));
  EXPECT_FALSE(a->content->IsShown());

  // Moving the current tab away leaves page 0 open and makes the tab remaining there current; the
  // view does not follow b to page 1.
  left_down(b->get_tab_button()->get_page_button());
  EXPECT_EQ(b->get_page(), 1);
  EXPECT_EQ(tabs->get_current_tab(), a);
  EXPECT_TRUE(showing(a));
  EXPECT_FALSE(b->get_tab_button()->IsShown());
  EXPECT_FALSE(b->content->IsShown());
  // The one tab left on page 0 takes the whole slot.
  EXPECT_EQ(a->get_tab_button()->GetPosition(), wxPoint(11, 10));

  // Page 0 is now empty, so the placeholder opens although the list still holds two tabs. What
  // counts is the open page, not the whole list.
  left_down(a->get_tab_button()->get_page_button());
  EXPECT_EQ(a->get_page(), 1);
  EXPECT_TRUE(showing(placeholder));
  EXPECT_EQ(tabs->open_tab(), placeholder);

  // Page 1 lists both, in list order, with b current (the previous tab of that page
  // was none, so its first tab).
  tabs->switch_page();
  EXPECT_EQ(tabs->get_current_page(), 1);
  // The page opens on a, although b was moved there first. For b only the button is checked.
  EXPECT_TRUE(showing(a));
  EXPECT_TRUE(b->get_tab_button()->IsShown());
  EXPECT_FALSE(placeholder->get_tab_button()->IsShown());
}

TEST_F(TabbedWindow, SwitchingPagesTwiceReturnsToTheTabCurrentBefore) {
  place(300);
  tabs->set_visible(1);
  test_panel *a = add("a");
  test_panel *b = add("b");
  test_panel *c = add("c", 1);
  test_panel *d = add("d", 1);
  tabs->select_tab(b);
  tabs->switch_page();
  // Page 1 has had no current tab yet, so it opens on its first one, c.
  EXPECT_EQ(tabs->get_current_tab(), c);
  // The paging button tells the pages apart by its state: pressed on page 1, normal on page 0.
  EXPECT_EQ(tabs->get_paging_button()->get_state(), krel_button_pressed);
  EXPECT_FALSE(a->get_tab_button()->IsShown());
  left_down(d->get_tab_button());
  EXPECT_EQ(tabs->get_current_tab(), d);
  tabs->switch_page();
  // Here b is the second tab of its page, so getting it back shows that the page remembers its tab
  // and does not just open the first.
  EXPECT_EQ(tabs->get_current_tab(), b);
  EXPECT_EQ(tabs->get_paging_button()->get_state(), krel_button_normal);
  EXPECT_TRUE(showing(b));
  tabs->switch_page();
  EXPECT_EQ(tabs->get_current_tab(), d);
  EXPECT_TRUE(showing(d));
  // Clicking the row's paging button switches too.
  left_down(tabs->get_paging_button());
  EXPECT_EQ(tabs->get_current_page(), 0);
  EXPECT_EQ(tabs->get_current_tab(), b);
}

TEST_F(TabbedWindow, AttentionShowsRedTextUntilTheTabIsClicked) {
  place(300);
  tabs->set_visible(1);
  test_panel *a = add("a");
  test_panel *b = add("news");
  tabs->select_tab(a);
  krel_tabbed_window_tab_button *button = b->get_tab_button();
  // The button states serve as looks: disabled for a tab in the background, normal for the
  // selected one, pressed for one that wants attention.
  EXPECT_EQ(button->get_state(), krel_button_disabled);
  button->set_attention(1);
  EXPECT_EQ(button->get_state(), krel_button_pressed);
  EXPECT_EQ(button->get_page_button()->get_state(), krel_button_pressed);
  const krel_bitmap &look = button->current_look();
  int red = 0;
  for (int y = 0; y < look.GetHeight(); ++y)
    for (int x = 0; x < look.GetWidth(); ++x) {
      krel_rgb p = pixel_of(look, x, y);
      // Loose limits, since smoothed letter edges blend the red with the background. A few clearly
      // red pixels are enough to prove red text.
      if (p.r > 200 && p.g < 60 && p.b < 60) ++red;
    }
  EXPECT_GT(red, 3);
  // The selected tab gets no attention look.
  a->get_tab_button()->set_attention(1);
  EXPECT_EQ(a->get_tab_button()->get_state(), krel_button_normal);

  left_down(button);
  EXPECT_EQ(tabs->get_current_tab(), b);
  EXPECT_EQ(button->get_attention(), 0);
  EXPECT_EQ(button->get_state(), krel_button_normal);
  // Other mouse buttons do nothing to a tab.
  wxMouseEvent right(wxEVT_RIGHT_DOWN);
  a->get_tab_button()->ProcessWindowEvent(right);
  EXPECT_EQ(tabs->get_current_tab(), b);
}

// Nothing calls set_visible until the end, so placing, adding, selecting and switching all run on
// a hidden window. The two switches come back to page 0, and b must open once the window is shown,
// so the selection is kept while hidden.
TEST_F(TabbedWindow, HiddenTabbedWindowStaysHiddenWhenTabsAreAddedOrSelected) {
  auto *placeholder = new test_panel(tabs, "(none)", 1);
  tabs->set_placeholder_panel(placeholder);
  place(300);
  test_panel *a = add("a");
  test_panel *b = add("b");
  tabs->select_tab(b);
  tabs->switch_page();
  tabs->switch_page();
  for (test_panel *tab : {placeholder, a, b}) {
    EXPECT_FALSE(tab->content->IsShown()) << tab->get_name();
    EXPECT_FALSE(tab->get_tab_button()->IsShown()) << tab->get_name();
  }
  EXPECT_FALSE(tabs->get_paging_button()->IsShown());
  EXPECT_FALSE(tabs->get_panel_parent()->IsShown());
  tabs->set_visible(1);
  EXPECT_TRUE(showing(b));
}

TEST_F(TabbedWindow, ClearingTheTabsLeavesThePlaceholderShown) {
  auto *placeholder = new test_panel(tabs, "(none)", 1);
  tabs->set_placeholder_panel(placeholder);
  place(300);
  tabs->set_visible(1);
  add("a");
  add("b", 1);
  // One tab stands on each page, so clearing has to empty both. Afterwards the current tab is null
  // while the placeholder is what shows.
  tabs->clear_tabs();
  EXPECT_EQ(tabs->tab_count(), 0);
  EXPECT_EQ(tabs->get_current_tab(), nullptr);
  EXPECT_TRUE(showing(placeholder));
  // The list works as before afterwards.
  test_panel *c = add("c");
  EXPECT_TRUE(showing(c));
}

TEST_F(TabbedWindow, FrameOpensUnderTheOpenTab) {
  place(300);
  tabs->set_visible(1);
  add("a");
  test_panel *b = add("b");
  tabs->select_tab(b);
  krel_tabbed_window_panel_parent *parent = tabs->get_panel_parent();
  krel_bitmap painted(parent->GetSize().GetWidth(), parent->GetSize().GetHeight());
  // Painting into a bitmap of the parent's own size needs no visible frame and no screen.
  parent->paint(painted);
  // Turns the button's position into the parent's coordinates. With twenty digits at 120 pixels, b
  // starts at 133 and the parent at 10, giving 123: the top line is white at 123 and 242 and open
  // from 124 to 241.
  int a_x = b->get_tab_button()->GetPosition().x - parent->GetPosition().x;
  int bw = b->get_tab_button()->GetSize().GetWidth();
  const krel_rgb white{255, 255, 255};
  const krel_rgb black{0, 0, 0};
  EXPECT_EQ(pixel_of(painted, a_x, 0), white);
  for (int x = a_x + 1; x <= a_x + bw - 2; ++x) EXPECT_EQ(pixel_of(painted, x, 0), black) << x;
  EXPECT_EQ(pixel_of(painted, a_x + bw - 1, 0), white);
  // Left and right frame edges are two pixels wide, the bottom one.
  int h = painted.GetHeight();
  int w = painted.GetWidth();
  EXPECT_EQ(pixel_of(painted, 1, h / 2), white);
  EXPECT_EQ(pixel_of(painted, 2, h / 2), black);
  EXPECT_EQ(pixel_of(painted, w - 2, h / 2), white);
  EXPECT_EQ(pixel_of(painted, w / 2, h - 1), white);
  EXPECT_EQ(pixel_of(painted, w / 2, h - 2), black);
}

// This test alone shows the frame, because it reads real screen pixels.
TEST_F(TabbedWindow, ScreenshotOfTheStrip) {
  frame->Show();
  // Five tabs on 440 pixels get at most 440 / 5 - 2 = 86 each, which puts the longest label under
  // pressure.
  place(440, 120);
  tabs->set_visible(1);
  std::vector<test_panel *> all;
  const krel_rgb colours[] = {{30, 60, 30}, {60, 30, 30}, {30, 30, 70}, {60, 60, 20}, {20, 60, 60}};
  const char *labels[] = {"gossip", "auction", "chat", "newbie", "a-very-long-channel-name"};
  for (int i = 0; i < 5; ++i) {
    auto *tab = new test_panel(tabs, labels[i], 0, colours[i]);
    tabs->add_tab_after(tab, nullptr);
    all.push_back(tab);
  }
  tabs->select_tab(all[2]);
  all[0]->get_tab_button()->set_attention(1);
  all[4]->get_tab_button()->set_attention(1);
  colour_window *content = all[2]->content;
  // The picture returned is dropped; the call is there for its condition. A blue of 70 occurs only
  // in the third colour, so it identifies the selected tab's content.
  grab_window_when(
      content, [&] { return content->paints; }, [&](const wxImage &image) { return image.GetBlue(5, 5) == 70; });
  pump_a_while();
  // wxImage can write PNG only once a handler for it is registered; wx takes ownership of the
  // handler.
  wxImage::AddHandler(new wxPNGHandler);
  wxImage shot = grab_screen(wxRect(panel->ClientToScreen(wxPoint(0, 0)), wxSize(480, 150)));
  EXPECT_TRUE(save_png(shot, artefact_path("tab_strip.png")));
  // The open tab's content shows in the panel area.
  wxPoint inside = content->GetPosition() + tabs->get_panel_parent()->GetPosition() + wxPoint(5, 5);
  // The content's position is relative to the panel parent, and the picture starts at the panel's
  // client origin, so both offsets are added to find the pixel.
  EXPECT_EQ(shot.GetBlue(inside.x, inside.y), 70);
}

}  // namespace
