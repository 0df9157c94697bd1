// The channel window on a running toolkit: tabs made as channels first speak, in byte
// order with "(all)" first among the printable names, attention marks, text with no
// channel, long channel names that must find their own tab again, the limit on tabs,
// the placeholder answering for the current display, clearing, the tooltips, the
// dirty flags around a text block, the frame opening under the tab, and a screenshot.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "gui_support/picture_file.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/krel_channel_window.h"
#include "widgets/themes.h"
#include "widgets/window_test_support.h"

namespace {

// Joins the runs of the display's store in the order they are visited. Each piece is appended by
// its own length, so nothing depends on a terminating zero, and the second argument of the
// callback is left unused.
std::string text_of(const krel_channel_display *display) {
  std::string text;
  display->store.for_each_source_run(
      [&](const krel_text_piece &piece, int32_t) { text.append(piece.text, (size_t)piece.length); });
  return text;
}

// Hands a made-up press straight to the window's event handling, which runs before the call
// returns. A test can therefore check the result on its next line, without moving a pointer or
// running the event loop.
void left_down(wxWindow *window) {
  wxMouseEvent event(wxEVT_LEFT_DOWN);
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

// Builds a fresh channel window in a real frame for each test. The frame stays unshown unless a
// test calls Show, so IsShown tells about a widget's own flag and not about what is on the screen.
class ChannelWindow : public testing::Test {
 protected:
  void SetUp() override {
    // The theme is set before the window is made, so every test starts from the same one whatever
    // ran earlier.
    set_button_theme_color(theme_grey);
    frame = new wxFrame(nullptr, wxID_ANY, "channel window", wxPoint(0, 0), wxSize(640, 320));
    panel = new wxPanel(frame);
    window = new krel_channel_window(panel);
    window->set_geometry(5, 5, 600, 260);
    window->set_visible(1);
  }
  void TearDown() override {
    // The fixture owns the channel window and deletes it while the panel it was built on still
    // exists. The panel belongs to the frame and goes with it.
    delete window;
    frame->Destroy();
    // Destroy only queues a frame for deletion. Running the loop here lets that happen before the
    // next test makes its own frame.
    pump_a_while();
  }

  // As the main frame sends a channel message: a newline, then the message.
  void say(const char *channel, const std::string &message) {
    // The newline comes first, so it ends the line before the message and leaves the message's own
    // line open. That is why the expected texts below have no newline at their end. The length
    // passed on counts the newline but not the terminating zero.
    std::string text = "\n" + message;
    window->display_tilde_text(channel, text.c_str(), (int)text.size());
  }

  // Reads the names in the order of the tabs, which need not be the order in which the channels
  // were made.
  std::vector<std::string> tab_names() const {
    std::vector<std::string> names;
    for (int i = 0; i < window->tab_count(); ++i) names.push_back(window->tab_at(i)->get_name());
    return names;
  }

  // Uses the result of find_channel unchecked, so the name must already have a tab. Asking for a
  // channel that was never made or was refused would follow a null pointer.
  int attention(const char *name) const { return window->find_channel(name)->get_tab_button()->get_attention(); }

  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
  // Made in SetUp and deleted in TearDown, so a test must not delete it.
  krel_channel_window *window = nullptr;
};

TEST_F(ChannelWindow, StartsWithThePlaceholderAndItsExplanation) {
  krel_channel_window_panel *placeholder = window->get_placeholder_channel();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_STREQ(placeholder->get_name(), "(no channel)");
  EXPECT_EQ(window->get_placeholder(), placeholder);
  EXPECT_TRUE(placeholder->get_display()->IsShown());
  EXPECT_TRUE(placeholder->get_tab_button()->IsShown());
  EXPECT_EQ(text_of(placeholder->get_display()),
            " \n(Tabbed channel window - messages from other players will appear here.)\n");
  EXPECT_EQ(tooltip_of(placeholder->get_tab_button()),
            "There are no channels to display yet. When there are,\nuse the buttons here to switch between channels.");
  EXPECT_EQ(tooltip_of(placeholder->get_display()),
            "There are no channels to display yet. When\nthere are, they will be displayed here.");
  // With only the placeholder there is no current channel, yet there is a current display. Callers
  // can use current_display in this state but have to expect null from current_channel.
  EXPECT_EQ(window->current_channel(), nullptr);
  EXPECT_EQ(window->current_display(), placeholder->get_display());
}

TEST_F(ChannelWindow, TabsStandInByteOrderOfTheNames) {
  say("gossip", "hi");
  say("auction", "selling a sword");
  say("chat", "hello");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"(all)", "auction", "chat", "gossip"}));
  say("alpha", "a");
  // A capital tells byte order from alphabetical order: '(' is 0x28, 'Z' is 0x5a and 'a' is 0x61,
  // so "Zeta" lands between "(all)" and "alpha".
  say("Zeta", "z");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"(all)", "Zeta", "alpha", "auction", "chat", "gossip"}));
  // The channel list keeps the same order.
  for (int i = 0; i < window->channel_count(); ++i) EXPECT_EQ(window->channel_at(i), window->tab_at(i));
  // Every message went to "(all)" too, in order.
  EXPECT_EQ(text_of(window->get_all_channel()->get_display()),
            " \nTabbed display for all channels combined.\nhi\nselling a sword\nhello\na\nz");
  EXPECT_EQ(text_of(window->find_channel("auction")->get_display()),
            " \nTabbed display for channel 'auction'.\nselling a sword");
  // The placeholder still exists once there are channels; only its tab is hidden.
  EXPECT_FALSE(window->get_placeholder()->get_tab_button()->IsShown());
}

