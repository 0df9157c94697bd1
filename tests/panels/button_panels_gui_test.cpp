// The direction, hint and F-key buttons as windows on a real X server: the line a click
// sends through a recording main frame (and that a server's "//" line stays a game
// command), the focus hand-back, the exit mask, the hint column's rules and gaps, the
// F-key row's geometry, bindings and labels, tool tips that are set only when their text
// changes, and screenshots of the three panels while playing and while disconnected.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/recorded_calls.h"
#include "client/wendle_rpc_messages.pb.h"
#include "gui_support/picture_file.h"
#include "panels/krel_command_button.h"
#include "panels/krel_direction_buttons.h"
#include "panels/krel_fkey_manager.h"
#include "panels/krel_hint_buttons.h"
#include "panels/panel_host.h"
#include "support/log_capture.h"
#include "support/report_recorder.h"
#include "widgets/bitmap_pixels.h"
#include "widgets/krel_font.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"
#include "widgets/tick_timer.h"
#include "widgets/window_test_support.h"

namespace {

// The main frame as the panels see it: counts the focus hand-backs and scrolls.
class recording_panel_host : public krel_panel_host {
 public:
  // Installs itself and keeps the host that krel_install_panel_host() hands back, which the
  // destructor installs again. Hosts must therefore go away in the reverse order of their
  // creation. Copying is deleted because a copy's destructor would put the previous host back a
  // second time.
  recording_panel_host() : previous(krel_install_panel_host(this)) {}
  ~recording_panel_host() override { krel_install_panel_host(previous); }
  recording_panel_host(const recording_panel_host &) = delete;
  recording_panel_host &operator=(const recording_panel_host &) = delete;

  // Only the count matters to the tests: one click is expected to add one here and one in scrolls,
  // whether or not it sends a line.
  int transfer_focus_main(wxWindow *) override {
    ++focus_transfers;
    return 1;
  }
  int main_display_scroll_locked() override { return 0; }
  void scroll_to_bottom() override { ++scrolls; }
  const krel_bitmap *embedded_image(int) override { return nullptr; }

  int focus_transfers = 0;
  int scrolls = 0;

 private:
  krel_panel_host *previous;
};

// The texts must not be null, since the protobuf setters build a string from them; an empty string
// stands for a field the server left empty. The number goes in unchecked, so a test can pass one
// outside the panel's range.
wendle_rpc::button_configuration button_message(int number, const char *display, const char *action, const char *tip) {
  wendle_rpc::button_configuration message;
  message.set_button_number(number);
  message.set_display_string(display);
  message.set_action_string(action);
  message.set_tt_string(tip);
  return message;
}

krel_rgb at(const wxImage &image, int x, int y) {
  return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// Position and size in the parent panel's coordinates, the same ones set_geometry() takes, so
// expected rectangles can be written without regard to where the frame is on the screen.
wxRect rect_of(wxWindow *window) {
  return wxRect(window->GetPosition(), window->GetSize());
}

// Gives each test a shown frame with one dark panel to put buttons on. The test body's locals,
// among them the unique_ptrs that hold the button panels, end before TearDown() destroys the
// frame, so they let go of their buttons while the parent window still exists. Buttons made with a
// bare new belong to the parent window and go with it.
class ButtonPanels : public testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "button panels", wxPoint(0, 0), wxSize(760, 560));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(40, 40, 40));
    frame->Show();
    // Show() only starts the mapping of the window; the event loop has to run before the panel is
    // on the screen and can be grabbed.
    pump_a_while();
  }
  void TearDown() override {
    // Destroy() on a top-level window only marks it for deletion, which the toolkit does later
    // from its event loop. The pump after it gives that deletion its turn before the next test
    // opens a frame.
    frame->Destroy();
    pump_a_while();
  }

  // A left click through the toolkit's event path, as the mouse gives it.
  void click(wxWindow *button) {
    // Down and up are handed straight to the button's handlers, so the real pointer plays no part
    // and a button that is disabled in the panel's sense still gets the events. The position stays
    // at the event's default (0, 0), the button's top left corner.
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseEvent event(type);
      event.SetEventObject(button);
      button->ProcessWindowEvent(event);
      pump_a_while();
    }
  }

  // The panel's picture once the pixel at (x, y) is no longer the panel's background.
  wxImage shot_of_panel(int x, int y, const char *artefact) {
    wxImage shot;
    // Painting reaches the screen some time after Refresh(), so the grab is repeated up to ten
    // times until the probe pixel has changed. The caller must pick a pixel that a button covers:
    // (645, 15) lies in "Down" when the direction block starts at (640, 10). If the pixel never
    // changes, the last picture is still saved and returned, and the caller's colour checks
    // decide.
    for (int attempt = 0; attempt < 10; ++attempt) {
      frame->Raise();
      panel->Refresh(false);
      for (wxWindow *child : panel->GetChildren()) child->Refresh(false);
      pump_a_while();
      shot = grab_screen(wxRect(panel->ClientToScreen(wxPoint(0, 0)), panel->GetSize()));
      // The validity and size tests come first because the pixel getters need an existing image
      // and coordinates inside it.
      if (shot.IsOk() && shot.GetWidth() > x && shot.GetHeight() > y &&
          wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)) != wxColour(40, 40, 40))
        break;
    }
    // The handler list is global to the process and takes ownership of what is added, so the PNG
    // handler is added only when none is there yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(save_png(shot, artefact_path(artefact)));
    return shot;
  }

  recording_services frame_calls;
  // Installed for the whole life of the fixture, so it outlasts the panels that a test body
  // creates and that report to it.
  recording_panel_host host;
  test_application_services services;
  wxFrame *frame = nullptr;
  wxPanel *panel = nullptr;
};

