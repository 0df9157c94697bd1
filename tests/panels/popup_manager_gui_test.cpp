// The pop-up manager with its buttons and windows, against a recording frame side:
// what a window is made from the server's message (size, place, options, bounds), the
// lines sent on opening and closing and their order, keeping a window on the display,
// the row of buttons, the walk of Control with a digit, and the reset that keeps every
// window's place before deleting it.

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "client/wendle_rpc_messages.pb.h"
#include "panels/popup_button.h"
#include "panels/popup_host.h"
#include "panels/popup_manager.h"
#include "panels/popup_window.h"
#include "runtime/report.h"
#include "support/log_capture.h"
#include "widgets/display_utils.h"
#include "widgets/wendle_ansi_window.h"
#include "widgets/window_test_support.h"

// Sizes shown as a player reads them when a check fails.
static void PrintTo(const wxSize &s, std::ostream *out) {
  *out << s.x << "x" << s.y;
}

namespace {

// The frame's side as the manager sees it, recording every call.
class recording_host : public krel_popup_host {
 public:
  // A name with no stored record gives a default record, as for a window never seen before. A test
  // that wants a remembered place puts it in stored before it creates the window.
  void read_geometry(const char *name, krel_popup_geometry *geometry) override {
    reads.push_back(name);
    auto found = stored.find(name);
    *geometry = found == stored.end() ? krel_popup_geometry() : found->second;
  }
  // A later record replaces the earlier one under the same name, so the tests see the last one
  // written.
  void store_geometry(const char *name, const krel_popup_geometry &geometry) override { stored[name] = geometry; }
  void add_menu_item(const char *name) override { menu.push_back(name); }
  // The count is kept beside the emptied list because an empty menu alone would not show that a
  // reset had been asked for.
  void reset_menu() override {
    menu.clear();
    menu_resets++;
  }
  // Name and state are joined into one string, "who on" or "who off", so that a test can compare
  // the ticks and their order in one go.
  void tick_menu_item(const char *name, int checked) override {
    ticks.push_back(std::string(name) + (checked ? " on" : " off"));
  }
  // An empty line is recorded like any other, which lets a test tell an empty command from one
  // that was never sent.
  void run_command(const char *line) override { commands.push_back(line); }
  void transfer_focus(wxWindow *) override { focus_transfers++; }

  // Reading this with square brackets adds a default record for a missing name, so a test that
  // cares whether a record exists asks count() first.
  std::map<std::string, krel_popup_geometry> stored;
  std::vector<std::string> reads;
  std::vector<std::string> menu;
  std::vector<std::string> commands;
  std::vector<std::string> ticks;
  int menu_resets = 0;
  int focus_transfers = 0;
};

// The defaults describe a plain window of 20 by 5 cells with no command and no options, so a test
// spells out just the fields it is about.
wendle_rpc::popup_window message(const std::string &name, const std::string &title, int32_t columns = 20,
                                 int32_t rows = 5, const std::string &command = "", const std::string &options = "") {
  wendle_rpc::popup_window m;
  m.set_name(name);
  m.set_display_name(title);
  m.set_columns(columns);
  m.set_rows(rows);
  m.set_command(command);
  m.set_options(options);
  return m;
}

// The desktop the windows are placed on: one monitor of 1280 by 1024 unless a test
// sets another.
std::vector<krel_display_area> desktop;

// The manager's code takes the desktop from a plain function, which can hold no state of its own;
// it therefore reads the shared list above, and a test changes its monitors by assigning to that
// list.
std::vector<krel_display_area> test_desktop() {
  return desktop;
}

// The first rectangle is the whole monitor and the second its usable area. Here they are equal, as
// on a desktop without panels; a test with panels writes the pair out itself.
krel_display_area monitor(int x, int y, int width, int height) {
  return {wxRect(x, y, width, height), wxRect(x, y, width, height)};
}

// Each test gets its own frame, manager and recording host. The debug level and the source of the
// desktop areas are global, so they are saved on the way in and put back on the way out.
class popup_manager_test : public testing::Test {
 protected:
  void SetUp() override {
    saved_level = krel_debug_level;
    // The list outlives a test, so it is set again here; otherwise the monitors of one test would
    // still be there in the next.
    desktop = {monitor(0, 0, 1280, 1024)};
    previous_source = krel_set_desktop_areas_source(test_desktop);
    parent = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(900, 700));
    parent->Show();
    manager = new krel_popup_manager(parent, &host);
    manager->set_geometry(10, 600, 800, 46);
  }
  void TearDown() override {
    // The manager goes first, while the frame it was given still exists. Destroy() on a top-level
    // window leaves the deletion to the event loop, so events are pumped before the globals are
    // restored.
    delete manager;
    parent->Destroy();
    pump_a_while();
    krel_set_desktop_areas_source(previous_source);
    krel_debug_level = saved_level;
  }