TEST_F(ChannelWindow, FirstMessageMakesAllBeforeItsOwnChannel) {
  // A space is 0x20 and sorts before '(' at 0x28. This makes the first tab in the row differ from
  // the first one made, so the checks below can tell which of the two becomes current.
  say(" space", "first");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{" space", "(all)"}));
  // "(all)" was made first, so it became the current tab.
  EXPECT_EQ(window->current_channel(), window->get_all_channel());
  EXPECT_EQ(attention(" space"), 1);
  EXPECT_EQ(attention("(all)"), 0);
}

TEST_F(ChannelWindow, AttentionGoesToTabsThatAreNotCurrent) {
  say("gossip", "one");
  EXPECT_EQ(attention("gossip"), 1);
  // The press both makes the tab current and takes its mark away.
  left_down(window->find_channel("gossip")->get_tab_button());
  EXPECT_EQ(window->current_channel(), window->find_channel("gossip"));
  EXPECT_EQ(attention("gossip"), 0);
  say("gossip", "two");
  EXPECT_EQ(attention("gossip"), 0);
  // Each message also goes to "(all)", so that tab gets the mark now that it is no longer the
  // current one.
  EXPECT_EQ(attention("(all)"), 1);
  EXPECT_EQ(window->get_all_channel()->get_tab_button()->get_state(), krel_button_pressed);

  left_down(window->get_all_channel()->get_tab_button());
  EXPECT_EQ(attention("(all)"), 0);
  say("gossip", "three");
  EXPECT_EQ(attention("(all)"), 0);
  EXPECT_EQ(attention("gossip"), 1);
}

TEST_F(ChannelWindow, MessageWithoutAChannelShowsOnlyInAll) {
  // The lengths count the leading newline: 1 + 6 for "nobody" and 1 + 4 for "null". An empty name
  // and a null one are treated alike.
  window->display_tilde_text("", "\nnobody", 7);
  window->display_tilde_text(nullptr, "\nnull", 5);
  EXPECT_EQ(tab_names(), std::vector<std::string>{"(all)"});
  EXPECT_EQ(text_of(window->get_all_channel()->get_display()),
            " \nTabbed display for all channels combined.\nnobody\nnull");
  EXPECT_EQ(window->find_channel(nullptr), nullptr);
  // Adding refuses an empty name and returns null, so callers must check the result before they
  // use it.
  EXPECT_EQ(window->find_or_add_channel("", 0), nullptr);
}