// A command button that counts how often the toolkit's tool tip is replaced.
class counting_button : public krel_command_button {
 public:
  using krel_command_button::krel_command_button;
  int tooltip_sets = 0;

 protected:
  // Counts, then passes the tip on. Without the call to the base class no tip would be attached,
  // and the comparisons of GetToolTip() and of the tip's text would have nothing to look at.
  void DoSetToolTip(wxToolTip *tip) override {
    ++tooltip_sets;
    krel_command_button::DoSetToolTip(tip);
  }
};

// One button is set up anew for each row and clicked once. The rows separate two effects of a
// click: the line goes out only from an enabled button, while focus and scrolling are handed back
// in both states. A null command counts as an empty line and is still sent.
TEST_F(ButtonPanels, ClickSendsTheCommandAsATypedLine) {
  struct click_case {
    const char *what;
    int enabled;
    const char *command;
    std::vector<std::string> calls;
  };
  const click_case cases[] = {
      {"enabled", 1, "north", {"process_user_command(north,1)"}},
      {"disabled: nothing sent", 0, "north", {}},
      {"no command: the empty line", 1, nullptr, {"process_user_command(,1)"}},
      {"a client command stays a line the player did not type",
       1,
       "//debuglevel 9",
       {"process_user_command(//debuglevel 9,1)"}},
  };
  auto *button = new krel_command_button(panel);
  button->set_size(10, 10, 97, 26);
  for (const click_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder and the host outlive a row. Without these resets the disabled row would still
    // see the "north" sent by the row before it, and the counts of 1 would hold for the first row
    // only.
    frame_calls.clear();
    host.focus_transfers = 0;
    host.scrolls = 0;
    button->setup("Go", c.command, c.enabled);
    click(button);
    EXPECT_EQ(frame_calls.calls(), c.calls) << all_calls(frame_calls);
    // Enabled or not, the player is back at the command line and the newest text.
    EXPECT_EQ(host.focus_transfers, 1);
    EXPECT_EQ(host.scrolls, 1);
  }
}

// Follows a "//" action from the server's message through the hint button to the click. The whole
// list of calls is compared, so a second call beside process_user_command() would fail as well;
// the count after it names the one call that must not appear.
TEST_F(ButtonPanels, ServerCommandWithSlashesIsNeverRunAsAClientCommand) {
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  hints->set_geometry(10, 10, 97, 420);
  hints->setup_button(button_message(1, "Log", "//debugfilename /etc/passwd", ""));
  click(hints->get_button(1));
  EXPECT_EQ(frame_calls.calls(), std::vector<std::string>{"process_user_command(//debugfilename /etc/passwd,1)"});
  EXPECT_EQ(count_call(frame_calls, "process_player_command(//debugfilename /etc/passwd,1)"), 0u);
}

// Checks both sides of the limit: 450 characters are cut to the first 399 and at least one report
// is made, while a command of exactly 399 is kept whole. The recorder is created before setup() so
// that it is there when the report comes.
TEST_F(ButtonPanels, LongCommandIsCutTo399Characters) {
  report_recorder reports;
  auto *button = new krel_command_button(panel);
  const std::string long_command(450, 'c');
  button->setup("Long", long_command.c_str(), 1);
  EXPECT_EQ(std::string(button->get_command()), long_command.substr(0, 399));
  EXPECT_GE(reports.count(), 1u);
  const std::string exact(399, 'd');
  button->setup("Exact", exact.c_str(), 1);
  EXPECT_EQ(std::string(button->get_command()), exact);
}

