#pragma once
// The framed strip at the bottom of the main frame that holds the command-line editor:
// it places the editor inside a bevel two pixels in from the sides and one from the top
// and bottom, hands it the keyboard focus and the display font, and can flash the bevel
// (the server's "flash" word for the input window). It also prints the recent commands
// of the current history into the main display ("//history"). Main (GUI) thread only.

#include <cstdint>

#include "widgets/embedded_window.h"
#include "widgets/wendle_command_line_editor.h"

class krel_input_window : public krel_embedded_window {
 public:
  // Lines kept by the editor's histories.
  static constexpr int32_t history_size = 100;
  // Fires of a flash and the time between them, in ms.
  static constexpr int flash_fires = 20;
  static constexpr int flash_period = 200;
  // The least height a player can give the input line. The editor is shown only in a
  // window at least as tall: much shorter, the toolkit cannot lay out the editor's own
  // scroll bar (it reports a failed assertion), and the editor shows no line anyway.
  static constexpr int least_height = 24;

  // The window is called name followed by " input window"; the editor takes id and name
  // as given, and its "disconnected" history starts with "connect" as the newest line.
  krel_input_window(wxWindow *parent, wxWindowID id, const wxString &name);
  ~krel_input_window() override;

  void SetFocus() override;
  void redraw(bool size_changed) override;
  void paint(krel_bitmap &target) override;
  void display_font_changed() override;

  // Blinks the bevel white and black for four seconds; a flash already running starts
  // over.
  void start_flash();
  // "Recent Command History:" and up to 19 lines of the current history, oldest first,
  // written as a client message into the main display.
  void print_command_history();

  wendle_command_line_editor &get_editor() { return *editor; }
  // 0 none, 1 light phase, 2 dark phase.
  int32_t get_flash_state() const { return flash_state; }

 private:
  static void flash_fired(void *window, tick_timer *timer);

  // A child window: the toolkit destroys it with this one.
  wendle_command_line_editor *editor;
  int32_t flash_state;
  // The running flash, or null.
  tick_timer *flash = nullptr;
};
