#pragma once
// One of the eight square buttons that show what the function keys F1..F8 are bound
// to. The caption "F1".."F8" sits in a small font in the top-left corner; while the
// button is active the bound text follows in the button font, broken into at most two
// lines (fkey_label_lines.h). The keys themselves are sent by the command-line editor,
// so a click sends nothing: it hands the keyboard focus back to the command line and
// brings the main display to its newest text. Main thread only.

#include <wx/event.h>

#include <cstdint>

#include "runtime/string_buffer.h"
#include "widgets/krel_image_button.h"

class krel_font;

class krel_fkey_button : public krel_image_button {
 public:
  static constexpr int label_size = 400;
  static constexpr int alias_size = 32;

  // number 1..8 is also the window id.
  krel_fkey_button(wxWindow *parent, int number);
  ~krel_fkey_button() override;

  // Null is the empty label; a longer text keeps its first 399 characters.
  void setup(const char *text, int active_flag, int second_flag);
  // No label, inactive.
  void clear();
  // An inactive button keeps its label but does not draw it. The state it already has
  // changes nothing.
  void set_active(int flag);

  void clicked();

  void redraw(bool size_changed) override;
  void button_font_changed() override;
  void button_theme_changed() override;
  virtual void render_state_bitmaps();

  const char *get_label() const { return label; }
  int get_active() const { return active; }
  int get_number() const { return number; }
  const char *get_line1() const { return line1.text(); }
  const char *get_line2() const { return line2.text(); }
  // Looks rendered so far (a test seam: events that change nothing must not render).
  int64_t renders = 0;

  // The small font of the captions, shared by all F-key buttons: three quarters of the
  // button font's size, at least 1 point. Made on first use.
  static krel_font &caption_font();

 private:
  void break_label();
  void on_button(wxCommandEvent &event);

  char label[label_size];
  // "f01".."f08", the key's name as the command-line editor sends it; nothing reads it.
  char alias[alias_size];
  int32_t active;
  // Kept as the server set it; nothing reads it.
  int32_t second_flag;
  int32_t number;
  krel_string_buffer caption;
  krel_string_buffer line1;
  krel_string_buffer line2;

  wxDECLARE_EVENT_TABLE();
};
