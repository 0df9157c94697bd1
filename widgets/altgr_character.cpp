#include "widgets/altgr_character.h"

#include <gtk/gtk.h>
#include <wx/event.h>

namespace {

// Levels count from 0: the plain symbol, then the one with Shift; the third level
// (AltGr) and those above it come after.
constexpr gint third_level = 2;

// X key codes.
constexpr guint first_key_code = 8;
constexpr guint last_key_code = 255;

// The real modifiers of a key state (Shift, Caps Lock, Control, Mod1 to Mod5), without
// the named ones the toolkit adds (Super, Hyper, Meta) and the mouse buttons.
constexpr guint real_modifiers = GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD2_MASK |
                                 GDK_MOD3_MASK | GDK_MOD4_MASK | GDK_MOD5_MASK;

// The modifiers a layout may give AltGr (usually Mod5); Shift, Caps Lock and Control
// have fixed meanings.
constexpr guint level_modifiers[] = {GDK_MOD1_MASK, GDK_MOD2_MASK, GDK_MOD3_MASK, GDK_MOD4_MASK, GDK_MOD5_MASK};

bool is_printable(gunichar character) {
  return character >= 0x20 && character != 0x7f && (character < 0x80 || character >= 0xa0);
}

// True when the modifier alone takes some key of the layout to its third level or
// above. The toolkit names the lowest level that gives the same symbol, so the pressed
// key alone cannot tell: a key whose third level repeats its first reads as level 0.
bool chooses_third_level(GdkKeymap *keymap, guint modifier, gint group) {
  for (guint code = first_key_code; code <= last_key_code; ++code) {
    gint level = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, code, static_cast<GdkModifierType>(modifier), group, nullptr,
                                            nullptr, &level, nullptr) &&
        level >= third_level)
      return true;
  }
  return false;
}

// The modifiers of the state that act as AltGr on this layout.
guint altgr_modifiers(GdkKeymap *keymap, guint state, gint group) {
  guint found = 0;
  for (guint modifier : level_modifiers) {
    if ((state & modifier) != 0 && chooses_third_level(keymap, modifier, group)) found |= modifier;
  }
  return found;
}

bool typed_on_third_level(const GdkEventKey &key) {
  if (!is_printable(gdk_keyval_to_unicode(key.keyval))) return false;
  const guint state = key.state & real_modifiers;
  // Control itself held makes any key a Control key.
  if ((state & GDK_CONTROL_MASK) != 0) return false;
  GdkDisplay *display = key.window != nullptr ? gdk_window_get_display(key.window) : gdk_display_get_default();
  if (display == nullptr) return false;
  GdkKeymap *keymap = gdk_keymap_get_for_display(display);
  const guint altgr = altgr_modifiers(keymap, state, key.group);
  if (altgr == 0) return false;
  // Meta held as well (Alt on most layouts) makes it a Control key after all.
  GdkModifierType others = static_cast<GdkModifierType>(state & ~altgr);
  gdk_keymap_add_virtual_modifiers(keymap, &others);
  return (others & (GDK_CONTROL_MASK | GDK_META_MASK)) == 0;
}

}  // namespace

bool krel_key_typed_through_altgr(const wxKeyEvent &event) {
  if (event.GetEventType() != wxEVT_KEY_DOWN) return false;
  GdkEvent *current = gtk_get_current_event();
  if (current == nullptr) return false;
  bool typed = false;
  // Only the press this event was made from: its symbol and its key.
  if (current->type == GDK_KEY_PRESS && current->key.keyval == event.GetRawKeyCode() &&
      current->key.hardware_keycode == event.GetRawKeyFlags())
    typed = typed_on_third_level(current->key);
  gdk_event_free(current);
  return typed;
}