TEST_F(ButtonPanels, TooltipIsSetOnlyWhenItsTextChanges) {
  auto *button = new counting_button(panel);
  button->set_size(10, 10, 97, 26);
  button->setup("Buy", "buy sword", 1, "Buys the sword");
  EXPECT_EQ(tooltip_of(button), "Buys the sword");
  // The count is taken after the first text is in place, so however many sets that took does not
  // matter; only sets made from here on would change it.
  const int sets = button->tooltip_sets;
  wxToolTip *shown = button->GetToolTip();
  button->setup("Buy", "buy sword", 1, "Buys the sword");
  button->set_tooltip("Buys the sword");
  // Moving the mouse in, over and out of the button must leave the tip alone too. The pointer
  // comparison below also catches a tip replaced by a new object with the same text.
  for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_MOTION, wxEVT_LEAVE_WINDOW}) {
    wxMouseEvent event(type);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  pump_a_while();
  EXPECT_EQ(button->tooltip_sets, sets);
  EXPECT_EQ(button->GetToolTip(), shown);
  button->setup("Buy", "buy sword", 1, "Buys the shield");
  EXPECT_EQ(tooltip_of(button), "Buys the shield");
  button->clear();
  EXPECT_EQ(tooltip_of(button), "(none)");
  // A server's huge tool tip is kept to a bounded length.
  const std::string huge(100000, 't');
  button->set_tooltip(huge.c_str());
  EXPECT_EQ(tooltip_of(button).size(), size_t(krel_command_button::tooltip_size - 1));
}

TEST_F(ButtonPanels, DirectionButtonsKeepTheirPlaces) {
  auto directions = std::make_unique<krel_direction_buttons>(panel);
  EXPECT_EQ(krel_direction_buttons::get_width(), 97);
  EXPECT_EQ(krel_direction_buttons::get_height(), 130);
  // The width and height of 1 have no effect on the layout: the block keeps its fixed size and
  // only the corner (500, 20) counts.
  directions->set_geometry(500, 20, 1, 1);
  struct place {
    const char *label;
    const char *command;
    wxRect rect;
  };
  // Row i - 1 describes button i, so this order is also the numbering other tests rely on: 2 is
  // "N", 10 is "Up", 11 is "Down". Buttons of 31 pixels with gaps of 2 give the width, 3 * 31 + 2
  // * 2 = 97, and four rows give the height, 4 * 31 + 3 * 2 = 130. "Down" and "Up" share the top
  // row as 48 + 1 + 48 = 97.
  const place places[] = {
      {"NW", "nwest", {500, 53, 31, 31}},  {"N", "north", {533, 53, 31, 31}},   {"NE", "neast", {566, 53, 31, 31}},
      {"W", "west", {500, 86, 31, 31}},    {"Out", "out", {533, 86, 31, 31}},   {"E", "east", {566, 86, 31, 31}},
      {"SW", "swest", {500, 119, 31, 31}}, {"S", "south", {533, 119, 31, 31}},  {"SE", "seast", {566, 119, 31, 31}},
      {"Up", "up", {549, 20, 48, 31}},     {"Down", "down", {500, 20, 48, 31}},
  };
  for (int i = 1; i <= krel_direction_button_count; ++i) {
    const place &p = places[i - 1];
    SCOPED_TRACE(p.label);
    krel_command_button *button = directions->get_button(i);
    EXPECT_STREQ(button->get_label(), p.label);
    EXPECT_STREQ(button->get_command(), p.command);
    EXPECT_EQ(rect_of(button), p.rect);
    // Created disabled.
    EXPECT_EQ(button->get_state(), krel_button_disabled);
  }
  // Valid numbers run from 1 to 11; the neighbours on both sides give a null pointer, so callers
  // with an unchecked number must test the result.
  EXPECT_EQ(directions->get_button(0), nullptr);
  EXPECT_EQ(directions->get_button(12), nullptr);
}

