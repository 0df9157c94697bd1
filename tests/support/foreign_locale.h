#pragma once
// A German locale (decimal comma, German weekday and month names), built into a
// scratch directory on first use, so that tests can show that texts and numbers do
// not follow the process locale. Debian images often carry no locale but "C", hence
// the build.

// The locale's name for setlocale, or null when this machine cannot build it (no
// localedef or no locale sources); such tests skip.
const char *foreign_locale();

// Switches the whole process locale to name while in scope, then back to "C".
class scoped_process_locale {
 public:
  explicit scoped_process_locale(const char *name);
  ~scoped_process_locale();
  scoped_process_locale(const scoped_process_locale &) = delete;
  scoped_process_locale &operator=(const scoped_process_locale &) = delete;
};