TEST_F(ChannelWindow, LongChannelNameKeepsToOneTab) {
  // Recording starts before the first message, because the report is expected while the tab is
  // being made.
  report_recorder reports;
  const std::string name(45, 'q');
  say(name.c_str(), "one");
  say(name.c_str(), "two");
  say(name.c_str(), "three");
  // The two are "(all)" and the cut name. If the lookup compared all 45 characters with the 39
  // that are stored, each message would miss the tab and make another.
  ASSERT_EQ(window->channel_count(), 2);
  krel_channel_window_panel *channel = window->find_channel(name.c_str());
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(std::string(channel->get_name()), name.substr(0, 39));
  EXPECT_EQ(text_of(channel->get_display()),
            " \nTabbed display for channel '" + name.substr(0, 39) + "'.\none\ntwo\nthree");
  // The name was cut once, when the tab was made.
  EXPECT_EQ(reports.count_containing("overflow"), 1u);
  // Names that agree in their first 39 characters share the tab.
  say((name.substr(0, 39) + "different").c_str(), "four");
  EXPECT_EQ(window->channel_count(), 2);
  // The tooltip names the tab as it is stored.
  EXPECT_EQ(tooltip_of(channel->get_tab_button()), "Tabbed display for channel '" + name.substr(0, 39) + "'.");
}

TEST_F(ChannelWindow, TooltipsOfTheTabsAndTheirDisplays) {
  say("gossip", "x");
  krel_channel_window_panel *gossip = window->find_channel("gossip");
  EXPECT_EQ(tooltip_of(gossip->get_tab_button()), "Tabbed display for channel 'gossip'.");
  EXPECT_EQ(tooltip_of(gossip->get_display()), "Tabbed display for channel 'gossip'.");
  // The tooltip of "(all)" is worded differently from the line that opens its text, so the two
  // strings cannot be exchanged in these checks.
  EXPECT_EQ(tooltip_of(window->get_all_channel()->get_tab_button()), "Display of all channels combined.");
  EXPECT_EQ(tooltip_of(window->get_all_channel()->get_display()), "Display of all channels combined.");
}

TEST_F(ChannelWindow, ChannelsBeyondTheLimitShowInAllOnly) {
  log_capture log;
  // The names run from c000 to max_channels + 4. The fixed name c104 below is both sent and
  // refused only while the limit is between 100 and 104; with another limit the name has to change
  // too.
  for (int i = 0; i < krel_channel_window::max_channels + 5; ++i) {
    char name[16];
    snprintf(name, sizeof name, "c%03d", i);
    say(name, name);
  }
  // The one extra is "(all)", which does not count towards the limit.
  EXPECT_EQ(window->channel_count(), krel_channel_window::max_channels + 1);
  EXPECT_EQ(window->find_channel("c104"), nullptr);
  std::string all = text_of(window->get_all_channel()->get_display());
  EXPECT_NE(all.find("\nc104"), std::string::npos);
  EXPECT_NE(log.text().find("no room for channel 'c104'"), std::string::npos);
  // After clearing there is room again.
  window->clear_tabs();
  say("c104", "back");
  EXPECT_NE(window->find_channel("c104"), nullptr);
}

