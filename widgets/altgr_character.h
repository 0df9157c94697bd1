#pragma once
// The keyboard's third level (AltGr): a key that the layout turns into a character
// through it (@ { } [ ] \ | ~ on German, Nordic, Spanish and Swiss layouts, ą ć ś ż on
// Polish) is typed text. The toolkit reports AltGr as Control and Alt held together
// (X's Mod5 state), so by the toolkit's flags alone such a key would read as a Control
// shortcut on its unshifted key (AltGr+q as Control+Q). This looks at the key press
// the toolkit is dispatching: its own modifier state, and the layout's levels to tell
// which of those modifiers is AltGr. Main thread only.

class wxKeyEvent;

// True when event is the key-down of the press being dispatched, the press gives a
// printable character, a modifier held is one that takes the layout's keys to their
// third level or above (AltGr), and neither Control nor Meta is held beside it. What
// the layout puts on the key's other levels does not matter: on some layouts AltGr
// gives a key's plain symbol again (c on Finnish, \ beside the left Shift on
// international US), and that is typed text too. False for any other key, for
// Control+AltGr, and for an event that did not come from the X server (a synthesised
// one).
bool krel_key_typed_through_altgr(const wxKeyEvent &event);
