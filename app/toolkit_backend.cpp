/*
 * Splits GDK_BACKEND at its commas to look for X11, and overwrites the variable in the process's
 * own environment when it is unset or the search fails.
 */
#include "app/toolkit_backend.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/logfile.h"

namespace {

const char backend_variable[] = "GDK_BACKEND";

}  // namespace

bool krel_gdk_backend_includes_x11(const char *value) {
  if (!value || strcmp(value, "help") == 0) return true;
  // Each entry as GDK compares it: whole, case and blanks included.
  const std::string list = value;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // In "wayland,x11" the comma at 7 ends "wayland", then start 8 gives "x11"; an empty value
    // yields one empty entry and fails.
    const std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (entry == "x11" || entry == "*") return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

void krel_client_choose_x11_backend() {
  const char *value = getenv(backend_variable);
  if (krel_gdk_backend_includes_x11(value)) {
    if (!value) setenv(backend_variable, "x11", 1);
    return;
  }
  // Logged before setenv, which may invalidate the text value points to.
  krel_log_printf(
      "GDK_BACKEND=\"%.100s\" names no X11 backend, and the client runs on X11 only: it uses GDK_BACKEND=x11 "
      "(under Wayland, Xwayland).\n",
      value);
  setenv(backend_variable, "x11", 1);
}
