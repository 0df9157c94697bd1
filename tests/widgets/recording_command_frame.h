/*
 * Replaces the two interfaces the command line talks to with one object that logs what it is asked
 * to do and answers queries from values a test sets. Construction installs the object for both
 * interfaces and destruction puts back whatever was installed before, so nested instances must end
 * in reverse order of creation. Commands append to one shared log, which take() joins and empties.
 * A few commands also change the answer fields, so a later query in the same test sees their
 * effect.
 */
#pragma once
// A main frame and settings for the command-line tests. While one is in scope it is
// installed in place of the stand-in; every call the command line makes on it is noted
// as one line, "process_user_command(north,1)", "scroll_main_up(3)", "set(hpbar_enable,0)",
// oldest first. The answers (login state, following flags, selections, setting values)
// are plain fields. Reading them is not noted.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "widgets/command_line_frame.h"
#include "widgets/view_settings.h"

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// setting missing here; at run time such a value gives "?".
inline const char *setting_name(krel_view_setting which) {
  switch (which) {
    case krel_view_setting::group_status_display:
      return "group_status_display";
    case krel_view_setting::hpbar_enable:
      return "hpbar_enable";
    case krel_view_setting::enemy_hpbar_enable:
      return "enemy_hpbar_enable";
    case krel_view_setting::exp_display:
      return "exp_display";
    case krel_view_setting::fkey_button_display:
      return "fkey_button_display";
    case krel_view_setting::popup_display:
      return "popup_display";
    case krel_view_setting::mw_scrollbar_enable:
      return "mw_scrollbar_enable";
    case krel_view_setting::locking_scrollback_enable:
      return "locking_scrollback_enable";
    case krel_view_setting::automap_display:
      return "automap_display";
  }
  return "?";
}

class recording_command_frame : public krel_command_line_frame, public krel_view_settings {
 public:
  // The answer fields and the log are declared before the two saved pointers, so they are already
  // initialised when the object becomes reachable through the install calls.
  recording_command_frame()
      : previous_frame(krel_install_command_frame(this)), previous_settings(krel_install_view_settings(this)) {}
  ~recording_command_frame() override {
    // Undone in the reverse order of the constructor.
    krel_install_view_settings(previous_settings);
    krel_install_command_frame(previous_frame);
  }
  // A copy would hold the same saved pointers, and its destructor would reinstall them while the
  // first object may still be in use.
  recording_command_frame(const recording_command_frame &) = delete;
  recording_command_frame &operator=(const recording_command_frame &) = delete;

  void process_user_command(const char *line, int32_t echo) override {
    // Building a std::string from a null pointer is undefined, so null is logged as the text
    // (null).
    note("process_user_command(" + std::string(line != nullptr ? line : "(null)") + "," + std::to_string(echo) + ")");
  }
  int32_t login_state() override { return login; }
  void show_client_message(const char *text) override {
    note("show_client_message(" + std::string(text != nullptr ? text : "(null)") + ")");
  }
  int32_t main_display_is_following() override { return main_following; }
  void main_display_scroll_to_bottom() override {
    note("main_display_scroll_to_bottom()");
    main_following = 1;
  }
  void scroll_to_bottom() override {
    note("scroll_to_bottom()");
    // Shares main_following with main_display_scroll_to_bottom(); only the logged name tells the
    // two calls apart.
    main_following = 1;
  }
  void main_display_enter_scrollback() override {
    note("main_display_enter_scrollback()");
    main_following = 0;
  }
  // Scrolling by lines or pages leaves main_following alone; a test that needs the scrolled-back
  // state sets the field or goes through main_display_enter_scrollback().
  void scroll_main_up(int32_t lines) override { note("scroll_main_up(" + std::to_string(lines) + ")"); }
  void scroll_main_down(int32_t lines) override { note("scroll_main_down(" + std::to_string(lines) + ")"); }
  void page_main_up() override { note("page_main_up()"); }
  void page_main_down() override { note("page_main_down()"); }
  int32_t main_display_has_selection() override { return main_selection; }
  void clear_main_selection() override {
    note("clear_main_selection()");
    main_selection = 0;
  }
  int32_t channel_is_following() override { return channel_following; }
  void channel_scroll_to_bottom(int32_t flag) override {
    note("channel_scroll_to_bottom(" + std::to_string(flag) + ")");
    // The flag is stored as given, so a call with 0 leaves the channel not following.
    channel_following = flag;
  }
  void clear_channel_selection() override { note("clear_channel_selection()"); }
  void send_break() override { note("send_break()"); }
  void send_suspend() override { note("send_suspend()"); }
  void font_bigger() override { note("font_bigger()"); }
  void font_smaller() override { note("font_smaller()"); }
  void grow_channel_window() override { note("grow_channel_window()"); }
  void shrink_channel_window() override { note("shrink_channel_window()"); }
  void grow_input_height() override { note("grow_input_height()"); }
  void shrink_input_height() override { note("shrink_input_height()"); }
  void toggle_automap() override { note("toggle_automap()"); }
  void increase_map_size() override { note("increase_map_size()"); }
  void decrease_map_size() override { note("decrease_map_size()"); }
  void toggle_popup_button(int32_t number) override { note("toggle_popup_button(" + std::to_string(number) + ")"); }

  int32_t get_setting(krel_view_setting which) override {
    // Looks up with find, since operator[] would add an entry for a setting that was merely read;
    // one never set answers 0.
    auto found = settings.find(which);
    return found != settings.end() ? found->second : 0;
  }
  void set_setting(krel_view_setting which, int32_t value) override {
    note("set(" + std::string(setting_name(which)) + "," + std::to_string(value) + ")");
    settings[which] = value;
  }

  // The calls noted since the last take, joined by " " (empty when none).
  std::string take() {
    std::string joined;
    // The separator goes in only once joined holds text: two calls give "font_bigger()
    // send_break()". Spaces inside a logged argument are not escaped.
    for (const std::string &call : calls) joined += (joined.empty() ? "" : " ") + call;
    // Emptying the log makes each take() cover only the calls since the one before.
    calls.clear();
    return joined;
  }

  int32_t login = 0;
  int32_t main_following = 1;
  int32_t main_selection = 0;
  int32_t channel_following = 1;
  std::map<krel_view_setting, int32_t> settings;
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }

  krel_command_line_frame *previous_frame;
  krel_view_settings *previous_settings;
};
