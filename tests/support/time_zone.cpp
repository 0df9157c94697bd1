/*
 * Swaps TZ in the process environment, calling tzset after each change so that the C library takes
 * it up.
 */
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

time_zone_guard::time_zone_guard(const char *zone) {
  const char *found = getenv("TZ");
  had_zone = found != nullptr;
  // Copied before use() runs, since setenv may invalidate getenv's pointer.
  if (found) saved_zone = found;
  use(zone);
}

time_zone_guard::~time_zone_guard() {
  if (had_zone) {
    setenv("TZ", saved_zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

void time_zone_guard::use(const char *zone) {
  setenv("TZ", zone, 1);
  tzset();
}
