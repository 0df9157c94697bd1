// The client's command line against a recording main frame and settings: the Control,
// plain and F-key maps as tables, resume and Escape in each state of the two views,
// copy-or-cancel, the general rule with and without locking scroll-back, typed lines,
// number-pad walking (held keys walk once) and the wheel. The paths that run through the
// toolkit's key handling are also driven with real key events (xdotool).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_test_support.h"
#include "program_beside_loop.h"
#include "recording_command_frame.h"
#include "widgets/clipboard.h"
#include "widgets/wendle_command_line_editor.h"

namespace {

using setting = krel_view_setting;

// Joins a shown command line to a recorder that stands in for the main frame and the settings.
// Tests send a key to the line and compare the recorder's calls, written as one string in the
// order they were made. Taking that string also empties it, so each check sees only what came
// since the last one.
class command_line_editor : public testing::Test, public shown_command_line<wendle_command_line_editor> {
 protected:
  void SetUp() override {
    // State 2 is the one in which F-keys send commands. The other states, 0, 1 and 3, leave them
    // as ordinary keys.
    recorder.login = 2;
    // The values are a mix of on and off, so the toggles are seen working in both directions: 1
    // and 2 turn to 0, and 0 turns to 1.
    recorder.settings = {{setting::group_status_display, 2}, {setting::hpbar_enable, 1},
                         {setting::enemy_hpbar_enable, 0},   {setting::exp_display, 1},
                         {setting::fkey_button_display, 1},  {setting::popup_display, 0},
                         {setting::mw_scrollbar_enable, 1},  {setting::locking_scrollback_enable, 0}};
  }
  // Both views follow, nothing is selected, and the line holds some text.
  void fresh_state() {
    recorder.main_following = 1;
    recorder.channel_following = 1;
    recorder.main_selection = 0;
    recorder.calls.clear();
    // ChangeValue replaces the text without sending a text event, so setting up the line does not
    // look like typing.
    line->ChangeValue("typed");
    line->SetInsertionPointEnd();
  }

