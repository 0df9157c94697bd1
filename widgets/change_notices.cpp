/*
 * Forwards each kind of change as two separate broadcasts, embedded windows before GL windows, so
 * a new kind of notice needs a pair of them.
 */
#include "change_notices.h"

#include "embedded_window.h"
#include "gl_window.h"

void notify_button_font_changed() {
  broadcast_button_font_changed();
  broadcast_gl_button_font_changed();
}

void notify_display_font_changed() {
  broadcast_display_font_changed();
  broadcast_gl_display_font_changed();
}

void notify_text_style_changed() {
  broadcast_text_style_changed();
  broadcast_gl_text_style_changed();
}

void notify_button_theme_changed() {
  broadcast_button_theme_changed();
  broadcast_gl_button_theme_changed();
}
