/*
 * Renders all the looks of a button into one scratch bitmap and hands each to the base class
 * through the setter for that look. The setters and change notices update their state first and
 * then render everything again. Colours come from a table of role numbers, which index the colours
 * of the current theme.
 */
#include "widgets/krel_button.h"

#include <algorithm>
#include <cstring>

#include "runtime/safe_copy.h"
#include "widgets/krel_font.h"
#include "widgets/shared_fonts.h"
#include "widgets/themes.h"

namespace {

// The theme colours of every look: the first set for toggle buttons (pressed looks) or
// highlighted buttons (normal looks), the second otherwise.
struct look_row {
  krel_button_roles first;
  krel_button_roles second;
  // 1 chooses between the sets by the toggle flag, 0 by the highlight flag.
  int32_t by_toggle;
};

// Indexed by krel_button_look, so the rows must keep the order of that enum. A pressed look with
// toggle 0 takes {12, -1, 13, 2}: face 12, no border, text 13, sunken.
constexpr look_row look_table[krel_button_look_count] = {
    {{14, -1, 15, 2}, {12, -1, 13, 2}, 1},  // pressed
    {{17, 16, 18, 2}, {12, 11, 13, 2}, 1},  // pressed-hover
    {{1, -1, 2, 1}, {6, -1, 7, 1}, 0},      // normal
    {{4, 3, 5, 1}, {9, 8, 10, 1}, 0},       // normal-hover
    {{19, -1, 20, 1}, {19, -1, 20, 1}, 0},  // disabled
};

// Most characters a label shows: a font of the smallest glyphs never fits more.
constexpr int most_shown = 255;

}  // namespace

krel_button_roles krel_button_look_roles(krel_button_look look, int toggle, int highlight) {
  const look_row &row = look_table[look];
  int first = row.by_toggle ? toggle : highlight;
  return first ? row.first : row.second;
}

krel_button::krel_button(wxWindow *parent, wxWindowID id)
    : krel_image_button(parent, id), label{}, highlight(1), label_alignment(0) {
  // The render reads the backing's size, which the base constructor must have set up. During
  // construction the virtual call reaches this class's version, not an override in a derived
  // class.
  render_state_bitmaps();
}

krel_button::~krel_button() = default;

void krel_button::set_label(const char *text) {
  safe_strcpy(label, text != nullptr ? text : "", label_size);
  render_state_bitmaps();
}

void krel_button::set_highlight(int on) {
  highlight = on;
  render_state_bitmaps();
}

void krel_button::set_label_alignment(int value) {
  if (value == label_alignment) return;
  label_alignment = value;
  render_state_bitmaps();
}

void krel_button::set_toggle(int on) {
  // The base call comes first because the render reads toggle.
  krel_image_button::set_toggle(on);
  render_state_bitmaps();
}

void krel_button::redraw(bool size_changed) {
  if (size_changed) render_state_bitmaps();
}

void krel_button::button_font_changed() {
  render_state_bitmaps();
}

void krel_button::button_theme_changed() {
  render_state_bitmaps();
}

void krel_button::render_state_bitmaps() {
  const button_theme *theme = get_button_theme();
  krel_bitmap scratch(backing->GetWidth(), backing->GetHeight());
  // The setters stand in enum order too, since the same index picks the look and its setter.
  void (krel_image_button::*store[krel_button_look_count])(const krel_bitmap &) = {
      &krel_image_button::set_pressed_bitmap, &krel_image_button::set_pressed_hover_bitmap,
      &krel_image_button::set_normal_bitmap, &krel_image_button::set_normal_hover_bitmap,
      &krel_image_button::set_disabled_bitmap};
  for (int look = 0; look < krel_button_look_count; ++look) {
    krel_button_roles roles = krel_button_look_roles(static_cast<krel_button_look>(look), toggle, highlight);
    // Filling the face covers the previous look, which lets one scratch bitmap serve them all.
    scratch.FillBevel(theme->colors[roles.face], roles.bevel);
    if (roles.border >= 0) scratch.DrawBorder(theme->colors[roles.border]);
    draw_label(scratch, label, theme->colors[roles.text]);
    (this->*store[look])(scratch);
  }
}

void krel_button::draw_label(krel_bitmap &bitmap, const char *text, const krel_rgb &colour) {
  if (text == nullptr) return;
  const krel_font &font = get_button_font();
  int w = bitmap.GetWidth();
  int h = bitmap.GetHeight();
  int n = krel_font::chars_that_fit(font, text, w);
  char shown[most_shown + 1];
  // With n = 300 at most 255 characters are copied, which leaves shown[255] for the closing zero.
  size_t length = strnlen(text, std::min(n, most_shown));
  memcpy(shown, text, length);
  shown[length] = 0;
  int tw = 0;
  int th = 0;
  bitmap.GetTextExtent(font, shown, &tw, &th);
  // For w = 100 and tw = 41, x is 50 - 20 = 30.
  int x = label_alignment < 0 ? 2 : std::max(0, w / 2 - tw / 2);
  int y = std::max(0, h / 2 - th / 2);
  bitmap.DrawText(font, shown, x, y, colour);
}
