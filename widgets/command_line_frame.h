#pragma once
// What the command line asks of the main frame: the command processor that every
// finished line, number-pad direction and F-key word goes to, the login state, the
// main display's messages for the player, and the frame's small operations on its
// children (scrolling and selection of the main display and the channel window, the
// break and suspend lines, font and panel sizes, the automap and the pop-up buttons). The main frame lives above the
// widget layer and installs itself here; until then (and in runs without a frame) a stand-in drops every command and
// answers as a frame whose views follow their newest text, with nothing selected and nobody logged in, so no caller
// needs a null test. Main thread only.
//
// process_user_command and login_state have the signatures of the frame's protocol
// services (client/main_frame_services.h): one method of the frame serves both.

#include <cstdint>

class krel_command_line_frame {
 public:
  virtual ~krel_command_line_frame() = default;

  // One line of the player's input; echo 0 keeps it out of the main display.
  virtual void process_user_command(const char *line, int32_t echo) = 0;
  // A line the player typed, with the same line as the file system names its characters
  // (as_file_names, null when there is none) for a client command whose argument is a
  // path. Frames that take no path from a line take it as process_user_command.
  virtual void process_typed_line(const char *line, const char *, int32_t echo) { process_user_command(line, echo); }
  // 0 disconnected, 1 creating a character, 2 logged in, 3 logged off.
  virtual int32_t login_state() = 0;
  // A message for the player in the main display (a client message).
  virtual void show_client_message(const char *text) = 0;

  // The main display. Freezing stops it following the newest text; scroll_main_up and
  // scroll_main_down (n lines) and the page forms freeze it first.
  virtual int32_t main_display_is_following() = 0;
  virtual void main_display_scroll_to_bottom() = 0;
  // The same, as the F-keys and buttons call it.
  virtual void scroll_to_bottom() = 0;
  virtual void main_display_enter_scrollback() = 0;
  virtual void scroll_main_up(int32_t lines) = 0;
  virtual void scroll_main_down(int32_t lines) = 0;
  virtual void page_main_up() = 0;
  virtual void page_main_down() = 0;
  virtual int32_t main_display_has_selection() = 0;
  virtual void clear_main_selection() = 0;

  // The channel window's current display; flag 1 follows the newest text, 0 freezes.
  virtual int32_t channel_is_following() = 0;
  virtual void channel_scroll_to_bottom(int32_t flag) = 0;
  virtual void clear_channel_selection() = 0;

  // The one-character lines 0x03 and 0x1A.
  virtual void send_break() = 0;
  virtual void send_suspend() = 0;

  virtual void font_bigger() = 0;
  virtual void font_smaller() = 0;
  virtual void grow_channel_window() = 0;
  virtual void shrink_channel_window() = 0;
  virtual void grow_input_height() = 0;
  virtual void shrink_input_height() = 0;
  virtual void toggle_automap() = 0;
  virtual void increase_map_size() = 0;
  virtual void decrease_map_size() = 0;
  // number is 1-based.
  virtual void toggle_popup_button(int32_t number) = 0;
};

// The installed frame, or the stand-in; never null.
krel_command_line_frame *krel_command_frame();
// Installs frame (null: the stand-in) and answers the frame it replaces (null: none).
krel_command_line_frame *krel_install_command_frame(krel_command_line_frame *frame);
