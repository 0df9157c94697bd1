#pragma once
// Sets the time zone (TZ) for a test's scope and restores the one found, or its
// absence, at the end.

#include <string>

class time_zone_guard {
 public:
  explicit time_zone_guard(const char *zone);
  ~time_zone_guard();
  time_zone_guard(const time_zone_guard &) = delete;
  time_zone_guard &operator=(const time_zone_guard &) = delete;

  // Switches to another zone; the one found at the start still comes back.
  static void use(const char *zone);

 private:
  bool had_zone;
  std::string saved_zone;
};