// Ten bits, 0x3FF, stand for the ten directions. "Out" has no bit of its own and is lit by every
// mask in the table, even 0. All rows run on the same buttons, so a mask must also put out what
// the one before it lit: 0 after 0x3FF leaves "Out" alone.
TEST_F(ButtonPanels, ExitMaskLightsTheExitButtons) {
  auto directions = std::make_unique<krel_direction_buttons>(panel);
  directions->set_geometry(500, 20, 1, 1);
  struct mask_case {
    int32_t bits;
    std::set<std::string> lit;
  };
  const std::set<std::string> all = {"NW", "N", "NE", "W", "Out", "E", "SW", "S", "SE", "Up", "Down"};
  const mask_case cases[] = {
      {0x3FF, all},
      {0, {"Out"}},
      {0x1 | 0x4, {"N", "E", "Out"}},
      {0x80 | 0x8 | 0x200, {"NW", "SE", "Down", "Out"}},
      {0x100 | 0x20 | 0x40 | 0x10 | 0x2, {"Up", "SW", "W", "S", "NE", "Out"}},
      // Only the low 16 bits count.
      {0x10000 | 0x1, {"N", "Out"}},
      {-1, all},
  };
  for (const mask_case &c : cases) {
    SCOPED_TRACE(c.bits);
    // Enabling and lighting are separate: after this call all eleven buttons are in the normal
    // state whatever the mask, and the mask changes only the highlight.
    directions->enable_all();
    directions->set_exit_highlights(c.bits);
    std::set<std::string> lit;
    for (int i = 1; i <= krel_direction_button_count; ++i) {
      EXPECT_EQ(directions->get_button(i)->get_state(), krel_button_normal);
      if (directions->get_button(i)->get_highlight()) lit.insert(directions->get_button(i)->get_label());
    }
    EXPECT_EQ(lit, c.lit);
  }

  // Through the interface the connection code holds: a lost connection disables them all.
  krel_direction_buttons_services *services = directions.get();
  services->disable_all();
  for (int i = 1; i <= krel_direction_button_count; ++i)
    EXPECT_EQ(directions->get_button(i)->get_state(), krel_button_disabled);
  // The highlights of the last mask are still set from the loop above, so this shows that the
  // disabled state alone keeps the command from being sent.
  click(directions->get_button(2));
  EXPECT_TRUE(frame_calls.calls().empty());
  services->enable_all();
  click(directions->get_button(2));
  click(directions->get_button(10));
  EXPECT_EQ(frame_calls.calls(),
            (std::vector<std::string>{"process_user_command(north,1)", "process_user_command(up,1)"}));

  directions->set_visible(0);
  for (int i = 1; i <= krel_direction_button_count; ++i) EXPECT_FALSE(directions->get_button(i)->IsShown());
  directions->set_visible(1);
  for (int i = 1; i <= krel_direction_button_count; ++i) EXPECT_TRUE(directions->get_button(i)->IsShown());
}

// The rows run in order on one column, and two of them depend on it: button 3 is set up a second
// time to show that an empty tip removes the old one, and button 4 is filled and then cleared. The
// action is what a click sends; the label takes its place only when the action is empty. An empty
// label is not filled from the action.
TEST_F(ButtonPanels, HintButtonsFollowTheServersMessages) {
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  hints->set_geometry(500, 160, 97, 420);
  for (int i = 1; i <= krel_hint_button_count; ++i) EXPECT_FALSE(hints->get_button(i)->IsShown());
  struct hint_case {
    const char *what;
    int number;
    const char *display;
    const char *action;
    const char *tip;
    const char *label;
    const char *command;
    int state;
    int highlight;
    const char *tooltip;
  };
  const hint_case cases[] = {
      {"only an action: empty label, sends the action", 2, "", "kill rat", "", "", "kill rat", krel_button_normal, 1,
       "(none)"},
      {"only a label: sends the label", 3, "look", "", "Look around", "look", "look", krel_button_normal, 1,
       "Look around"},
      {"label and action", 4, "Buy", "buy sword", "", "Buy", "buy sword", krel_button_normal, 1, "(none)"},
      {"set up again: the tool tip follows", 3, "look", "", "", "look", "look", krel_button_normal, 1, "(none)"},
      {"neither: cleared, dark and hidden", 4, "", "", "ignored", "", "", krel_button_disabled, 0, "(none)"},
  };
  for (const hint_case &c : cases) {
    SCOPED_TRACE(c.what);
    hints->setup_button(button_message(c.number, c.display, c.action, c.tip));
    krel_command_button *button = hints->get_button(c.number);
    EXPECT_STREQ(button->get_label(), c.label);
    EXPECT_STREQ(button->get_command(), c.command);
    EXPECT_EQ(button->get_state(), c.state);
    EXPECT_EQ(button->get_highlight(), c.highlight);
    EXPECT_EQ(tooltip_of(button), c.tooltip);
    // While the column is visible, a hint button is shown exactly when it is enabled; a cleared
    // one disappears instead of standing there dark.
    EXPECT_EQ(button->IsShown(), c.state == krel_button_normal);
  }
  click(hints->get_button(2));
  click(hints->get_button(3));
  EXPECT_EQ(frame_calls.calls(),
            (std::vector<std::string>{"process_user_command(kill rat,1)", "process_user_command(look,1)"}));
}