  // Null means either that no button has this name or that the button has lost its window.
  krel_popup_window *window_of(const char *name) {
    krel_popup_button *button = manager->find_button(name);
    return button ? button->get_window() : nullptr;
  }
  // The window must exist, as nothing here checks for null.
  void cell_size(const char *name, int *cw, int *ch) { window_of(name)->get_display()->get_cell_size(cw, ch); }

  recording_host host;
  wxFrame *parent = nullptr;
  krel_popup_manager *manager = nullptr;
  krel_desktop_areas_source previous_source = nullptr;
  int saved_level = 0;
};

TEST_F(popup_manager_test, a_new_window_is_sized_from_its_cells_placed_and_hidden) {
  // Neither 0 columns nor -5 rows can be used, so the defaults of 80 and 24 take their place.
  manager->create_window(message("who", "Who is on", 0, -5, "who"));
  krel_popup_window *window = window_of("who");
  ASSERT_NE(window, nullptr);
  int cw = 0, ch = 0;
  cell_size("who", &cw, &ch);
  ASSERT_GT(cw, 0);
  // Half a cell is added below the last row. With cells of 8 by 16 pixels this would be 640 by 24
  // * 16 + 8 = 392.
  EXPECT_EQ(window->GetClientSize(), wxSize(80 * cw, 24 * ch + ch / 2));
  // Home is (48, 48), the place of a window that has no stored one.
  EXPECT_EQ(window->GetPosition(), wxPoint(48, 48));
  EXPECT_FALSE(window->IsShown());
  EXPECT_EQ(window->GetTitle(), "Who is on");
  EXPECT_EQ(window->GetName(), "popup window Who is on");
  EXPECT_EQ(window->get_display()->GetName(), "popup window Who is on display");
  EXPECT_STREQ(window->get_command(), "who");
  // The display never locks its scroll-back, has no frame and is anchored at the top.
  EXPECT_EQ(window->get_display()->noscroll, 1);
  EXPECT_EQ(window->get_display()->framed, 0);
  EXPECT_EQ(window->get_display()->top_anchored(), 1);
  // The record is stored back with the cells the server asked for.
  ASSERT_EQ(host.stored.count("who"), 1u);
  // The record holds the cells after the defaults were put in, not the 0 and -5 of the message.
  EXPECT_EQ(host.stored["who"].columns, 80);
  EXPECT_EQ(host.stored["who"].rows, 24);
  EXPECT_EQ(host.menu, std::vector<std::string>{"who"});
  EXPECT_TRUE(manager->find_button("who")->IsShown());
}

