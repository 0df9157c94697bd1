#pragma once
// The client's command line: the command-line input whose hooks tie it to the game.
// Finished lines and number-pad directions go to the main frame's command processor
// with local echo; a paste or a drop that the line's bound cut is told in the main
// display; F1 to F12 become the short words "f01" to "f12" (with a "c", "s" or
// "a" in front for Control, Shift or Alt) sent without echo while logged in; Control
// keys drive the views (scrolling the main display, font size, automap, pop-up buttons,
// panel switches, the primary selection, break and suspend); the wheel over the command
// line scrolls the main display three lines a turn.
//
// The editor keeps no state of its own: every key reads the main frame
// (command_line_frame.h) and the settings (view_settings.h) at the moment it is pressed.
// The key maps are tables (wendle_command_line_editor.cpp). Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_command_line_input.h"

class wendle_command_line_editor : public krel_command_line_input {
 public:
  wendle_command_line_editor(wxWindow *parent, wxWindowID id, const wxString &name, int32_t history_size);

  int handle_mouse_wheel(int32_t steps, int32_t remainder, int64_t accumulated) override;
  void handle_input_line(const char *line, const char *as_file_names) override;
  int handle_keypad_direction(int32_t direction, int32_t repeated) override;
  int handle_key(int32_t key_code, int32_t control, int32_t alt, int32_t shift) override;
  // Tells the player in the main display, as a line too long for the server is told.
  void handle_insertion_cut(insertion_source source, long kept, long offered) override;
  // Tells the player the same way.
  void handle_paste_unanswered() override;

  // F1 to F12: sends the word and answers 1; any other key: 0, nothing sent.
  int send_function_key(int32_t key_code, int32_t control, int32_t alt, int32_t shift);

  // The command word of a number-pad direction (1 to 11), or null.
  static const char *keypad_direction_word(int32_t direction);

 private:
  // Control+C: copies the line's selection, or cancels.
  void copy_or_cancel();
  // Control+Q and Escape: makes a frozen view follow again; Escape clears when none was.
  void resume(bool clear_when_following);
  // Any other key: a frozen main display follows the typing again unless the scroll-back
  // locks.
  void general_rule();
};
