#include "tooltip_switch.h"

#include "application_services.h"
#include "embedded_window.h"
#include "gl_window.h"

void set_tooltips_global(int on) {
  // Every log-in applies the setting again; the windows learn only of a change.
  if (tooltips_enabled() == on) return;
  krel_get_application_services()->store_tooltips_enabled(on);
  krel_embedded_window::broadcast_tooltip_state();
  krel_gl_window::broadcast_tooltip_state();
}