  recording_command_frame recorder;
};

// One key pressed with Control, the calls it must cause, and whether the line is empty afterwards.
// An empty calls string means that the key causes no call, not that it is left unhandled.
struct key_row {
  int code;
  int shift;
  const char *calls;
  bool empties_the_line;
};

TEST_F(command_line_editor, control_key_map) {
  // Shift with 6 or 0 is taken but does nothing. Q is quiet here too, because both views follow
  // already. Control with 0 stands for the tenth popup button, not for a button 0.
  const key_row rows[] = {
      {'+', 0, "font_bigger()", false},
      {'+', 1, "grow_channel_window()", false},
      {'=', 0, "font_bigger()", false},
      {'=', 1, "grow_channel_window()", false},
      {WXK_NUMPAD_ADD, 0, "font_bigger()", false},
      {WXK_NUMPAD_ADD, 1, "grow_channel_window()", false},
      {'-', 0, "font_smaller()", false},
      {'-', 1, "shrink_channel_window()", false},
      {'_', 0, "font_smaller()", false},
      {WXK_NUMPAD_SUBTRACT, 1, "shrink_channel_window()", false},
      {'1', 0, "toggle_popup_button(1)", false},
      {'5', 0, "toggle_popup_button(5)", false},
      {'9', 0, "toggle_popup_button(9)", false},
      {'0', 0, "toggle_popup_button(10)", false},
      {'1', 1, "toggle_automap()", false},
      {'2', 1, "set(group_status_display,0)", false},
      {'3', 1, "set(hpbar_enable,0)", false},
      {'4', 1, "set(enemy_hpbar_enable,1)", false},
      {'5', 1, "set(exp_display,0)", false},
      {'6', 1, "", false},
      {'7', 1, "set(fkey_button_display,0)", false},
      {'8', 1, "set(popup_display,1)", false},
      {'9', 1, "set(mw_scrollbar_enable,0)", false},
      {'0', 1, "", false},
      {'C', 0, "send_break()", true},
      {'D', 0, "send_break()", true},
      {'D', 1, "send_break()", true},
      {'K', 0, "", true},
      {'M', 0, "toggle_automap()", false},
      {'P', 0, "set(hpbar_enable,0)", false},
      {'Q', 0, "", false},
      {'S', 0, "main_display_enter_scrollback()", false},
      {'Z', 1, "main_display_enter_scrollback()", false},
      {'[', 0, "decrease_map_size()", false},
      {'[', 1, "shrink_input_height()", false},
      {']', 0, "increase_map_size()", false},
      {']', 1, "grow_input_height()", false},
      {'\\', 0, "send_suspend()", true},
      {WXK_UP, 0, "page_main_up()", false},
      {WXK_UP, 1, "scroll_main_up(2)", false},
      {WXK_PAGEUP, 0, "page_main_up()", false},
      {WXK_PAGEUP, 1, "scroll_main_up(2)", false},
      {WXK_DOWN, 0, "page_main_down()", false},
      {WXK_DOWN, 1, "scroll_main_down(2)", false},
      {WXK_PAGEDOWN, 0, "page_main_down()", false},
      {WXK_PAGEDOWN, 1, "scroll_main_down(2)", false},
      {WXK_ESCAPE, 0, "clear_main_selection() clear_channel_selection()", true},
      {WXK_F1, 0, "process_user_command(cf01,0) scroll_to_bottom()", false},
      {WXK_F3, 1, "process_user_command(cf03,0) scroll_to_bottom()", false},
  };
  for (const key_row &row : rows) {
    // Puts the settings back before each row, so every toggle starts from the same values. Shift+3
    // and P both switch hpbar_enable and must both send 0, whichever comes first.
    SetUp();
    fresh_state();
    // The arguments after the code are control, alt and shift. A result of 1 means that the key
    // was used up, and 0 leaves it to the native control.
    EXPECT_EQ(line->handle_key(row.code, 1, 0, row.shift), 1) << row.code << " shift " << row.shift;
    EXPECT_EQ(recorder.take(), row.calls) << row.code << " shift " << row.shift;
    EXPECT_EQ(value(), row.empties_the_line ? "" : "typed") << row.code << " shift " << row.shift;
  }
  // Keys outside the map reach the native control.
  fresh_state();
  EXPECT_EQ(line->handle_key('A', 1, 0, 0), 0);
  EXPECT_EQ(recorder.take(), "");
}

TEST_F(command_line_editor, plain_and_function_key_map) {
  struct row {
    int code;
    int control;
    int alt;
    int shift;
    int result;
    const char *calls;
  };
  // Control wins over Shift, and Shift over Alt: Control+Shift+F3 sends cf03 and Alt+Shift+F7
  // sends sf07. With no modifier there is no prefix, as in f01. F13 is outside the range and stays
  // with the native control.
  const row rows[] = {
      {WXK_PAGEUP, 0, 0, 0, 1, "page_main_up()"},
      {WXK_PAGEDOWN, 0, 0, 0, 1, "page_main_down()"},
      {WXK_PAGEDOWN, 0, 0, 1, 1, "page_main_down()"},
      {WXK_F1, 0, 0, 0, 1, "process_user_command(f01,0) scroll_to_bottom()"},
      {WXK_F5, 0, 0, 1, 1, "process_user_command(sf05,0) scroll_to_bottom()"},
      {WXK_F12, 0, 1, 0, 1, "process_user_command(af12,0) scroll_to_bottom()"},
      {WXK_F3, 1, 0, 1, 1, "process_user_command(cf03,0) scroll_to_bottom()"},
      {WXK_F7, 0, 1, 1, 1, "process_user_command(sf07,0) scroll_to_bottom()"},
      {'A', 0, 0, 0, 0, ""},
      {WXK_UP, 0, 0, 0, 0, ""},
      {WXK_F13, 0, 0, 0, 0, ""},
  };
  for (const row &r : rows) {
    fresh_state();
    EXPECT_EQ(line->handle_key(r.code, r.control, r.alt, r.shift), r.result) << r.code;
    EXPECT_EQ(recorder.take(), r.calls) << r.code;
  }
  // Before login the F-keys are ordinary keys.
  for (int32_t state : {0, 1, 3}) {
    recorder.login = state;
    fresh_state();
    EXPECT_EQ(line->handle_key(WXK_F5, 0, 0, 1), 0);
    EXPECT_EQ(recorder.take(), "");
  }
  EXPECT_EQ(line->send_function_key('A', 0, 0, 0), 0);
  EXPECT_EQ(recorder.take(), "");
}

TEST_F(command_line_editor, resume_and_escape_in_each_state_of_the_two_views) {
  struct row {
    int code;
    int main_following;
    int channel_following;
    const char *calls;
    bool empties_the_line;
  };
  // The main display comes first: when both views are frozen, one key press resumes it alone and
  // leaves the channel window as it is. Once both follow, Q has nothing to do, while Escape goes
  // on to clear the selections and the line.
  const row rows[] = {
      {'Q', 0, 0, "main_display_scroll_to_bottom()", false},
      {WXK_ESCAPE, 0, 1, "main_display_scroll_to_bottom()", false},
      {'Q', 1, 0, "channel_scroll_to_bottom(1)", false},
      {WXK_ESCAPE, 1, 0, "channel_scroll_to_bottom(1)", false},
      {'Q', 1, 1, "", false},
      {WXK_ESCAPE, 1, 1, "clear_main_selection() clear_channel_selection()", true},
  };
  for (const row &r : rows) {
    for (int control : {0, 1}) {
      // Q without Control is a letter to be typed, so only Escape is tried both ways.
      if (r.code == 'Q' && control == 0) continue;
      fresh_state();
      recorder.main_following = r.main_following;
      recorder.channel_following = r.channel_following;
      EXPECT_EQ(line->handle_key(r.code, control, 0, 0), 1);
      EXPECT_EQ(recorder.take(), r.calls) << r.code << " " << r.main_following << r.channel_following;
      EXPECT_EQ(value(), r.empties_the_line ? "" : "typed") << r.code;
    }
  }
}

TEST_F(command_line_editor, control_c_copies_a_selection_or_cancels) {
  // A selection in the line goes to the primary selection; nothing is cancelled.
  fresh_state();
  // Puts a different text in place first, so "rat" can only be there because this key press copied
  // it.
  set_clipboard_data("elsewhere");
  line->ChangeValue("kill rat");
  // Positions 5 to 8 cover "rat", as "kill " takes up 0 to 4.
  line->SetSelection(5, 8);
  EXPECT_EQ(line->handle_key('C', 1, 0, 0), 1);
  EXPECT_EQ(primary_selection(), "rat");
  EXPECT_EQ(recorder.take(), "");
  EXPECT_EQ(value(), "kill rat");
  long from = -1;
  long to = -1;
  line->GetSelection(&from, &to);
  // Copying collapses the selection. The next Control+C therefore finds nothing selected in the
  // line and cancels.
  EXPECT_EQ(from, to);

  // Nothing selected: the line is emptied, then the main display's selection is
  // cleared, or, without one, the break line goes out.
  fresh_state();
  // A selection in the main display takes the place of the break, so the first press clears it and
  // sends nothing.
  recorder.main_selection = 1;
  line->handle_key('C', 1, 0, 0);
  EXPECT_EQ(recorder.take(), "clear_main_selection()");
  EXPECT_EQ(value(), "");
  fresh_state();
  line->handle_key('C', 1, 0, 0);
  EXPECT_EQ(recorder.take(), "send_break()");

  // Hidden text is never copied.
  fresh_state();
  set_clipboard_data("elsewhere");
  line->begin_password_mode();
  line->ChangeValue("secret");
  line->SetSelection(0, 6);
  // In password mode the selection is passed over and the key cancels, so the break goes out and
  // the line is emptied as if nothing were selected.
  EXPECT_EQ(line->handle_key('C', 1, 0, 0), 1);
  EXPECT_EQ(recorder.take(), "send_break()");
  EXPECT_EQ(value(), "");
  EXPECT_NE(primary_selection(), "secret");
  line->end_password_mode();
}

TEST_F(command_line_editor, a_paste_or_drop_that_was_cut_is_told_once_in_the_main_display) {
  // Control+V of a selection longer than a line: the line takes what it holds, and the
  // main display says so once; a second paste finds the line full and says that.
  fresh_state();
  // Takes out the "typed" that fresh_state left. Its five characters would otherwise use up room
  // and change the count in the message.
  line->Clear();
  served_selection primary("primary", std::string(7000, 'x'));
  ASSERT_TRUE(primary.serving());
  EXPECT_EQ(line->handle_key('V', 1, 0, 0), 1);
  // The other program hands the text over while the loop runs.
  pump_until([&] { return line->GetLastPosition() == krel_command_line_input::line_limit; });
  pump_a_while();
  EXPECT_EQ(line->GetLastPosition(), krel_command_line_input::line_limit);
  EXPECT_EQ(recorder.take(),
            "show_client_message(That paste was too long for the command line: only its first 5998 of 7000 characters "
            "went in.)");
  EXPECT_EQ(line->handle_key('V', 1, 0, 0), 1);
  // The second paste changes nothing in the line that could be waited for. The condition is never
  // true, so the loop runs for its whole time limit.
  pump_until([] { return false; }, 100);
  EXPECT_EQ(recorder.take(),
            "show_client_message(The command line is full: none of the 7000 characters of that paste went in.)");
  // Typing into the full line just stops.
  ASSERT_TRUE(real_type("abc"));
  EXPECT_EQ(line->GetLastPosition(), krel_command_line_input::line_limit);
  EXPECT_EQ(recorder.take(), "");

  // A drop names itself.
  line->handle_insertion_cut(krel_command_line_input::insertion_source::drop, 5997, 629145);
  EXPECT_EQ(recorder.take(),
            "show_client_message(That dropped text was too long for the command line: only its first 5997 of 629145 "
            "characters went in.)");
}

TEST_F(command_line_editor, typing_into_a_frozen_main_display_follows_it_unless_the_scroll_back_locks) {
  fresh_state();
  recorder.main_following = 0;
  // The result is 0 although the display was scrolled: the letter must still reach the native
  // control and appear in the line.
  EXPECT_EQ(line->handle_key('A', 0, 0, 0), 0);
  EXPECT_EQ(recorder.take(), "main_display_scroll_to_bottom()");

  recorder.settings[setting::locking_scrollback_enable] = 1;
  fresh_state();
  recorder.main_following = 0;
  EXPECT_EQ(line->handle_key('A', 0, 0, 0), 0);
  // With the lock on, neither key sends the scroll of the main display that the letter sent above.
  // The scroll_to_bottom() after the command belongs to the F-key itself and stays.
  EXPECT_EQ(line->handle_key(WXK_F5, 0, 0, 0), 1);
  EXPECT_EQ(recorder.take(), "process_user_command(f05,0) scroll_to_bottom()");

  // A submitted line always follows again first, locked or not.
  fresh_state();
  recorder.main_following = 0;
  submit("say hello");
  // The scroll comes before the command. The second argument is 1 for a submitted line and for a
  // walking step, and 0 for an F-key's command.
  EXPECT_EQ(recorder.take(), "main_display_scroll_to_bottom() process_user_command(say hello,1)");
  // An empty line is sent as well. No scroll goes with it, since the display follows again after
  // the line before.
  submit("");
  EXPECT_EQ(recorder.take(), "process_user_command(,1)");
}

TEST_F(command_line_editor, number_pad_walks_one_step_per_press_while_keypad_walking) {
  struct row {
    int code;
    int modifiers;
    const char *calls;
  };
  // The last row is the digit 8 itself, as the pad gives it with Num Lock on: it is not a walking
  // key, so numbers can still be typed. With Control, plus and minus go to the Control map and
  // change the font instead of walking up or down.
  const row rows[] = {
      {WXK_NUMPAD_UP, wxMOD_NONE, "process_user_command(north,1)"},
      {WXK_NUMPAD_HOME, wxMOD_NONE, "process_user_command(northwest,1)"},
      {WXK_NUMPAD_PAGEUP, wxMOD_NONE, "process_user_command(northeast,1)"},
      {WXK_NUMPAD_LEFT, wxMOD_NONE, "process_user_command(west,1)"},
      {WXK_NUMPAD_RIGHT, wxMOD_NONE, "process_user_command(east,1)"},
      {WXK_NUMPAD_END, wxMOD_NONE, "process_user_command(southwest,1)"},
      {WXK_NUMPAD_DOWN, wxMOD_NONE, "process_user_command(south,1)"},
      {WXK_NUMPAD_PAGEDOWN, wxMOD_NONE, "process_user_command(southeast,1)"},
      {WXK_NUMPAD_BEGIN, wxMOD_NONE, "process_user_command(scan -wendle,1)"},
      {WXK_CLEAR, wxMOD_NONE, "process_user_command(scan -wendle,1)"},
      {WXK_NUMPAD_ADD, wxMOD_NONE, "process_user_command(up,1)"},
      {WXK_NUMPAD_SUBTRACT, wxMOD_NONE, "process_user_command(down,1)"},
      {WXK_NUMPAD_ADD, wxMOD_CONTROL, "font_bigger()"},
      {WXK_NUMPAD_SUBTRACT, wxMOD_CONTROL, "font_smaller()"},
      {WXK_NUMPAD8, wxMOD_NONE, ""},
  };
  line->set_keypad_walking(1);
  for (const row &r : rows) {
    fresh_state();
    press(r.code, r.modifiers);
    EXPECT_EQ(recorder.take(), r.calls) << r.code;
  }

  // Held down, the key walks once; let go and pressed again, it walks again.
  fresh_state();
  // Repeats of a held key come as further presses with no release between them. Only the first of
  // the four walks, and the release below makes the key ready again.
  for (int i = 0; i < 4; ++i) press(WXK_NUMPAD_UP, wxMOD_NONE, true);
  release(WXK_NUMPAD_UP);
  press(WXK_NUMPAD_UP);
  EXPECT_EQ(recorder.take(), "process_user_command(north,1) process_user_command(north,1)");

  // A frozen main display follows the walk.
  fresh_state();
  recorder.main_following = 0;
  press(WXK_NUMPAD_DOWN);
  EXPECT_EQ(recorder.take(), "main_display_scroll_to_bottom() process_user_command(south,1)");

  // Without keypad walking the keys are ordinary ones.
  line->set_keypad_walking(0);
  fresh_state();
  EXPECT_TRUE(press(WXK_NUMPAD_UP));
  EXPECT_EQ(recorder.take(), "");

  // The words belong to directions 1 to 11, as many as the table above sends: eight compass
  // points, up, down and the scan. The numbers just outside, 0 and 12, must give null, which
  // callers have to expect.
  for (int32_t direction = 0; direction <= 12; ++direction) {
    const char *word = wendle_command_line_editor::keypad_direction_word(direction);
    EXPECT_EQ(word == nullptr, direction == 0 || direction == 12) << direction;
  }
}

TEST_F(command_line_editor, real_keys_through_the_toolkit) {
  line->set_keypad_walking(1);
  fresh_state();
  line->Clear();
  // One run through all the routes, so that the order of the calls is checked across them.
  // Control+Shift+F3 again counts as Control, and Control+D at the end sends the break and leaves
  // the line empty.
  ASSERT_TRUE(real_keys({"KP_Up", "KP_Begin", "KP_Add", "F5", "shift+F5", "ctrl+shift+F3", "ctrl+shift+2", "ctrl+d"}));
  EXPECT_EQ(recorder.take(),
            "process_user_command(north,1) process_user_command(scan -wendle,1) process_user_command(up,1) "
            "process_user_command(f05,0) scroll_to_bottom() process_user_command(sf05,0) scroll_to_bottom() "
            "process_user_command(cf03,0) scroll_to_bottom() set(group_status_display,0) send_break()");
  EXPECT_EQ(value(), "");

  // Before login an F-key is typed into the line as the native control takes it.
  recorder.login = 0;
  ASSERT_TRUE(real_type("say hi"));
  ASSERT_TRUE(real_keys({"F5", "Return"}));
  // F5 leaves no trace in the result: it sends no command of its own and adds nothing to the text
  // that Return submits.
  EXPECT_EQ(recorder.take(), "process_user_command(say hi,1)");
}

TEST_F(command_line_editor, the_wheel_scrolls_the_main_display_three_lines_a_turn) {
  struct turn {
    int rotation;
    const char *calls;
    bool passed_on;
  };
  // With a delta of 120, the event of -360 covers three notches but scrolls three lines like a
  // single one. It also leaves nothing over, because the next -60 does nothing alone. The second
  // -60 completes a notch with the first and scrolls; -30 again falls short.
  const turn turns[] = {
      {120, "scroll_main_up(3)", false},
      {-360, "scroll_main_down(3)", false},
      {-60, "", true},
      {-60, "scroll_main_down(3)", false},
      {-30, "", true},
  };
  for (const turn &t : turns) {
    recorder.calls.clear();
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.m_wheelRotation = t.rotation;
    event.m_wheelDelta = 120;
    event.SetEventObject(line);
    line->ProcessWindowEvent(event);
    EXPECT_EQ(recorder.take(), t.calls) << t.rotation;
    // An event that completes no notch is passed on to other handlers, while one that scrolls is
    // used up.
    EXPECT_EQ(event.GetSkipped(), t.passed_on) << t.rotation;
  }
}

}  // namespace
