/*
 * Logs the start and end of nested resize steps, indented by a shared depth that each start raises
 * and each end lowers. The window and rectangle overloads only extract a size for the first one.
 */
#include "app/resize_debug.h"

#include <wx/gdicmn.h>
#include <wx/window.h>

#include "runtime/clock.h"
#include "runtime/logfile.h"
#include "runtime/report.h"

namespace {

constexpr int indent_step = 3;

int depth = 0;

// The indentation goes into the same line, which the log writes with one call.
int indent() {
  // A negative width would make printf pad to the right by its absolute value, so it is held at 0.
  return depth > 0 ? depth : 0;
}

}  // namespace

void resize_debug_function(const char *label, int phase, int width, int height) {
  if (!label) label = "(null)";
  int milliseconds = static_cast<int>(krel_gettimeofday_mseconds() % 1000);
  bool print = krel_debug_level > 2;
  if (phase == krel_resize_start) {
    if (print) {
      krel_log_printf("%*s%s - start [%3d] %4d, %4d\n", indent(), "", label, milliseconds, width, height);
    }
    // Changed even when nothing is printed, so the nesting stays right if the debug level changes
    // midway. An inner pair prints at 3 while its outer pair prints at 0.
    depth += indent_step;
  } else {
    depth -= indent_step;
    if (print) {
      krel_log_printf("%*s%s - end   [%3d] %4d, %4d\n", indent(), "", label, milliseconds, width, height);
    }
  }
  if (depth < 0 && krel_debug_level > 0) {
    krel_log_printf("Error in resize_debug_function(), negative depth %d?\n", depth);
  }
}

void resize_debug_function(const char *label, int phase, const wxWindow *window) {
  wxSize size = window->GetSize();
  resize_debug_function(label, phase, size.GetWidth(), size.GetHeight());
}

void resize_debug_function(const char *label, int phase, const wxRect &rect) {
  resize_debug_function(label, phase, rect.GetWidth(), rect.GetHeight());
}

int resize_debug_depth() {
  return depth;
}