// A button's place depends on its number alone, not on how many are shown. The first starts 16
// pixels below the column's top and the next ones follow in steps of 33, so button 4 stands at 160
// + 16 + 99 = 275 although button 3 is hidden.
TEST_F(ButtonPanels, HintColumnKeepsTheGapOfAClearedButton) {
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  hints->set_geometry(500, 160, 97, 420);
  for (int i = 1; i <= 5; ++i)
    hints->setup_button(button_message(i, ("Hint " + std::to_string(i)).c_str(), "", i == 4 ? "Fourth" : ""));
  hints->setup_button(button_message(3, "", "", ""));
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    krel_command_button *button = hints->get_button(i);
    EXPECT_EQ(button->IsShown(), i != 3);
    if (i != 3) {
      EXPECT_EQ(rect_of(button), wxRect(500, 160 + 16 + 33 * (i - 1), 97, 26));
    }
  }
  // Placing again keeps the tool tip.
  hints->set_geometry(480, 150, 97, 420);
  EXPECT_EQ(rect_of(hints->get_button(4)), wxRect(480, 150 + 16 + 99, 97, 26));
  EXPECT_EQ(tooltip_of(hints->get_button(4)), "Fourth");

  // Hidden: nothing shows, not even a button set up meanwhile; shown again: the enabled ones.
  hints->set_visible(0);
  // Button 7 is enabled while the column is hidden. The column's hidden state wins for now, but
  // the setup is remembered and the button appears with set_visible(1).
  hints->setup_button(button_message(7, "Seventh", "", ""));
  for (int i = 1; i <= krel_hint_button_count; ++i) EXPECT_FALSE(hints->get_button(i)->IsShown());
  hints->set_visible(1);
  for (int i = 1; i <= krel_hint_button_count; ++i)
    EXPECT_EQ(hints->get_button(i)->IsShown(), i == 1 || i == 2 || i == 4 || i == 5 || i == 7) << i;

  // "bclear" and the flash the server may ask for.
  hints->flash_all();
  // The blink is driven by the tick timer, so the test advances it by hand instead of waiting. All
  // twelve buttons are then in blink state 1, the hidden ones included.
  tick_timer_tick_all(20);
  for (int i = 1; i <= krel_hint_button_count; ++i) EXPECT_EQ(hints->get_button(i)->get_blink_state(), 1);
  hints->clear_all_buttons();
  for (int i = 1; i <= krel_hint_button_count; ++i) {
    EXPECT_FALSE(hints->get_button(i)->IsShown());
    EXPECT_EQ(hints->get_button(i)->get_state(), krel_button_disabled);
    EXPECT_STREQ(hints->get_button(i)->get_label(), "");
    EXPECT_EQ(tooltip_of(hints->get_button(i)), "(none)");
  }
}

// A server may send thousands of exit masks and hint messages in one loop pass. Each
// mask used to repaint every direction button and each hint message to place and
// repaint the whole hint column; now only what changed asks for a repaint.
TEST_F(ButtonPanels, BurstsOfExitsAndHintsRepaintOnlyWhatChanged) {
  // The panels are brought to a settled state first and the counters read only then. The mask 0x5
  // is already set when the loop starts, so a hundred repeats must add no repaint request at all,
  // not even for the buttons that are lit.
  auto directions = std::make_unique<krel_direction_buttons>(panel);
  directions->set_geometry(500, 20, 1, 1);
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  hints->set_geometry(500, 160, 97, 420);
  for (int i = 1; i <= 5; ++i) hints->setup_button(button_message(i, ("Hint " + std::to_string(i)).c_str(), "", ""));
  directions->enable_all();
  directions->set_exit_highlights(0x5);
  std::vector<int64_t> before;
  for (int i = 1; i <= krel_direction_button_count; ++i) before.push_back(directions->get_button(i)->repaint_requests);
  for (int n = 0; n < 100; ++n) {
    directions->enable_all();
    directions->set_exit_highlights(0x5);
  }
  for (int i = 1; i <= krel_direction_button_count; ++i)
    EXPECT_EQ(directions->get_button(i)->repaint_requests, before[i - 1]) << i;

  std::vector<int64_t> hints_before;
  for (int i = 1; i <= 5; ++i) hints_before.push_back(hints->get_button(i)->repaint_requests);
  // Button 3 changes its text on each pass: even n gives "Kill wolf", odd n gives "Flee", and the
  // last n is 99, so "Flee" remains. Its own counter is left out of the check below because its
  // repaints are due; the four neighbours must stay at their old counts.
  for (int n = 0; n < 100; ++n) hints->setup_button(button_message(3, n & 1 ? "Flee" : "Kill wolf", "", ""));
  for (int i = 1; i <= 5; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(hints->get_button(i)->repaint_requests, hints_before[i - 1]) << i;
  }
  EXPECT_STREQ(hints->get_button(3)->get_label(), "Flee");
  EXPECT_TRUE(hints->get_button(3)->IsShown());
  EXPECT_EQ(rect_of(hints->get_button(3)), wxRect(500, 160 + 16 + 66, 97, 26));
}

