/*
 * Asks GTK's paint context, null outside a native draw, for the answer.
 */
#include "native_paint.h"

#include <wx/window.h>

bool krel_in_native_paint(const wxWindow *window) {
#ifdef __WXGTK3__
  return window->GTKPaintContext() != nullptr;
#else
  (void)window;
  return true;
#endif
}
