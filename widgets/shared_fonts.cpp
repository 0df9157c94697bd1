#include "shared_fonts.h"

#include "change_notices.h"

namespace {

// Never destroyed: the fonts must outlast every window, and the toolkit that their
// glyphs belong to is shut down before static objects would be destroyed. An invalid
// description gives the default one.
krel_font *make_default_font() {
  return new krel_font(wxFont());
}

// The font already has the description: taking it over again would render the same
// glyphs and make every text view lay out its whole scroll-back for nothing (log-ins
// apply the character's fonts every time).
bool same_description(const krel_font &font, const wxFont &description) {
  const wxFont wanted = krel_font::described_by(description);
  return static_cast<const wxFont &>(font) == wanted && font.GetNativeFontInfoDesc() == wanted.GetNativeFontInfoDesc();
}

// Renders and tells the windows only for a size the font does not have yet.
bool resize(krel_font &font, int points) {
  points = krel_font::bounded_point_size(points);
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
