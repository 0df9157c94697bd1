// The command line on a real X server with the toolkit's own text control: history
// order, the 101st line, the edited line, caret walking, Enter with and without
// Control, the select-last-command switch, size limits, the line folded and as the
// file system names it, held Control keys, history
// contexts, the wheel accumulator, the paste path, and hidden (password) entry: nothing
// shown, selected, copied onto the primary selection or stored. Keys that only the
// native control handles (typing, Control+Enter, the paste shortcut, selection keys)
// are real key events through the X server (xdotool).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "command_line_test_support.h"
#include "program_beside_loop.h"
#include "widgets/clipboard.h"
#include "widgets/krel_command_line_input.h"

namespace {

// The command line with its hooks recorded; the results the hooks give are fields.
class recording_line : public krel_command_line_input {
 public:
  using krel_command_line_input::krel_command_line_input;

  int handle_mouse_wheel(int32_t steps, int32_t remainder, int64_t accumulated) override {
    wheel.push_back(std::to_string(steps) + " " + std::to_string(remainder) + " " + std::to_string(accumulated));
    return steps != 0 ? 1 : 0;
  }
  void handle_input_line(const char *text, const char *as_file_names) override {
    lines.emplace_back(text);
    file_name_lines.emplace_back(as_file_names ? as_file_names : "(none)");
  }
  int handle_keypad_direction(int32_t direction, int32_t repeated) override {
    if (direction == 0) return 0;
    directions.push_back(std::to_string(direction) + (repeated ? " held" : ""));
    return 1;
  }
  int handle_key(int32_t key_code, int32_t control, int32_t, int32_t) override {
    if (key_code != WXK_CONTROL && key_code != WXK_SHIFT)
      keys.push_back((control ? "ctrl+" : "") + std::to_string(key_code));
    return 0;
  }