TEST_F(popup_manager_test, a_stored_place_and_size_win_over_the_cells) {
  krel_popup_geometry kept;
  kept.x = 300;
  kept.y = 200;
  kept.width = 420;
  kept.height = 260;
  host.stored["who"] = kept;
  // The 40 by 10 cells asked for here must have no effect, since the stored record has a size.
  manager->create_window(message("who", "Who", 40, 10));
  EXPECT_EQ(window_of("who")->GetPosition(), wxPoint(300, 200));
  EXPECT_EQ(window_of("who")->GetSize(), wxSize(420, 260));
  // A size from a damaged settings file is held to the limit.
  kept.width = 2000000000;
  kept.height = -7;
  host.stored["big"] = kept;
  manager->create_window(message("big", "Big"));
  const wxSize size = window_of("big")->GetSize();
  // Bounds are checked here and not exact sizes; the exact fit to a monitor has its own test
  // further down.
  EXPECT_LE(size.GetWidth(), krel_popup_max_pixels);
  EXPECT_GE(size.GetHeight(), 1);
}

TEST_F(popup_manager_test, bad_and_repeated_messages_make_no_window) {
  log_capture log;
  // Raised so that the error lines are written; TearDown puts the old level back.
  krel_debug_level = 3;
  manager->create_window(message("who", "Who"));
  // A null text means that the log is not checked for that case: the repeated name is judged by
  // the counts and the command after the loop.
  const struct {
    wendle_rpc::popup_window m;
    const char *logged;
  } cases[] = {
      {message("", "No name"), "Error in krel_popup_manager::create_window(), no name.\n"},
      {message("notitle", ""), "Error in krel_popup_manager::create_window(), no title.\n"},
      {message("who", "Again", 30, 30, "other"), nullptr},
  };
  for (const auto &c : cases) {
    manager->create_window(c.m);
    if (c.logged) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
  }
  EXPECT_EQ(manager->window_count(), 1);
  EXPECT_EQ(host.menu.size(), 1u);
  EXPECT_EQ(window_of("notitle"), nullptr);
  // The second "who" carried the command "other". The command is still empty, so a repeated
  // message leaves the existing window as it was.
  EXPECT_STREQ(window_of("who")->get_command(), "");
}

TEST_F(popup_manager_test, options_are_whole_words_in_any_case) {
  // Spaces and a tab around the words test the splitting, and the mixed case the comparison.
  manager->create_window(message("a", "A", 20, 5, "", "  NoScroll\tnowrap "));
  // Each word here starts with a real option and goes on, so a comparison of the beginning alone
  // would wrongly accept it.
  manager->create_window(message("b", "B", 20, 5, "", "noscrollx nowrap2 menuonlyy"));
  manager->create_window(message("m", "M", 20, 5, "", "MENUONLY"));
  EXPECT_EQ(window_of("a")->get_display()->get_scrollbar_enabled(), 0);
  EXPECT_EQ(window_of("a")->get_display()->store.word_wrap, 0);
  EXPECT_NE(window_of("b")->get_display()->get_scrollbar_enabled(), 0);
  EXPECT_NE(window_of("b")->get_display()->store.word_wrap, 0);
  // The menu-only window has its menu entry and a hidden button outside the row.
  EXPECT_EQ(manager->first_menu_only(), manager->find_button("m"));
  EXPECT_FALSE(manager->find_button("m")->IsShown());
  // "m" was made last, yet the row starts with "b": menu-only buttons are kept in a list of their
  // own. The menu below holds all three, in the order they were made.
  EXPECT_EQ(manager->first_button(), manager->find_button("b"));
  EXPECT_EQ(host.menu, (std::vector<std::string>{"a", "b", "m"}));
}

