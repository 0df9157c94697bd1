#pragma once
// A button that renders its five looks itself: a bevelled face in colours of the
// current button theme (themes.h) with a one-line label in the button font
// (shared_fonts.h). The looks are rendered again whenever the label, the highlight
// flag, the alignment, the size, the font or the theme changes, so a button always
// shows the current theme. A label wider than the button is cut at the right, never
// shrunk. Label bytes 128..255 are drawn and measured with the glyph of their low
// seven bits, as everywhere else. Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_image_button.h"
#include "widgets/krel_rgb.h"

struct button_theme;

// The looks of a button, in the order they are rendered.
enum krel_button_look : int32_t {
  krel_button_look_pressed,
  krel_button_look_pressed_hover,
  krel_button_look_normal,
  krel_button_look_normal_hover,
  krel_button_look_disabled,
  krel_button_look_count,
};

// Button theme colour numbers of one look; border -1 means none. Bevel 1 raised, 2 sunken.
struct krel_button_roles {
  int32_t face;
  int32_t border;
  int32_t text;
  int32_t bevel;
};

// The roles of a look: the pressed looks take their first set on a toggle button, the
// normal looks theirs while highlighted; the disabled look has one set.
krel_button_roles krel_button_look_roles(krel_button_look look, int toggle, int highlight);

class krel_button : public krel_image_button {
 public:
  static constexpr int label_size = 400;

  krel_button(wxWindow *parent, wxWindowID id);
  ~krel_button() override;

  // Null is the empty label; a longer text keeps its first 399 characters (reported).
  void set_label(const char *text);
  void set_highlight(int on);
  // Negative: label at x = 2; anything else centres it.
  void set_label_alignment(int value);
  void set_toggle(int on) override;

  const char *get_label() const { return label; }
  int get_highlight() const { return highlight; }

  void redraw(bool size_changed) override;
  void button_font_changed() override;
  void button_theme_changed() override;
  virtual void render_state_bitmaps();

  // Draws as much of text as fits, in the button font and the colour, over what the
  // bitmap holds: centred, or at x = 2 for a negative alignment; vertically centred.
  void draw_label(krel_bitmap &bitmap, const char *text, const krel_rgb &colour);

 protected:
  char label[label_size];
  int32_t highlight;
  int32_t label_alignment;
};
