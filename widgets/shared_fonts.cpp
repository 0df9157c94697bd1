#include "shared_fonts.h"

#include <algorithm>

#include "change_notices.h"

namespace {

wxFont default_description() {
  return wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                wxFONTENCODING_DEFAULT);
}

// Never destroyed: the fonts must outlast every window, and the toolkit that their
// glyphs belong to is shut down before static objects would be destroyed.
krel_font *make_default_font() {
  return new krel_font(default_description());
}

// What a font would become after taking over description: an invalid one gives the
// default, and the size is kept within the bounds.
wxFont taken_over(const wxFont &description) {
  wxFont font = description.IsOk() ? description : default_description();
  const int points = font.GetPointSize();
  const int bounded = std::clamp(points, krel_font::min_point_size, krel_font::max_point_size);
  if (points != bounded) font.SetPointSize(bounded);
  return font;
}

// The font already has the description: taking it over again would render the same
// glyphs and make every text view lay out its whole scroll-back for nothing (log-ins
// apply the character's fonts every time).
bool same_description(const krel_font &font, const wxFont &description) {
  const wxFont wanted = taken_over(description);
  return static_cast<const wxFont &>(font) == wanted && font.GetNativeFontInfoDesc() == wanted.GetNativeFontInfoDesc();
}

// Renders and tells the windows only for a size the font does not have yet.
bool resize(krel_font &font, int points) {
  points = std::clamp(points, krel_font::min_point_size, krel_font::max_point_size);
  if (points == font.GetPointSize()) return false;
  font.SetPointSize(points);
  return true;
}

}  // namespace

krel_font &get_button_font() {
  static krel_font *font = make_default_font();
  return *font;
}

krel_font &get_display_font() {
  static krel_font *font = make_default_font();
  return *font;
}

void set_button_font(const wxFont &font) {
  if (same_description(get_button_font(), font)) return;
  get_button_font() = font;
  notify_button_font_changed();
}

void set_button_font(const krel_font &font) {
  if (font.compact == get_button_font().compact && same_description(get_button_font(), font)) return;
  get_button_font() = font;
  notify_button_font_changed();
}

void set_display_font(const wxFont &font) {
  if (same_description(get_display_font(), font)) return;
  get_display_font() = font;
  notify_display_font_changed();
}

void set_display_font(const krel_font &font) {
  if (font.compact == get_display_font().compact && same_description(get_display_font(), font)) return;
  get_display_font() = font;
  notify_display_font_changed();
}

void set_display_font_compact(int on) {
  if (on == get_display_font().compact) return;
  get_display_font().compact = on;
  notify_display_font_changed();
}

int get_display_font_compact() {
  return get_display_font().compact;
}

int get_button_font_size() {
  return get_button_font().GetPointSize();
}

int get_display_font_size() {
  return get_display_font().GetPointSize();
}

void set_button_font_size(int points) {
  if (resize(get_button_font(), points)) notify_button_font_changed();
}

void set_display_font_size(int points) {
  if (resize(get_display_font(), points)) notify_display_font_changed();
}