TEST_F(popup_manager_test, opening_sends_the_open_line_then_the_command_and_closing_the_close_line) {
  manager->create_window(message("who", "Who", 20, 5, "who -all"));
  manager->create_window(message("empty", "Empty"));
  krel_popup_button *who = manager->find_button("who");

  // One call does the whole opening: the window is shown, the button pressed, the two lines sent
  // and the menu item ticked.
  who->toggle_state();
  EXPECT_TRUE(window_of("who")->IsShown());
  EXPECT_EQ(who->get_state(), krel_button_pressed);
  EXPECT_EQ(host.commands, (std::vector<std::string>{"wendlewindow open who", "who -all"}));
  EXPECT_EQ(host.ticks, std::vector<std::string>{"who on"});

  who->toggle_state();
  EXPECT_FALSE(window_of("who")->IsShown());
  EXPECT_EQ(who->get_state(), krel_button_normal);
  EXPECT_EQ(host.commands.back(), "wendlewindow close who");
  EXPECT_EQ(host.ticks.back(), "who off");

  // An empty command is still sent, as an empty line.
  host.commands.clear();
  manager->find_button("empty")->toggle_state();
  EXPECT_EQ(host.commands, (std::vector<std::string>{"wendlewindow open empty", ""}));

  // The close box only hides the window, through the same close.
  host.commands.clear();
  // The event is built by hand and handled within the call below, so no pumping is needed. It
  // allows a veto, as a click on the close box does, which leaves the handler free to keep the
  // window.
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, window_of("empty")->GetId());
  close.SetCanVeto(true);
  close.SetEventObject(window_of("empty"));
  window_of("empty")->ProcessWindowEvent(close);
  // The window must still exist before it is asked whether it is shown, so this check stops the
  // test when it fails.
  ASSERT_NE(window_of("empty"), nullptr);
  EXPECT_FALSE(window_of("empty")->IsShown());
  EXPECT_EQ(host.commands, std::vector<std::string>{"wendlewindow close empty"});
  EXPECT_EQ(manager->find_button("empty")->get_state(), krel_button_normal);
  EXPECT_GE(host.focus_transfers, 3);
}

TEST_F(popup_manager_test, a_click_on_the_button_toggles_its_window) {
  manager->create_window(message("who", "Who"));
  krel_popup_button *who = manager->find_button("who");
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetEventObject(who);
  who->ProcessWindowEvent(down);
  // Events are pumped until the window shows, so the test holds whether the button toggles at once
  // or in a later event. The result of the wait is not used; the next line is the actual check.
  pump_until([&] { return window_of("who")->IsShown(); });
  EXPECT_TRUE(window_of("who")->IsShown());
  EXPECT_EQ(host.commands.front(), "wendlewindow open who");
}

TEST_F(popup_manager_test, opening_brings_a_window_back_onto_the_display) {
  manager->create_window(message("who", "Who"));
  krel_popup_window *window = window_of("who");
  // The outer width is needed for the horizontal limit, which lies at half the window.
  const int w = window->GetSize().GetWidth();
  // These are pairs on either side of a limit. With a width of 200, x = -100 sends the window home
  // and -99 leaves it. Downwards, a top at 1004 is too low and 1003 is still accepted. Just the
  // coordinate that is out of bounds becomes 48; the other one is kept.
  const struct {
    wxPoint at;
    wxPoint want;
  } cases[] = {
      {wxPoint(-(w / 2), 100), wxPoint(48, 100)},
      {wxPoint(-(w / 2) + 1, 100), wxPoint(-(w / 2) + 1, 100)},
      {wxPoint(200, 1024 - 20), wxPoint(200, 48)},
      {wxPoint(200, 1024 - 21), wxPoint(200, 1024 - 21)},
  };
  for (const auto &c : cases) {
    window->Move(c.at);
    manager->find_button("who")->toggle_state();
    EXPECT_EQ(window->GetPosition(), c.want) << c.at.x << ", " << c.at.y;
    // Closed again, so that the next case also goes through an opening, which is where the place
    // is corrected.
    manager->find_button("who")->toggle_state();
  }
}

