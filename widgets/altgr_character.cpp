#include "widgets/altgr_character.h"

#include <gtk/gtk.h>
#include <wx/event.h>

namespace {

// Levels count from 0: the plain symbol, then the one with Shift; the third level
// (AltGr) and those above it come after.
constexpr gint third_level = 2;

// The real modifiers of a key state (Shift, Caps Lock, Control, Mod1 to Mod5), without
// the named ones the toolkit adds (Super, Hyper, Meta) and the mouse buttons.
constexpr guint real_modifiers = GDK_SHIFT_MASK | GDK_LOCK_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_MOD2_MASK |
                                 GDK_MOD3_MASK | GDK_MOD4_MASK | GDK_MOD5_MASK;

bool is_printable(gunichar character) {
  return character >= 0x20 && character != 0x7f && (character < 0x80 || character >= 0xa0);
}

bool typed_on_third_level(const GdkEventKey &key) {
  if (!is_printable(gdk_keyval_to_unicode(key.keyval))) return false;
  GdkDisplay *display = key.window != nullptr ? gdk_window_get_display(key.window) : gdk_display_get_default();
  if (display == nullptr) return false;
  GdkKeymap *keymap = gdk_keymap_get_for_display(display);
  guint keyval = 0;
  gint group = 0;
  gint level = 0;
  GdkModifierType consumed = static_cast<GdkModifierType>(0);
  if (!gdk_keymap_translate_keyboard_state(keymap, key.hardware_keycode, static_cast<GdkModifierType>(key.state),
                                           key.group, &keyval, &group, &level, &consumed))
    return false;
  if (keyval != key.keyval || level < third_level) return false;
  const guint state = key.state & real_modifiers;
  // What chose the level beside Shift and Caps Lock: the AltGr modifier.
  if ((state & consumed & ~(GDK_SHIFT_MASK | GDK_LOCK_MASK)) == 0) return false;
  // Control or Meta held as well makes it a Control key after all.
  GdkModifierType left = static_cast<GdkModifierType>(state & ~consumed);
  gdk_keymap_add_virtual_modifiers(keymap, &left);
  return (left & (GDK_CONTROL_MASK | GDK_META_MASK)) == 0;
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