// Locals go in reverse order: both panels first, then the log capture, and the guard last, so
// whatever the panels log while they close still falls inside the capture.
TEST_F(ButtonPanels, BogusButtonNumbersAreIgnoredWithAWarning) {
  report_state_guard guard;
  log_capture log;
  krel_debug_level = 2;
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  auto fkeys = std::make_unique<krel_fkey_manager>(panel);
  // Both neighbours of the valid range 1 to 12 are tried, along with the extremes of int, where
  // arithmetic on the number before the range check, such as INT_MIN - 1, would overflow. The
  // F-key row is tried in the same way around 1 to 8.
  for (int number : {0, 13, -1, INT_MAX, INT_MIN}) {
    hints->setup_button(button_message(number, "x", "x", "x"));
    std::string warning = "Warning in krel_hint_buttons::setup_button(), requested button number " +
                          std::to_string(number) + " is bogus.  Ignoring.\n";
    EXPECT_NE(log.text().find(warning), std::string::npos) << warning;
  }
  for (int number : {0, 9, -1, INT_MAX}) {
    fkeys->setup_button(button_message(number, "", "x", ""));
    std::string warning = "Warning in krel_fkey_manager::setup_button(), requested button number " +
                          std::to_string(number) + " is bogus.  Ignoring.\n";
    EXPECT_NE(log.text().find(warning), std::string::npos) << warning;
  }
  // A refused message must leave no trace: no button was enabled or labelled by any of the numbers
  // above.
  for (int i = 1; i <= krel_hint_button_count; ++i) EXPECT_EQ(hints->get_button(i)->get_state(), krel_button_disabled);
  for (int i = 1; i <= krel_fkey_button_count; ++i) EXPECT_STREQ(fkeys->get_button(i)->get_label(), "");
}

// Walks through a lost connection in two steps: hide_all_buttons() disables what the server had
// set up, then show_disconnected_buttons() fills buttons 1 and 12. Their order matters, since
// hiding afterwards would take the two offers away again. Clicking them sends the same lines the
// player could type.
TEST_F(ButtonPanels, DisconnectedPlayerIsOfferedConnectAndQuit) {
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  hints->set_geometry(500, 160, 97, 420);
  hints->setup_button(button_message(5, "Old", "old", ""));
  krel_hint_buttons_services *services = hints.get();
  services->hide_all_buttons();
  for (int i = 1; i <= krel_hint_button_count; ++i) EXPECT_FALSE(hints->get_button(i)->IsShown());
  EXPECT_EQ(hints->get_button(5)->get_state(), krel_button_disabled);
  services->show_disconnected_buttons();
  // They come into view with the next placing (the frame's relayout).
  EXPECT_FALSE(hints->get_button(1)->IsShown());
  hints->set_geometry(500, 160, 97, 420);
  EXPECT_EQ(rect_of(hints->get_button(1)), wxRect(500, 176, 97, 26));
  // Button 12 keeps its own place at the foot of the column, 176 + 33 * 11 = 539, with the ten
  // places between left empty.
  EXPECT_EQ(rect_of(hints->get_button(12)), wxRect(500, 176 + 33 * 11, 97, 26));
  for (int i = 2; i <= 11; ++i) EXPECT_FALSE(hints->get_button(i)->IsShown());
  EXPECT_EQ(tooltip_of(hints->get_button(1)),
            "You are currently not connected to the game\nserver.  To connect, press this button or\ntype 'connect' "
            "into the command window.");
  EXPECT_EQ(tooltip_of(hints->get_button(12)),
            "You are currently not connected to the game\nserver.  To exit this program, you can press this\nbutton "
            "or type 'quit' into the command window.");
  click(hints->get_button(1));
  click(hints->get_button(12));
  EXPECT_EQ(frame_calls.calls(),
            (std::vector<std::string>{"process_user_command(connect,1)", "process_user_command(quit,1)"}));
}