TEST_F(popup_manager_test, opening_keeps_a_window_on_any_monitor_and_brings_one_on_none_home) {
  // Two monitors side by side, and a third left of the first one.
  desktop = {monitor(0, 0, 1280, 1024), monitor(1280, 0, 1920, 1080), monitor(-1024, 0, 1024, 768)};
  manager->create_window(message("who", "Who"));
  krel_popup_window *window = window_of("who");
  // The first three places lie on the second or the third monitor and stay. (-900, 800) is below
  // the third monitor, which is 768 high: x becomes 48, and y = 800 then fits the first monitor
  // and is kept. (5000, 5000) fits nowhere, so both coordinates change.
  const struct {
    wxPoint at;
    wxPoint want;
  } cases[] = {
      {{2500, 100}, {2500, 100}}, {{2900, 1000}, {2900, 1000}}, {{-900, 700}, {-900, 700}},
      {{5000, 100}, {48, 100}},   {{-900, 800}, {48, 800}},     {{5000, 5000}, {48, 48}},
  };
  for (const auto &c : cases) {
    window->Move(c.at);
    manager->find_button("who")->toggle_state();
    const wxPoint at = window->GetPosition();
    EXPECT_EQ(at, c.want) << c.at.x << ", " << c.at.y << " went to " << at.x << ", " << at.y;
    manager->find_button("who")->toggle_state();
  }
}

TEST_F(popup_manager_test, a_stored_size_fits_the_usable_area_and_shows_a_few_cells) {
  // Desktop panels take the top 24 pixels of the first monitor.
  desktop = {{wxRect(0, 0, 1280, 1024), wxRect(0, 24, 1280, 1000)}, monitor(1280, 0, 1024, 768)};
  manager->create_window(message("cells", "Cells"));
  // The least size is taken from a real window because it depends on the font and the borders.
  const wxSize least = window_of("cells")->least_size();
  int cw = 0, ch = 0;
  cell_size("cells", &cw, &ch);
  // A few cells of the display's font, and the frame's borders on top.
  EXPECT_GE(least.x, krel_popup_least_columns * cw);
  EXPECT_GE(least.y, krel_popup_least_rows * ch);
  // A width of -5 counts as a stored size and is raised to the least one, unlike the width 0
  // tested below. The upper limit is the usable area, 1000 high and not 1024. The stored place
  // picks the monitor: x = 1500 lies on the second one, so the limit there is 1024 by 768.
  const struct {
    const char *name;
    wxSize stored;
    wxPoint place;
    wxSize want;
  } cases[] = {
      {"negative", {-5, 0}, {100, 100}, least},
      {"one pixel", {1, 1}, {100, 100}, least},
      {"damaged", {99999999, 99999999}, {100, 100}, {1280, 1000}},
      {"just fits", {1280, 1000}, {100, 100}, {1280, 1000}},
      {"one over", {1281, 1001}, {100, 100}, {1280, 1000}},
      {"right monitor", {99999999, 99999999}, {1500, 100}, {1024, 768}},
  };
  for (const auto &c : cases) {
    krel_popup_geometry kept;
    kept.x = c.place.x;
    kept.y = c.place.y;
    kept.width = c.stored.x;
    kept.height = c.stored.y;
    host.stored[c.name] = kept;
    manager->create_window(message(c.name, c.name));
    const wxSize size = window_of(c.name)->GetSize();
    EXPECT_EQ(size, c.want) << c.name << ": " << size.x << "x" << size.y << ", not " << c.want.x << "x" << c.want.y;
    // Its place stays as it was stored.
    EXPECT_EQ(window_of(c.name)->GetPosition(), c.place) << c.name;
  }
  // Width 0 is a window the player never sized: its cells decide, whatever the height.
  krel_popup_geometry unsized;
  // The height of 500 must be ignored here: the window gets the height of its 5 rows.
  unsized.width = 0;
  unsized.height = 500;
  host.stored["unsized"] = unsized;
  manager->create_window(message("unsized", "Unsized", 20, 5));
  EXPECT_EQ(window_of("unsized")->GetClientSize(), wxSize(20 * cw, 5 * ch + ch / 2));
}

