#pragma once
// How often each text view of a frame (main display, channel window, pop-ups) has laid
// out its whole scroll-back: the tests of re-wrapping compare these before and after.

#include <wx/window.h>

#include <cstdint>
#include <map>

#include "widgets/krel_textctrl.h"

inline void count_view_rewraps(wxWindow *window, std::map<const krel_textctrl *, int64_t> *counts) {
  if (const auto *view = dynamic_cast<const krel_textctrl *>(window)) (*counts)[view] = view->rewrap_count;
  for (wxWindow *child : window->GetChildren()) count_view_rewraps(child, counts);
}

inline std::map<const krel_textctrl *, int64_t> rewraps_of(wxWindow *frame) {
  std::map<const krel_textctrl *, int64_t> counts;
  count_view_rewraps(frame, &counts);
  return counts;
}