  std::vector<std::string> wheel;
  std::vector<std::string> lines;
  std::vector<std::string> file_name_lines;
  std::vector<std::string> directions;
  std::vector<std::string> keys;
};

std::string text_of(const wxString *entry) {
  return entry != nullptr ? std::string(entry->utf8_str().data()) : std::string("(empty slot)");
}

class command_line : public testing::Test, public shown_command_line<recording_line> {
 protected:
  void set_text(const std::string &text, long caret) {
    line->ChangeValue(wxString::FromUTF8(text));
    line->SetInsertionPoint(caret);
  }
  std::string entry(int index) const { return text_of(line->current_history()->get_entry(index)); }
};

TEST_F(command_line, keeps_lines_newest_first_and_drops_only_a_repeat_of_the_newest) {
  for (const char *text : {"look", "look", "north", "look", ""}) submit(text);
  EXPECT_EQ(entry(2), "look");
  EXPECT_EQ(entry(3), "north");
  EXPECT_EQ(entry(4), "look");
  EXPECT_EQ(entry(5), "(empty slot)");
  // Every line is handed on, the empty one too; the edited line is empty again.
  EXPECT_EQ(line->lines, (std::vector<std::string>{"look", "look", "north", "look", ""}));
  EXPECT_EQ(entry(1), "");
  EXPECT_EQ(line->current_index(), 1);
  EXPECT_EQ(value(), "");
}

TEST_F(command_line, the_101st_line_pushes_out_the_oldest_and_up_stops_at_the_oldest_kept) {
  for (int i = 1; i <= 101; ++i) submit("command " + std::to_string(i));
  EXPECT_EQ(line->current_history()->capacity(), 102);
  EXPECT_EQ(entry(2), "command 101");
  EXPECT_EQ(entry(101), "command 2");
  EXPECT_EQ(entry(102), "(empty slot)");
  for (int i = 0; i < 100; ++i) press(WXK_UP);
  EXPECT_EQ(value(), "command 2");
  EXPECT_EQ(line->current_index(), 101);
  press(WXK_UP);
  EXPECT_EQ(value(), "command 2");
  EXPECT_EQ(line->current_index(), 101);
}

TEST_F(command_line, up_and_down_keep_the_edited_line_one_step_away) {
  submit("older");
  submit("newest");
  set_text("draft", 5);
  press(WXK_UP);
  EXPECT_EQ(value(), "newest");
  press(WXK_UP);
  EXPECT_EQ(value(), "older");
  press(WXK_UP);
  EXPECT_EQ(value(), "older");
  press(WXK_DOWN);
  press(WXK_DOWN);
  EXPECT_EQ(value(), "draft");
  // Below the edited line there is one empty line, and it stays empty.
  press(WXK_DOWN);
  EXPECT_EQ(value(), "");
  press(WXK_DOWN);
  EXPECT_EQ(value(), "");
  press(WXK_UP);
  EXPECT_EQ(value(), "draft");
  EXPECT_EQ(entry(1), "draft");
}

TEST_F(command_line, up_and_down_walk_the_caret_through_a_multi_line_text_first) {
  submit("recalled");
  const std::string text = "one\ntwo\nthree";
  set_text(text, 5);
  // Up: to the end of the line before, then to the start; never into the history.
  press(WXK_UP);
  EXPECT_EQ(line->GetInsertionPoint(), 3);
  press(WXK_UP);
  EXPECT_EQ(line->GetInsertionPoint(), 0);
  press(WXK_UP);
  EXPECT_EQ(line->GetInsertionPoint(), 0);
  EXPECT_EQ(value(), text);
  // Down: to the end of each following line, then to the end of the text.
  press(WXK_DOWN);
  EXPECT_EQ(line->GetInsertionPoint(), 3);
  press(WXK_DOWN);
  EXPECT_EQ(line->GetInsertionPoint(), 7);
  press(WXK_DOWN);
  EXPECT_EQ(line->GetInsertionPoint(), 13);
  EXPECT_EQ(value(), text);
  // Only at the very end does Up recall.
  press(WXK_UP);
  EXPECT_EQ(value(), "recalled");
}

TEST_F(command_line, enter_submits_with_shift_or_alt_and_control_enter_breaks_the_line) {
  for (int modifiers : {wxMOD_NONE, wxMOD_SHIFT, wxMOD_ALT}) {
    line->ChangeValue("say hi");
    EXPECT_FALSE(press(WXK_RETURN, modifiers));
  }
  line->ChangeValue("say ho");
  EXPECT_FALSE(press(WXK_NUMPAD_ENTER));
  EXPECT_EQ(line->lines, (std::vector<std::string>{"say hi", "say hi", "say hi", "say ho"}));

  ASSERT_TRUE(real_type("first"));
  ASSERT_TRUE(real_keys({"ctrl+Return"}));
  ASSERT_TRUE(real_type("second"));
  EXPECT_EQ(value(), "first\nsecond");
  real_keys({"shift+Return"});
  EXPECT_EQ(line->lines.back(), "first\nsecond");
  EXPECT_EQ(value(), "");
}

TEST_F(command_line, select_last_command_keeps_the_line_selected_for_sending_again) {
  line->set_select_last_command(1);
  submit("look");
  submit("kill rat");
  long from = -1;
  long to = -1;
  line->GetSelection(&from, &to);
  EXPECT_EQ(value(), "kill rat");
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 8);
  // Enter sends it again without storing it twice.
  press(WXK_RETURN);
  EXPECT_EQ(line->lines, (std::vector<std::string>{"look", "kill rat", "kill rat"}));
  EXPECT_EQ(entry(2), "kill rat");
  EXPECT_EQ(entry(3), "look");
  // Up recalls the command before it.
  press(WXK_UP);
  EXPECT_EQ(value(), "look");

  // Home, Left and number-pad Home put the caret at the start and drop the selection.
  for (int key : {WXK_HOME, WXK_LEFT, WXK_NUMPAD_HOME}) {
    submit("kill rat");
    EXPECT_FALSE(press(key));
    line->GetSelection(&from, &to);
    EXPECT_EQ(from, to) << key;
    EXPECT_EQ(line->GetInsertionPoint(), 0) << key;
  }
  // Typing replaces the selected line.
  submit("kill rat");
  real_type("x");
  EXPECT_EQ(value(), "x");
}

TEST_F(command_line, size_limits_of_the_history_and_of_a_submitted_line) {
  // The line holds what one line sends; set longer, it keeps its first characters, is
  // handed on so and kept whole in the history.
  const size_t limit = krel_command_line_input::line_limit;
  submit(std::string(limit, 'a'));
  EXPECT_EQ(line->lines.back(), std::string(limit, 'a'));
  EXPECT_EQ(entry(2).size(), limit);
  submit(std::string(limit + 1, 'b'));
  EXPECT_EQ(line->lines.back(), std::string(limit, 'b'));
  EXPECT_EQ(entry(2), std::string(limit, 'b'));
  // A much longer text (made of short lines: the native control lays one very long
  // line out slowly) is cut the same way.
  std::string many;
  while (many.size() < 120000) many += std::string(79, 'c') + "\n";
  submit(many);
  EXPECT_EQ(line->lines.back().size(), limit);
  EXPECT_TRUE(line->lines.back() == many.substr(0, limit));
  // Text outside ASCII is folded before it is handed on or stored.
  submit("caf\xc3\xa9 na\xc3\xafve");
  EXPECT_EQ(line->lines.back(), "cafe naive");
  EXPECT_EQ(entry(2), "cafe naive");
}