// The frame a window manager puts around a window is not known before it is shown: the
// size inside the frame is what comes back exactly, and it is saved beside the outer one.
TEST_F(popup_manager_test, a_stored_size_inside_the_frame_comes_back_exactly_and_is_saved_again) {
  // Outer and inner sizes disagree on purpose, to show that the inner one wins. A wanted size of
  // -1 stands for no exact inner size: the window is then expected to fill the monitor, 1280 by
  // 1024 outside.
  const struct {
    const char *name;
    wxSize outer, client;
    wxSize want_client;
  } cases[] = {
      {"inside", {500, 300}, {410, 233}, {410, 233}},
      // An outer size that no longer matches (another window manager's frame).
      {"other frame", {410, 233}, {400, 200}, {400, 200}},
      {"damaged", {500, 300}, {99999999, 99999999}, {-1, -1}},
  };
  for (const auto &c : cases) {
    krel_popup_geometry kept;
    kept.x = 100;
    kept.y = 100;
    kept.width = c.outer.x;
    kept.height = c.outer.y;
    kept.client_width = c.client.x;
    kept.client_height = c.client.y;
    host.stored[c.name] = kept;
    manager->create_window(message(c.name, c.name));
    krel_popup_window *window = window_of(c.name);
    if (c.want_client.x > 0) {
      EXPECT_EQ(window->GetClientSize(), c.want_client) << c.name;
    } else {
      EXPECT_EQ(window->GetSize(), wxSize(1280, 1024)) << c.name;
    }
  }
  // Saving writes both sizes as the windows have them now, so the damaged values in the third
  // record are replaced too.
  manager->save_window_geometry();
  for (const auto &c : cases) {
    const krel_popup_geometry &g = host.stored[c.name];
    EXPECT_EQ(wxSize(g.client_width, g.client_height), window_of(c.name)->GetClientSize()) << c.name;
    EXPECT_EQ(wxSize(g.width, g.height), window_of(c.name)->GetSize()) << c.name;
  }
}

// A window of the most cells the server may ask for holds no bitmap of them while it is
// hidden; opened, it fits the monitor beyond its place and paints a bitmap of its size,
// which it gives back when it is closed.
TEST_F(popup_manager_test, a_window_holds_a_bitmap_of_its_size_only_while_it_is_shown) {
  manager->create_window(message("big", "Big", 400, 200));
  krel_popup_window *window = window_of("big");
  wendle_ansi_window *display = window->get_display();
  EXPECT_EQ(window->GetPosition(), wxPoint(48, 48));
  // From (48, 48) there are 1232 by 976 pixels left on the monitor, and the window with its
  // borders has to stay within them.
  EXPECT_TRUE(wxRect(0, 0, 1280, 1024).Contains(window->GetRect()))
      << window->GetSize().x << "x" << window->GetSize().y;
  // A bitmap of one pixel stands in while the window is hidden.
  EXPECT_EQ(wxSize(display->get_backing().GetWidth(), display->get_backing().GetHeight()), wxSize(1, 1));
  // Text arrives before the first opening, so the display has to accept it without a full bitmap.
  display->display_ansi_text("The first line.\r\n");

  // The second round shows that the bitmap is made anew after it was given back.
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    manager->find_button("big")->toggle_state();
    ASSERT_TRUE(window->IsShown());
    // The bitmap gets its size when the window paints, so the events must run before it is
    // measured.
    pump_a_while();
    EXPECT_EQ(wxSize(display->get_backing().GetWidth(), display->get_backing().GetHeight()), display->GetClientSize());
    EXPECT_LE(display->get_backing().GetWidth(), 1280);
    EXPECT_LE(display->get_backing().GetHeight(), 1024);
    manager->find_button("big")->toggle_state();
    ASSERT_FALSE(window->IsShown());
    // No events are pumped before this check: the bitmap must be given back by the closing itself.
    EXPECT_EQ(wxSize(display->get_backing().GetWidth(), display->get_backing().GetHeight()), wxSize(1, 1));
  }
}

