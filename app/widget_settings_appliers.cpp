/*
 * Passes settings on to the main-frame services or the widget layer's global functions, and keeps
 * no state of its own. Applying fonts turns the stored descriptions into toolkit fonts, and passes
 * on a size alone where a description is unusable.
 */
#include "app/widget_settings_appliers.h"

#include <wx/font.h>
#include <wx/string.h>

#include "app/character_config.h"
#include "client/main_frame_services.h"
#include "widgets/ansi_colors.h"
#include "widgets/krel_textctrl.h"
#include "widgets/shared_fonts.h"
#include "widgets/tooltip_switch.h"

namespace {

// The stored description as a font; false when there is none or the toolkit does not
// accept it. Settings files are ISO-8859-1.
bool font_from_description(const char *description, wxFont *font) {
  // Tested first, so a missing or empty description never reaches the toolkit's parser.
  if (!description || !description[0]) return false;
  return font->SetNativeFontInfo(wxString(description, wxConvISO8859_1)) && font->IsOk();
}

}  // namespace

int32_t widget_settings_appliers::login_state() {
  return krel_main_frame()->login_state();
}

void widget_settings_appliers::request_relayout() {
  krel_main_frame()->relayout();
}

void widget_settings_appliers::apply_cmd_pushthrough() {
  krel_main_frame()->apply_cmd_pushthrough();
}

void widget_settings_appliers::set_tooltips_enabled(int32_t on) {
  set_tooltips_global(on);
}

void widget_settings_appliers::show_automap() {
  krel_main_frame()->show_automap();
}

void widget_settings_appliers::set_url_hotlinking(int32_t on) {
  krel_textctrl::set_url_hotlinking(on);
}

// The :: below is needed: without it the method would call itself without end.
void widget_settings_appliers::set_display_font_compact(int32_t on) {
  ::set_display_font_compact(on);
}

void widget_settings_appliers::select_font_color_scheme(int32_t scheme) {
  ::select_font_color_scheme(scheme);
}

void widget_settings_appliers::apply_fonts(const character_config &record) {
  wxFont display;
  if (font_from_description(record.font, &display)) {
    // The size stored on its own wins: a description of 12 points with font_size 14 gives a font
    // of 14.
    display.SetPointSize(record.font_size);
    set_display_font(display);
  } else {
    set_display_font_size(record.font_size);
  }
  // Judged apart from the display font, so one unusable description leaves the other font's in
  // effect.
  wxFont button;
  if (font_from_description(record.button_font, &button)) {
    button.SetPointSize(record.button_font_lsize);
    set_button_font(button);
  } else {
    set_button_font_size(record.button_font_lsize);
  }
  ::set_display_font_compact(record.compact_mode);
}

// The record fills itself in; it must not be null.
void widget_settings_appliers::store_current_fonts(character_config *record) {
  record->store_current_fonts();
}