TEST_F(ChannelWindow, ChannelRefusedForRoomIsQuotedInTheLog) {
  // Fills the window exactly to its limit, so the next new name is the first to be refused.
  for (int i = 0; i < krel_channel_window::max_channels; ++i) {
    char name[16];
    snprintf(name, sizeof name, "c%03d", i);
    say(name, name);
  }
  // Capturing starts after the filling, so the log holds only what the next message causes.
  log_capture log;
  // A title change and a screen clear, as a server could name a channel.
  say("\x1b]0;owned\x07\x1b[2J", "hello");
  const std::string text = log.text();
  // Each control byte becomes one dot and the printable characters stay. The escape in front gives
  // ".]0;owned", then the bell and the second escape give "..", followed by "[2J".
  EXPECT_NE(text.find("no room for channel '.]0;owned..[2J'"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST_F(ChannelWindow, PlaceholderAnswersForTheCurrentDisplayUntilAChannelIsCurrent) {
  // An argument of 0 stops the display following new text and 1 makes it follow again. With no
  // channel yet, both act on the placeholder's display.
  window->scroll_current(0);
  EXPECT_EQ(window->current_is_following(), 0);
  EXPECT_EQ(window->get_placeholder_channel()->get_display()->is_following(), 0);
  window->scroll_current(1);
  EXPECT_EQ(window->current_is_following(), 1);
  window->clear_current_selection();

  say("gossip", "x");
  krel_channel_display *all = window->get_all_channel()->get_display();
  EXPECT_EQ(window->current_display(), all);
  window->scroll_current(0);
  EXPECT_EQ(all->is_following(), 0);
  // The placeholder was left following above. That it still does shows that scroll_current(0)
  // reached the display of "(all)" alone.
  EXPECT_EQ(window->get_placeholder_channel()->get_display()->is_following(), 1);
  window->scroll_current(1);
  EXPECT_EQ(all->is_following(), 1);
}

TEST_F(ChannelWindow, ClearingBringsThePlaceholderBackAndTheNextMessageMakesTabsAfresh) {
  say("gossip", "x");
  say("chat", "y");
  window->clear_tabs();
  EXPECT_EQ(window->tab_count(), 0);
  EXPECT_EQ(window->channel_count(), 0);
  EXPECT_EQ(window->get_all_channel(), nullptr);
  // Asked for again after the clearing, as is "(all)" further down, and not kept from before it.
  krel_channel_window_panel *placeholder = window->get_placeholder_channel();
  EXPECT_TRUE(placeholder->get_display()->IsShown());
  EXPECT_TRUE(placeholder->get_tab_button()->IsShown());
  EXPECT_EQ(window->current_display(), placeholder->get_display());
  say("newbie", "z");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"(all)", "newbie"}));
  // The new "(all)" starts with its opening line and holds only "z"; "x" and "y" went with the old
  // tab.
  EXPECT_EQ(text_of(window->get_all_channel()->get_display()), " \nTabbed display for all channels combined.\nz");
}

// Only the displays that got text since their last repaint are repainted, once however
// much came.
TEST_F(ChannelWindow, DirtyFlagsMarkTheDisplaysThatGotText) {
  say("gossip", "x");
  say("chat", "y");
  // The messages above left flags set. This call clears them, so what follows starts from clean
  // displays.
  window->refresh_dirty();
  for (int i = 0; i < window->channel_count(); ++i) EXPECT_EQ(window->channel_at(i)->get_display()->new_text(), 0);
  krel_channel_display *chat = window->find_channel("chat")->get_display();
  krel_channel_display *gossip = window->find_channel("gossip")->get_display();
  krel_channel_display *all = window->get_all_channel()->get_display();
  // Only the growth of the counters is compared, since making and filling the displays may have
  // repainted them already.
  const int64_t chat_before = chat->refreshes, gossip_before = gossip->refreshes, all_before = all->refreshes;
  for (int i = 0; i < 5; ++i) say("chat", "again");
  EXPECT_EQ(chat->new_text(), 1);
  EXPECT_EQ(all->new_text(), 1);
  EXPECT_EQ(gossip->new_text(), 0);
  window->refresh_dirty();
  // The second call finds no flag set and must repaint nothing, so the counts rise by one and not
  // by two.
  window->refresh_dirty();
  EXPECT_EQ(chat->refreshes, chat_before + 1);
  EXPECT_EQ(all->refreshes, all_before + 1);
  EXPECT_EQ(gossip->refreshes, gossip_before);
  EXPECT_EQ(chat->new_text(), 0);
}

