// The parts of the settings record that read the toolkit's fonts.

#include "app/character_config.h"
#include "runtime/string_buffer.h"
#include "widgets/display_utils.h"
#include "widgets/shared_fonts.h"

namespace {

// The font's native description folded to ASCII, as the record keeps it.
void store_description(const wxFont &font, char **field) {
  krel_string_buffer description;
  wxstring_append_ascii(font.GetNativeFontInfoDesc(), &description);
  char *copy = krel_strdup(description.text());
  if (!copy) return;
  krel_free_and_clear(field);
  *field = copy;
}

}  // namespace

void character_config::store_display_font(const wxFont &font) {
  store_description(font, &this->font);
  font_size = character_config_clamp(character_config_font_size_range, font.GetPointSize());
}

void character_config::store_button_font(const wxFont &font) {
  store_description(font, &button_font);
  button_font_lsize = character_config_clamp(character_config_button_font_size_range, font.GetPointSize());
}

void character_config::store_current_fonts() {
  store_display_font(get_display_font());
  store_button_font(get_button_font());
}
