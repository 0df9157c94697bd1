#pragma once
// Whether a font the player chose in the font dialog can become the display or the
// button font. The toolkit's dialog can close as if a font was selected when none was:
// a Return taken before its search matched a font gives back a font without a
// description, which the toolkit fills with "Sans" at size 0. Such an answer, and any
// other the program cannot show and store as it is, changes nothing, as a cancelled
// dialog does. Main thread only.

class wxFont;
struct character_config_range;

// True when font is a valid font with a face name that is not blank and a point size
// the character's settings hold within sizes (the settings keep the size as a whole
// number of points within sizes.low..sizes.high).
bool krel_font_is_usable(const wxFont &font, const character_config_range &sizes);
// True when font would be usable but for its size, which the player chose in the
// dialog and the settings cannot hold (the dialog offers sizes beyond sizes). Size 0,
// the dialog's answer when nothing was chosen, is no size the player chose.
bool krel_font_size_is_refused(const wxFont &font, const character_config_range &sizes);
