#include "app/usable_font.h"

#include <wx/font.h>

#include "app/character_config.h"

namespace {

bool has_face(const wxFont &font) {
  // A font that is not valid holds no description: asking it for its face or size would
  // only make the toolkit complain.
  if (!font.IsOk() || !font.GetNativeFontInfo()) return false;
  return !font.GetFaceName().Strip(wxString::both).empty();
}

bool size_is_held(double points, const character_config_range &sizes) {
  return points >= sizes.low && points <= sizes.high;
}

}  // namespace

bool krel_font_is_usable(const wxFont &font, const character_config_range &sizes) {
  return has_face(font) && size_is_held(font.GetFractionalPointSize(), sizes);
}

bool krel_font_size_is_refused(const wxFont &font, const character_config_range &sizes) {
  if (!has_face(font)) return false;
  const double points = font.GetFractionalPointSize();
  return points > 0 && !size_is_held(points, sizes);
}
