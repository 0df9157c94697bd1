#pragma once
// A text button that sends a command line when clicked, as if the player had typed it:
// the direction buttons and the hint buttons are made of these. The line goes through
// the main frame's process_user_command with local echo, the road of lines whose text
// the player did not type, so a command the server put behind a button can never run
// one of the client's own "//" commands. A click on an enabled or a disabled button
// alike hands the keyboard focus back to the command line and brings the main display
// to its newest text. Main thread only.

#include <wx/event.h>

#include <cstdint>

#include "widgets/newbie_flashable_button.h"

class krel_command_button : public newbie_flashable_button {
 public:
  static constexpr int command_size = 400;
  // Longest tool tip kept; the server chooses the text of most of them.
  static constexpr int tooltip_size = 1024;

  explicit krel_command_button(wxWindow *parent);
  ~krel_command_button() override;

  // Label and command null are empty; a command longer than 399 characters is cut. The
  // button gets the tool tip (null: none) and is enabled (state 0) or disabled (state 2).
  void setup(const char *new_label, const char *new_command, int enabled, const char *tooltip = nullptr);
  // Empty label, no command, no tool tip, disabled.
  void clear();
  // The toolkit is told only when the text differs from the one shown; a longer text
  // keeps its first tooltip_size - 1 characters.
  void set_tooltip(const char *text);

  // What a click does (also from the toolkit's button event).
  void clicked();

  const char *get_command() const { return command; }

 private:
  void on_button(wxCommandEvent &event);
  // The image button ignores every mouse event while disabled; a press still brings the
  // player back to the command line here.
  void on_left_down(wxMouseEvent &event);

  char command[command_size];

  wxDECLARE_EVENT_TABLE();
};
