#include "app/usable_font.h"

#include <wx/font.h>

#include "app/character_config.h"

bool krel_font_is_usable(const wxFont &font, const character_config_range &sizes) {
  // A font that is not valid holds no description: asking it for its face or size would
  // only make the toolkit complain.
  if (!font.IsOk() || !font.GetNativeFontInfo()) return false;
  if (font.GetFaceName().Strip(wxString::both).empty()) return false;
  const double points = font.GetFractionalPointSize();
  return points >= sizes.low && points <= sizes.high;
}