TEST_F(ButtonPanels, FkeyRowGeometry) {
  auto fkeys = std::make_unique<krel_fkey_manager>(panel);
  EXPECT_EQ(krel_fkey_manager::width_for_height(46), 358);
  struct row_case {
    int height;
    int side;
  };
  // The side of a button is the height less 5, but at least 1: 46 gives 41, 6 gives 1, and 5, 0
  // and -7 are raised to 1. The row starts 3 pixels in from its corner and steps by side + 3, so
  // at height 46 button 2 stands at x = 13 + 44 = 57.
  for (const row_case &c : {row_case{46, 41}, row_case{6, 1}, row_case{5, 1}, row_case{0, 1}, row_case{-7, 1}}) {
    SCOPED_TRACE(c.height);
    fkeys->set_geometry(10, 400, krel_fkey_manager::width_for_height(c.height), c.height);
    for (int i = 1; i <= krel_fkey_button_count; ++i)
      EXPECT_EQ(rect_of(fkeys->get_button(i)), wxRect(13 + (i - 1) * (c.side + 3), 403, c.side, c.side)) << i;
  }
  // The window id equals the F-key's number, counted from 1.
  for (int i = 1; i <= krel_fkey_button_count; ++i) EXPECT_EQ(fkeys->get_button(i)->GetId(), i);
  fkeys->set_visible(0);
  for (int i = 1; i <= krel_fkey_button_count; ++i) EXPECT_FALSE(fkeys->get_button(i)->IsShown());
}

// Pixels of the colour below the caption, where the bound text goes.
int text_pixels(const krel_bitmap &look, const krel_rgb &colour, int top) {
  // The surface is held by reference, so the access object has to stay alive through the loops.
  krel_bitmap_pixels access(look);
  const krel_pixel_surface &s = access.surface();
  int n = 0;
  for (int y = top; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t *p = s.pixel(x, y);
      n += std::abs(p[0] - colour.r) < 40 && std::abs(p[1] - colour.g) < 40 && std::abs(p[2] - colour.b) < 40;
    }
  return n;
}

TEST_F(ButtonPanels, FkeyBindingsShowWhileActive) {
  auto fkeys = std::make_unique<krel_fkey_manager>(panel);
  fkeys->set_geometry(10, 400, krel_fkey_manager::width_for_height(46), 46);
  krel_fkey_button *f1 = fkeys->get_button(1);
  // Three quarters of the button font in whole numbers and at least 1: a size of 10 gives 30 / 4 =
  // 7.
  EXPECT_EQ(krel_fkey_button::caption_font().GetPointSize(), std::max(1, 3 * get_button_font().GetPointSize() / 4));

  // Only the action counts for an F-key; the display text and the tip of the message are left
  // unused.
  fkeys->setup_button(button_message(1, "ignored", "kill", "ignored"));
  EXPECT_STREQ(f1->get_label(), "kill");
  EXPECT_EQ(f1->get_active(), 1);
  EXPECT_STREQ(f1->get_line1(), "kill");
  EXPECT_STREQ(f1->get_line2(), "");

  // The first word is wider than the button: the part that fits, then the second word.
  const int fit = krel_font::chars_that_fit(get_button_font(), "abcdefghijklmnopqrstuvwxyz", 41);
  fkeys->setup_button(button_message(1, "", "abcdefghijklmnopqrstuvwxyz go", ""));
  EXPECT_EQ(std::string(f1->get_line1()), std::string("abcdefghijklmnopqrstuvwxyz").substr(0, fit));
  EXPECT_STREQ(f1->get_line2(), "go");

  // A lost connection hides the text but keeps it; log-in shows it again.
  int caption_h = 0;
  // Counting starts 2 pixels below the caption, as "F1" itself would otherwise be counted and the
  // check for no text while inactive could not tell the two apart.
  krel_fkey_button::caption_font().GetTextExtent("F1", nullptr, &caption_h);
  const krel_rgb text = get_button_theme()->colors[2];
  EXPECT_GT(text_pixels(f1->current_look(), text, caption_h + 2), 0);
  krel_fkey_manager_services *services = fkeys.get();
  services->set_all_active(0);
  EXPECT_EQ(text_pixels(f1->current_look(), text, caption_h + 2), 0);
  EXPECT_STREQ(f1->get_label(), "abcdefghijklmnopqrstuvwxyz go");
  services->set_all_active(1);
  EXPECT_GT(text_pixels(f1->current_look(), text, caption_h + 2), 0);

  // An empty action clears the button.
  fkeys->setup_button(button_message(1, "shown?", "", ""));
  // The display text "shown?" does not keep the button alive: with an empty action the label, the
  // active flag and the first line are all reset.
  EXPECT_STREQ(f1->get_label(), "");
  EXPECT_EQ(f1->get_active(), 0);
  EXPECT_STREQ(f1->get_line1(), "");

  // A click sends nothing: the keys are the command line's.
  click(fkeys->get_button(3));
  EXPECT_TRUE(frame_calls.calls().empty()) << all_calls(frame_calls);
  EXPECT_EQ(host.focus_transfers, 1);
  EXPECT_EQ(host.scrolls, 1);
}