TEST_F(popup_manager_test, control_digits_count_the_row_newest_first_then_the_menu_only_windows) {
  manager->create_window(message("first", "First"));
  manager->create_window(message("hidden", "Hidden", 20, 5, "", "menuonly"));
  manager->create_window(message("second", "Second"));
  // "second" is newer than "first" and comes before it. "hidden" was made between them but is
  // counted after the whole row.
  const char *order[] = {"second", "first", "hidden"};
  for (int n = 1; n <= 3; n++) {
    host.commands.clear();
    manager->toggle_window_by_index(n);
    // Two lines are expected because the empty command is sent after the open line. The check also
    // guards the indexing below.
    ASSERT_EQ(host.commands.size(), 2u) << n;
    EXPECT_EQ(host.commands[0], std::string("wendlewindow open ") + order[n - 1]);
  }
  host.commands.clear();
  // Counting starts at 1 and three windows exist, so 0 and 4 lie just outside and must do nothing.
  manager->toggle_window_by_index(0);
  manager->toggle_window_by_index(4);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(manager->toggle_window_by_name("nothing"), 0);
}

TEST_F(popup_manager_test, the_row_is_squares_from_the_left_and_menu_only_buttons_stay_hidden) {
  manager->create_window(message("a", "A"));
  manager->create_window(message("m", "M", 20, 5, "", "menuonly"));
  manager->create_window(message("b", "B"));
  // The row is laid out again now that the buttons exist.
  manager->set_geometry(10, 600, 800, 46);
  // The buttons start 4 pixels inside the row, at 10 + 4 and 600 + 4, and are 39 wide in a row 46
  // high. The next one follows after a gap of 4: 14 + 39 + 4 = 57. The newest button stands
  // leftmost.
  EXPECT_EQ(manager->find_button("b")->GetRect(), wxRect(14, 604, 39, 39));
  EXPECT_EQ(manager->find_button("a")->GetRect(), wxRect(57, 604, 39, 39));
  manager->set_visible(0);
  EXPECT_FALSE(manager->find_button("a")->IsShown());
  manager->set_visible(1);
  EXPECT_TRUE(manager->find_button("a")->IsShown());
  // Showing the row again must not bring out a button that never belonged to it.
  EXPECT_FALSE(manager->find_button("m")->IsShown());
  // A window made while the row is hidden keeps its button hidden.
  manager->set_visible(0);
  manager->create_window(message("c", "C"));
  EXPECT_FALSE(manager->find_button("c")->IsShown());
}

TEST_F(popup_manager_test, long_names_are_cut_alike_for_the_button_the_record_and_the_look_up) {
  // The cut falls right after the 99 letters, so the whole ending is dropped.
  const std::string long_name = std::string(99, 'n') + "-one-and-more";
  manager->create_window(message(long_name, "Long"));
  // The look-up is given the full name and must cut it in the same way, or it would never match
  // the shortened label.
  krel_popup_button *button = manager->find_button(long_name.c_str());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(std::string(button->get_label()), long_name.substr(0, 99));
  EXPECT_EQ(manager->find_display(long_name.c_str()), button->get_window()->get_display());
  EXPECT_EQ(host.stored.count(long_name.substr(0, 99)), 1u);
  // Another name with the same first 99 bytes is the same window.
  manager->create_window(message(std::string(99, 'n') + "-two", "Other"));
  EXPECT_EQ(manager->window_count(), 1);
}

TEST_F(popup_manager_test, a_connection_gets_at_most_its_limit_of_windows) {
  // Six more than the limit are asked for, to show that the refusal holds beyond the first one.
  for (int i = 0; i < krel_popup_max_windows + 6; i++) {
    manager->create_window(message("w" + std::to_string(i), "W", 1, 1));
  }
  EXPECT_EQ(manager->window_count(), krel_popup_max_windows);
  // The names count from 0, so this is the first window over the limit. A refused window leaves no
  // menu entry either.
  EXPECT_EQ(manager->find_button(("w" + std::to_string(krel_popup_max_windows)).c_str()), nullptr);
  EXPECT_EQ(host.menu.size(), (size_t)krel_popup_max_windows);
}

