#pragma once
// The members of the player's group, one owner-drawn row each (see group_drawing.h),
// filled from the server's "group" text. The main frame creates one, places it (docked
// at the left in window layouts 1 and 2, embedded in the main display in layout 0),
// sizes it by get_needed_height, hands it each "group" block (set_group_data) and the
// player's settings that change how it looks (set_settings), and clears it when the
// connection is lost. It never keeps the keyboard focus: the command line gets it back
// at once. Main thread only.

#include <wx/event.h>

#include <cstdint>

#include "client/panel_services.h"
#include "group_drawing.h"
#include "group_members.h"
#include "runtime/string_buffer.h"
#include "widgets/embedded_window.h"

class krel_group_display : public krel_embedded_window, public krel_group_display_services {
 public:
  // Hidden and empty, with the row heights of the current button font.
  krel_group_display(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &name = "main group display");

  // Replaces the list by the records of text (see krel_group_list::set_text). A null,
  // empty or unparsable text hides the window and answers 0; otherwise the window is
  // resized to the list, shown when the arrangement setting is not 0 (hidden when it
  // is), repainted, and the answer is 1 when its height changed.
  int set_group_data(const char *text);
  // The list of text at once; the window follows at show_deferred_changes, so that a
  // burst of "group" blocks resizes, shows and repaints it once, for the last list.
  void take_group_data(const char *text);
  // The window as set_group_data leaves it for the list held: hidden when it is empty,
  // else resized, shown by the arrangement setting and repainted. 1 when the height
  // changed.
  int show_list();
  void show_deferred_changes() override { show_list(); }
  // A new record from the line at text, or null (krel_group_parse_line).
  static krel_group_member *parse_update_line(const char *text);
  // Hides the window and frees every record.
  virtual void clear();
  void clear_and_hide() override { clear(); }

  // The height that shows the whole list (1 when it is empty).
  int32_t get_needed_height() const;
  // 1 docked in the frame, 2 embedded in the main display; set by the frame whenever it
  // places the window.
  void set_placement(int32_t value);
  int32_t get_placement() const { return look.placement; }
  // The player's group_status_display (0 off, 1 vertical, 2 horizontal),
  // group_status_inverted_bars and current_layout (in layout 2 the window grows
  // upwards). Repaints when one of them changed.
  void set_settings(int32_t group_status_display, int32_t inverted_bars, int32_t current_layout);

  // Sets the height to get_needed_height, keeping the top edge (the bottom edge in
  // window layout 2). 1 when the height changed.
  int resize_to_list();

  const krel_group_list &members() const { return list; }
  const krel_group_look &get_look() const { return look; }

  // The row geometry is worked out in the paint.
  void redraw(bool) override {}
  void paint(krel_bitmap &target) override;
  // Measures the row heights again, resizes and repaints.
  void button_font_changed() override;
  void button_theme_changed() override { refresh(); }

 private:
  void on_set_focus(wxFocusEvent &event);
  void on_mouse(wxMouseEvent &event);
  // Sets the tool tip to text (null: none) unless it already is that text.
  void show_tooltip(const char *text);

  krel_group_list list;
  krel_group_look look;
  int32_t current_layout = 0;
  // The tool tip last set; empty with tooltip_set false for none.
  krel_string_buffer shown_tooltip;
  bool tooltip_set = false;

  wxDECLARE_EVENT_TABLE();
};
