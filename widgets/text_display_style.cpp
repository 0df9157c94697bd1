/*
 * Keeps the default style in a function-local static, ready at first use.
 */
#include "widgets/text_display_style.h"

#include "widgets/change_notices.h"

namespace {

text_display_style &shared_style() {
  static text_display_style style = {1, {128, 128, 128}, {192, 0, 0}, 1, {255, 255, 255}, {255, 0, 0}};
  return style;
}

}  // namespace

const text_display_style &get_text_display_style() {
  return shared_style();
}

void set_text_display_style(const text_display_style &style) {
  shared_style() = style;
  // Comes after the store, so that a window reading the style on this notice gets the new one.
  notify_text_style_changed();
}