TEST_F(popup_manager_test, a_reset_keeps_every_place_then_deletes_every_window) {
  manager->create_window(message("a", "A"));
  manager->create_window(message("m", "M", 20, 5, "", "menuonly"));
  // Both windows are still hidden; their places must be kept all the same, for the row and for the
  // menu-only list.
  window_of("a")->SetSize(150, 160, 300, 200);
  window_of("m")->SetSize(400, 420, 250, 180);
  wxWindow *display = window_of("a")->get_display();
  bool display_gone = false;
  // Destroy events travel up from child windows, so the handler compares the object before it sets
  // the flag. Skip() lets the other handlers see the event as well.
  display->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent &event) {
    if (event.GetEventObject() == display) display_gone = true;
    event.Skip();
  });

  manager->reset();
  // Nothing is pumped after the reset, so the display must already be gone when reset() returns.
  EXPECT_TRUE(display_gone);
  EXPECT_EQ(manager->first_button(), nullptr);
  EXPECT_EQ(manager->first_menu_only(), nullptr);
  EXPECT_EQ(manager->find_display("a"), nullptr);
  EXPECT_EQ(manager->window_count(), 0);
  EXPECT_EQ(host.menu_resets, 1);
  const struct {
    const char *name;
    int x, y, width, height;
  } kept[] = {{"a", 150, 160, 300, 200}, {"m", 400, 420, 250, 180}};
  for (const auto &k : kept) {
    const krel_popup_geometry &g = host.stored[k.name];
    EXPECT_EQ(wxRect(g.x, g.y, g.width, g.height), wxRect(k.x, k.y, k.width, k.height)) << k.name;
  }
  // The same name in the next connection comes back where it was.
  manager->create_window(message("a", "A"));
  // The message asks for the default 20 by 5 cells, but the record kept by the reset decides.
  EXPECT_EQ(window_of("a")->GetRect(), wxRect(150, 160, 300, 200));
}

TEST_F(popup_manager_test, reset_window_positions_puts_every_window_home_in_its_cell_size) {
  manager->create_window(message("a", "A", 30, 6));
  manager->create_window(message("m", "M", 10, 3, "", "menuonly"));
  window_of("a")->SetSize(500, 500, 300, 300);
  window_of("m")->SetSize(600, 600, 300, 300);
  manager->reset_window_positions();
  int cw = 0, ch = 0;
  cell_size("a", &cw, &ch);
  EXPECT_EQ(window_of("a")->GetPosition(), wxPoint(48, 48));
  EXPECT_EQ(window_of("a")->GetClientSize(), wxSize(30 * cw, 6 * ch + ch / 2));
  EXPECT_EQ(window_of("m")->GetPosition(), wxPoint(48, 48));
  EXPECT_EQ(window_of("m")->GetClientSize(), wxSize(10 * cw, 3 * ch + ch / 2));
  // Width 0 marks a window that was never sized, so the next one of this name is sized from its
  // cells again. The record goes back to zero although the window itself stands at 48.
  EXPECT_EQ(host.stored["a"].width, 0);
  EXPECT_EQ(host.stored["m"].x, 0);
}

TEST_F(popup_manager_test, a_window_deleted_alone_leaves_its_button_without_target) {
  log_capture log;
  krel_debug_level = 3;
  manager->create_window(message("who", "Who"));
  krel_popup_button *button = manager->find_button("who");
  // The window is deleted behind the manager's back. The button stays in the row and has to drop
  // its pointer, or the toggle below would use a deleted window.
  delete button->get_window();
  EXPECT_EQ(button->get_window(), nullptr);
  EXPECT_EQ(manager->find_display("who"), nullptr);
  // Without a window the toggle logs the error and stops before any line is sent.
  button->toggle_state();
  EXPECT_NE(log.text().find("Error in krel_popup_button::toggle_state(), no target?\n"), std::string::npos);
  EXPECT_TRUE(host.commands.empty());
}

}  // namespace
