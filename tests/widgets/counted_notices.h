#pragma once
// Stands in for the windows' change notices in programs that run without a display:
// each notice only counts. Include it in exactly one file of a test program.

#include "widgets/change_notices.h"

struct notice_counts {
  int button_font = 0;
  int display_font = 0;
  int text_style = 0;
  int button_theme = 0;
};

inline notice_counts counted_notices;

void notify_button_font_changed() {
  counted_notices.button_font++;
}
void notify_display_font_changed() {
  counted_notices.display_font++;
}
void notify_text_style_changed() {
  counted_notices.text_style++;
}
void notify_button_theme_changed() {
  counted_notices.button_theme++;
}