// The first message of a channel reaches a display made and sized in the same pass:
// it is laid out at the display's own width, in work that grows with its characters,
// however many colour codes cut it into runs.
TEST_F(ChannelWindow, FirstMessageOfANewChannelLaysOutAtTheDisplaysWidth) {
  constexpr int characters = 6000;
  std::string message;
  // Every visible character has a colour code of its own, so 6000 characters arrive as 18000 bytes
  // and the colour changes at each one.
  for (int i = 0; i < characters; ++i) message += i % 2 ? "~Rx" : "~Gy";
  say("gossip", message);
  for (krel_channel_window_panel *channel : {window->find_channel("gossip"), window->get_all_channel()}) {
    SCOPED_TRACE(channel->get_name());
    const krel_text_store &store = channel->get_display()->store;
    EXPECT_EQ(store.wrap_width, channel->get_display()->wrap_width());
    const int32_t glyph = store.glyph_width[static_cast<unsigned char>('x')];
    // Makes sure that the width is a real one. With a width of zero or a few glyphs the bound on
    // the lines below would mean little, or would divide by zero.
    ASSERT_GT(store.wrap_width, 40 * glyph);
    // The message is the last source line: its display lines follow the last one that
    // a newline ended.
    int32_t first = store.last_line;
    while (first > 0 && !store.line(first - 1)->ends_with_newline) --first;
    // Allows one glyph less than the width holds on each line. At 60 glyphs to a line, the 6000
    // characters may take 6000 / 59 + 1 = 102 display lines.
    EXPECT_LE(store.last_line - first + 1, characters / (store.wrap_width / glyph - 1) + 1);
    // The limit is 6100 units of work. Laying the message out again from its start for each of
    // 6000 runs would cost about 18 million.
    EXPECT_LE(store.layout_work, static_cast<int64_t>(characters) + 100);
  }
}

TEST_F(ChannelWindow, FrameOfTheDisplayOpensUnderItsTab) {
  say("gossip", "x");
  krel_channel_window_panel *all = window->get_all_channel();
  krel_channel_display *display = all->get_display();
  // The display paints into a bitmap of its own size, so the pixels can be read without the frame
  // being shown.
  krel_bitmap painted(display->GetSize().GetWidth(), display->GetSize().GetHeight());
  display->paint(painted);
  const text_display_style &style = display->get_style();
  int b = style.inner_width + style.outer_width;
  // Without at least one row of frame the loop below would check nothing and still pass.
  ASSERT_GE(b, 1);
  int tx = all->get_tab_button()->GetPosition().x;
  int tw = all->get_tab_button()->GetSize().GetWidth();
  // Left edge of the display, measured where the tab's position is measured. Subtracting it from
  // tx gives a column of the bitmap: with a tab at 12, 50 wide, and a display at 5, columns 7 to
  // 56 are checked.
  int dx = window->get_panel_parent()->GetPosition().x + display->GetPosition().x;
  krel_bitmap_pixels access(painted);
  for (int x = tx - dx; x <= tx - dx + tw - 1; ++x)
    for (int y = 0; y < b; ++y) {
      // Columns of the tab that lie beyond the display have no pixel to read.
      if (x < 0 || x >= painted.GetWidth()) continue;
      const uint8_t *p = access.surface().pixel(x, y);
      // The sum of the three channels is zero only when each is zero, so the frame's rows under
      // the tab have to be black.
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
    }
}

TEST_F(ChannelWindow, Screenshot) {
  frame->Show();
  say("gossip", "~GKara~W: anyone up for the caves?");
  say("auction", "~YSelling~W: a ~Rred~W potion, 40 gold");
  say("chat", "~CBrom~W: hello all");
  say("Zeta", "~Pcapital Z sorts before lower case");
  say(std::string(45, 'L').c_str(), "a channel with a very long name");
  // Brings one channel to the front, so the picture shows a current tab beside others that carry
  // the attention mark.
  left_down(window->find_channel("chat")->get_tab_button());
  krel_channel_display *chat = window->find_channel("chat")->get_display();
  frame->Raise();
  // Showing and raising a frame take effect only as the loop runs. Grabbing the screen earlier
  // could catch whatever was there before.
  pump_until([&] { return chat->IsShownOnScreen(); });
  pump_a_while();
  // Saving as PNG needs this handler. wxImage takes ownership of it, so it is not deleted here.
  wxImage::AddHandler(new wxPNGHandler);
  // The grab needs screen coordinates. Its 620 by 280 pixels hold the window, which ends at 605 by
  // 265, with a small margin.
  wxImage shot = grab_screen(wxRect(panel->ClientToScreen(wxPoint(0, 0)), wxSize(620, 280)));
  EXPECT_TRUE(save_png(shot, artefact_path("channel_window.png")));
  EXPECT_TRUE(chat->IsShown());
}

}  // namespace
