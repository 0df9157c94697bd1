#include "shared_fonts.h"

#include <algorithm>

#include "change_notices.h"

namespace {

// Never destroyed: the fonts must outlast every window, and the toolkit that their
// glyphs belong to is shut down before static objects would be destroyed.
krel_font *make_default_font() {
  return new krel_font(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                       wxFONTENCODING_DEFAULT);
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
  get_button_font() = font;
  notify_button_font_changed();
}

void set_button_font(const krel_font &font) {
  get_button_font() = font;
  notify_button_font_changed();
}

void set_display_font(const wxFont &font) {
  get_display_font() = font;
  notify_display_font_changed();
}

void set_display_font(const krel_font &font) {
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