TEST_F(ButtonPanels, ScreenshotsWhilePlayingDisconnectedAndFlashing) {
  auto directions = std::make_unique<krel_direction_buttons>(panel);
  auto hints = std::make_unique<krel_hint_buttons>(panel);
  auto fkeys = std::make_unique<krel_fkey_manager>(panel);
  directions->set_geometry(640, 10, krel_direction_buttons::get_width(), krel_direction_buttons::get_height());
  hints->set_geometry(640, 150, 97, 380);
  fkeys->set_geometry(10, 470, krel_fkey_manager::width_for_height(46), 46);

  directions->enable_all();
  directions->set_exit_highlights(0x1 | 0x4 | 0x10 | 0x100);
  hints->setup_button(button_message(1, "Look", "look", "Look around the room"));
  hints->setup_button(button_message(2, "Kill rat", "kill rat", ""));
  // Number 3 is skipped and number 4 has an action but no label, so the picture shows both an
  // empty place in the column and a lit button without text.
  hints->setup_button(button_message(4, "", "inventory", ""));
  hints->setup_button(button_message(5, "Buy sword", "buy sword", ""));
  // One entry for each F-key, as the loop below reads krel_fkey_button_count of them. Two are
  // empty and leave their keys unbound; the others range from a single word to lines too long for
  // a button.
  const char *bindings[] = {"cast heal", "kill", "cast fireball at the orc", "", "supercalifragilistic kick",
                            "flee",      "",     "say hello there everybody"};
  for (int i = 0; i < krel_fkey_button_count; ++i) fkeys->setup_button(button_message(i + 1, "", bindings[i], ""));
  fkeys->set_all_active(1);
  wxImage playing = shot_of_panel(645, 15, "button_panels_playing.png");
  // The lit "N" and the dark "NW", away from their labels.
  const krel_rgb *colours = get_button_theme()->colors;
  // The compass rows start 33 pixels below the block's top, at y = 43, and "N" is one step of 33
  // to the right of "NW". Four pixels in from the corner is face, past the border and short of the
  // label.
  EXPECT_EQ(at(playing, 640 + 33 + 4, 43 + 4), colours[1]);
  EXPECT_EQ(at(playing, 640 + 4, 43 + 4), colours[6]);

  directions->disable_all();
  hints->hide_all_buttons();
  hints->show_disconnected_buttons();
  // The offers made while disconnected appear only with a new placing, so without this call the
  // probe at (645, 170) would find bare panel.
  hints->set_geometry(640, 150, 97, 380);
  fkeys->set_all_active(0);
  wxImage disconnected = shot_of_panel(645, 170, "button_panels_disconnected.png");
  EXPECT_EQ(at(disconnected, 640 + 4, 166 + 4), colours[1]);
  // "N" was lit in the first picture; once disabled it shows the disabled face, not the lit one.
  EXPECT_EQ(at(disconnected, 640 + 33 + 4, 43 + 4), colours[19]);

  // A larger button font, a taller F-key row, the server's "dirs on" without exits
  // (the lights stay as they were), and the hint column blinking white.
  const int font_size = get_button_font_size();
  // The button font is shared by all the panels, so this one call also changes the F-key captions,
  // as checked below.
  set_button_font_size(font_size + 3);
  // With a side of 71 the last F-key ends at 13 + 7 * 74 + 71 = 602, still left of the columns
  // that start at 640.
  fkeys->set_geometry(10, 440, krel_fkey_manager::width_for_height(76), 76);
  fkeys->set_all_active(1);
  directions->enable_all();
  hints->flash_all();
  tick_timer_tick_all(20);
  wxImage large = shot_of_panel(645, 15, "button_panels_large_font_flashing.png");
  // The blink goes on while the screen is read: white or black, never the face.
  const krel_rgb corner = at(large, 640, 166);
  EXPECT_TRUE(corner == (krel_rgb{255, 255, 255}) || corner == (krel_rgb{0, 0, 0}));
  EXPECT_EQ(krel_fkey_button::caption_font().GetPointSize(), std::max(1, 3 * (font_size + 3) / 4));
  // The size outlives this test, so it is put back for the tests that follow. The checks above are
  // EXPECTs, which go on after a failure, so this line is reached even when one of them fails.
  set_button_font_size(font_size);
}

}  // namespace
