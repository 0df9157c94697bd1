#pragma once
// The frame a text view may draw around its text: an outer frame at the window edge
// and an inner frame inside it, each with a width and a colour for the normal and the
// scroll-locked state. One shared default serves every view that has no style of its
// own; changing it tells every window. Main (GUI) thread only.

#include <cstdint>

#include "widgets/krel_rgb.h"

struct text_display_style {
  // 0 none, 1 one-pixel lines, more than 1 filled bands.
  int32_t inner_width;
  krel_rgb inner;
  krel_rgb inner_locked;
  int32_t outer_width;
  krel_rgb outer;
  krel_rgb outer_locked;
};

// The shared default: a one-pixel white outer line and a one-pixel grey inner line,
// red and dark red while scroll-locked, until set_text_display_style changes it.
const text_display_style &get_text_display_style();
// Copies the style into the shared default and tells every window.
void set_text_display_style(const text_display_style &style);
