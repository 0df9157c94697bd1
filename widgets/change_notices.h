#pragma once
// What the shared fonts, the button themes and the text style tell the windows after
// they changed: each notice reaches every live embedded window's hook, then every GL
// window's hook. Main thread only.

void notify_button_font_changed();
void notify_display_font_changed();
void notify_text_style_changed();
void notify_button_theme_changed();