// A submitted line reaches the hook twice over: folded to ASCII, the game's text, and as
// the file system names the characters typed (UTF-8 whatever the locale; the program
// runs once more with the names in ISO-8859-1, G_FILENAME_ENCODING), for a client
// command whose argument is a path. The history shows the folded line, and keeps the
// typed line's form beside it: recalled and sent again unchanged, the line names the
// same file. A line the file system's encoding cannot name comes without a form, also
// when recalled.
TEST_F(command_line, a_submitted_line_comes_also_as_the_file_system_names_it) {
  const char *encoding = getenv("G_FILENAME_ENCODING");
  const bool latin1 = encoding != nullptr && strcasecmp(encoding, "ISO-8859-1") == 0;
  const struct {
    const char *typed;
    const char *folded;
    // The file system's form, in UTF-8 and in ISO-8859-1; null for none.
    const char *as_utf8;
    const char *as_latin1;
  } cases[] = {
      {"//debugfilename /tmp/Téléchargements/dbg-ü.log", "//debugfilename /tmp/Telechargements/dbg-ue.log",
       "//debugfilename /tmp/Téléchargements/dbg-ü.log",
       "//debugfilename /tmp/T\xe9l\xe9"
       "chargements/dbg-\xfc.log"},
      {"//debugfilename /tmp/За/x.log", "//debugfilename /tmp/../x.log", "//debugfilename /tmp/За/x.log", nullptr},
      {"look", "look", "look", "look"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    const char *form = latin1 ? c.as_latin1 : c.as_utf8;
    const std::string expected = form ? form : "(none)";
    submit(c.typed);
    EXPECT_EQ(line->lines.back(), c.folded);
    EXPECT_EQ(line->file_name_lines.back(), expected);
    EXPECT_EQ(entry(2), c.folded);

    // Another line, then the typed one recalled (Up, Up) and sent again: the control
    // shows it folded, and it names what it named when typed.
    submit("score");
    press(WXK_UP);
    press(WXK_UP);
    EXPECT_EQ(value(), c.folded);
    press(WXK_RETURN);
    EXPECT_EQ(line->lines.back(), c.folded);
    EXPECT_EQ(line->file_name_lines.back(), expected);
    EXPECT_EQ(entry(2), c.folded);
    EXPECT_EQ(entry(3), "score");

    // Kept selected after Enter (select-last-command) and sent again, the same.
    line->set_select_last_command(1);
    press(WXK_UP);
    press(WXK_RETURN);
    press(WXK_RETURN);
    line->set_select_last_command(0);
    line->Clear();
    EXPECT_EQ(line->file_name_lines.back(), expected);
    EXPECT_EQ(line->file_name_lines[line->file_name_lines.size() - 2], expected);

    // Recalled and edited, the line names files as its new text reads.
    press(WXK_UP);
    line->AppendText("x");
    press(WXK_RETURN);
    EXPECT_EQ(line->file_name_lines.back(), std::string(c.folded) + "x");
  }

  // A repeat of the newest line is not kept again, but recalled it names what the
  // repeat named.
  submit(cases[0].typed);
  submit(cases[0].folded);
  EXPECT_EQ(entry(2), cases[0].folded);
  EXPECT_NE(entry(3), cases[0].folded);
  press(WXK_UP);
  press(WXK_RETURN);
  EXPECT_EQ(line->file_name_lines.back(), cases[0].folded);

  // A line of control codes (dropped by the fold, so its folded text is short) is held
  // at the line's bound like any other: its file-system form stays short enough to keep.
  std::string dropped;
  while (dropped.size() < 4 * krel_command_line_input::history_line_limit) dropped += std::string(79, '\x01') + "\n";
  submit("say" + dropped);
  EXPECT_EQ(line->file_name_lines.back(), ("say" + dropped).substr(0, krel_command_line_input::line_limit));
  EXPECT_LT(line->lines.back().size(), 1000u);
  press(WXK_UP);
  press(WXK_RETURN);
  EXPECT_EQ(line->file_name_lines.back(), ("say" + dropped).substr(0, krel_command_line_input::line_limit));
}

TEST_F(command_line, a_held_control_key_acts_once_unless_repeating_is_its_point) {
  struct held_key {
    int code;
    size_t reaching_the_hook;
  };
  for (held_key held : {held_key{'D', 1}, held_key{WXK_BACK, 3}, held_key{WXK_PAGEDOWN, 3}, held_key{WXK_PAGEUP, 3},
                        held_key{WXK_DOWN, 1}}) {
    line->keys.clear();
    press(WXK_CONTROL, wxMOD_CONTROL, true);
    for (int i = 0; i < 3; ++i) press(held.code, wxMOD_CONTROL, true);
    release(held.code);
    release(WXK_CONTROL);
    EXPECT_EQ(line->keys.size(), held.reaching_the_hook) << held.code;
  }
  // Let go and pressed again, the key acts again.
  line->keys.clear();
  press('D', wxMOD_CONTROL);
  press('D', wxMOD_CONTROL);
  EXPECT_EQ(line->keys.size(), 2u);
}

TEST_F(command_line, number_pad_keys_reach_the_direction_hook_only_while_keypad_walking) {
  EXPECT_TRUE(press(WXK_NUMPAD_UP));
  EXPECT_TRUE(line->directions.empty());
  line->set_keypad_walking(1);
  EXPECT_FALSE(press(WXK_NUMPAD_UP));
  press(WXK_NUMPAD_PAGEUP, wxMOD_NONE, true);
  press(WXK_NUMPAD_PAGEUP, wxMOD_NONE, true);
  release(WXK_NUMPAD_PAGEUP);
  // With Control or Shift the key is an ordinary one.
  press(WXK_NUMPAD_UP, wxMOD_CONTROL);
  press(WXK_NUMPAD_UP, wxMOD_SHIFT);
  EXPECT_EQ(line->directions, (std::vector<std::string>{"2", "3", "3 held"}));

  struct code_direction {
    int code;
    int32_t direction;
  };
  for (code_direction row : {code_direction{WXK_CLEAR, 9},
                             {WXK_NUMPAD_HOME, 1},
                             {WXK_NUMPAD_LEFT, 4},
                             {WXK_NUMPAD_UP, 2},
                             {WXK_NUMPAD_RIGHT, 5},
                             {WXK_NUMPAD_DOWN, 7},
                             {WXK_NUMPAD_PAGEUP, 3},
                             {WXK_NUMPAD_PAGEDOWN, 8},
                             {WXK_NUMPAD_END, 6},
                             {WXK_NUMPAD_BEGIN, 9},
                             {WXK_NUMPAD_ADD, 11},
                             {WXK_NUMPAD_SUBTRACT, 10},
                             {WXK_NUMPAD8, 0},
                             {WXK_NUMPAD0, 0},
                             {WXK_UP, 0},
                             {304, 0},
                             {WXK_NUMPAD_DIVIDE, 0},
                             {'8', 0}}) {
    EXPECT_EQ(krel_command_line_input::keypad_direction_of(row.code), row.direction) << row.code;
  }
}

TEST_F(command_line, each_history_context_keeps_its_own_lines_and_place) {
  line->switch_history("connected");
  submit("one");
  submit("two");
  submit("three");
  press(WXK_UP);
  press(WXK_UP);
  EXPECT_EQ(line->current_index(), 3);
  line->switch_history("logged_in");
  EXPECT_EQ(line->current_index(), 1);
  submit("in game");
  line->switch_history("connected");
  EXPECT_EQ(line->current_index(), 3);
  line->SetInsertionPointEnd();
  press(WXK_DOWN);
  EXPECT_EQ(value(), "three");
  EXPECT_EQ(line->find_history("logged_in")->get_entry(2)->ToStdString(), "in game");
  EXPECT_EQ(line->find_history(nullptr), line->find_history("default"));
  EXPECT_NE(line->find_history("Connected"), line->find_history("connected"));
}

TEST_F(command_line, the_wheel_accumulates_touchpad_fractions_into_whole_notches) {
  struct turn {
    int rotation;
    int delta;
    const char *hook;  // steps remainder accumulated, or null when the hook is not called
    bool passed_on;
  };
  // The accumulator is never reset: every row continues from the one before.
  const turn turns[] = {
      {0, 120, nullptr, false},
      {60, 120, "0 60 60", true},
      {60, 120, "-1 0 120", false},
      {-60, 120, "1 60 60", false},
      {-60, 120, "0 0 0", true},
      {-60, 120, "0 -60 -60", true},
      {-60, 120, "1 0 -120", false},
      {-12, 120, "0 -12 -132", true},
      {-108, 120, "1 0 -240", false},
      {360, 120, "-3 0 120", false},
      {5, 0, "-5 0 125", false},
      {-125, 0, "125 0 0", false},
      {INT_MAX, 120, "-17895697 7 2147483647", false},
      {INT_MAX, 120, "-17895697 14 4294967294", false},
  };
  for (const turn &t : turns) {
    line->wheel.clear();
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = t.rotation;
    event.m_wheelDelta = t.delta;
    event.SetEventObject(line);
    line->ProcessWindowEvent(event);
    EXPECT_EQ(line->wheel, t.hook != nullptr ? std::vector<std::string>{t.hook} : std::vector<std::string>{})
        << t.rotation;
    EXPECT_EQ(event.GetSkipped(), t.passed_on) << t.rotation;
  }
  // Sideways scrolling is left to the native control.
  line->wheel.clear();
  wxMouseEvent sideways(wxEVT_MOUSEWHEEL);
  sideways.m_wheelRotation = 120;
  sideways.m_wheelDelta = 120;
  sideways.m_wheelAxis = wxMOUSE_WHEEL_HORIZONTAL;
  line->ProcessWindowEvent(sideways);
  EXPECT_TRUE(line->wheel.empty());
  EXPECT_TRUE(sideways.GetSkipped());
}

TEST_F(command_line, paste_takes_the_primary_selection_in_place_of_the_selection_and_only_once) {
  // Another program holds the desktop clipboard, which the native paste would read.
  served_selection other("clipboard", "desktop clipboard", [] {
    return run_beside_loop({"xclip", "-o", "-selection", "clipboard"}) == "desktop clipboard";
  });
  ASSERT_TRUE(other.serving());
  // Another program's selection goes in at the caret.
  line->ChangeValue("say there");
  line->SetInsertionPoint(4);
  set_clipboard_data("pasted words ");
  line->manual_clipboard_paste();
  EXPECT_EQ(value(), "say pasted words there");
  // Selecting in the control fills the primary selection itself: pasting then puts the
  // selected text in its own place, once.
  line->SetSelection(4, 10);
  line->manual_clipboard_paste();
  EXPECT_EQ(value(), "say pasted words there");

  // The native paste shortcut goes the same way, and the native paste does not run too.
  line->ChangeValue("x");
  line->SetInsertionPointEnd();
  set_clipboard_data(wxString::FromUTF8("caf\xc3\xa9"));
  real_keys({"shift+Insert"});
  EXPECT_EQ(value(), "xcafe");
}

TEST_F(command_line, hidden_entry_never_shows_never_reaches_the_selection_or_history_and_stays_hidden) {
  real_type("visible");
  EXPECT_GT(brightest_pixel("command_line_visible.png"), 200) << "plain text shows";
  line->Clear();
  submit("look");
  line->set_select_last_command(1);
  line->begin_password_mode();
  EXPECT_EQ(line->echo_allowed(), 0);

  for (const char *secret : {"hunter2", "second secret"}) {
    real_type(secret);
    ASSERT_EQ(value(), secret);
    EXPECT_LT(brightest_pixel(std::string("command_line_hidden_") + (secret[0] == 'h' ? "1" : "2") + ".png"), 40)
        << secret << " shows";
    // Neither keys nor the mouse select it; nothing is copied.
    real_keys({"shift+Home", "ctrl+a", "shift+Left", "ctrl+c", "ctrl+Insert", "shift+Delete"});
    real_drag(2, 200);
    long from = -1;
    long to = -1;
    line->GetSelection(&from, &to);
    EXPECT_EQ(from, to) << secret;
    EXPECT_EQ(value(), secret);
    EXPECT_EQ(primary_selection().find(secret), std::string::npos) << secret;
    EXPECT_TRUE(line->selection_is_empty());
    // The history keys do not keep it in the edited slot.
    line->SetInsertionPointEnd();
    press(WXK_UP);
    press(WXK_DOWN);
    EXPECT_EQ(entry(1), "");
    EXPECT_EQ(value(), secret);
    // Submitted: handed on, neither stored nor left selected.
    press(WXK_RETURN);
    EXPECT_EQ(line->lines.back(), secret);
    EXPECT_EQ(line->file_name_lines.back(), "(none)");
    EXPECT_EQ(entry(2), "look");
    EXPECT_EQ(value(), "");
  }
  EXPECT_EQ(run_beside_loop({"xclip", "-o", "-selection", "clipboard"}).find("secret"), std::string::npos);

  // A line typed hidden is gone when the mode ends; what follows shows again.
  real_type("half typed");
  line->end_password_mode();
  EXPECT_EQ(value(), "");
  EXPECT_EQ(line->echo_allowed(), 1);
  real_type("shown");
  EXPECT_GT(brightest_pixel("command_line_after_hidden.png"), 200);
}

}  // namespace
