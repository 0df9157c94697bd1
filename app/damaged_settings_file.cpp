/*
 * Keeps a copy of a settings file that could not be loaded, just before a save replaces it.
 * keep_before_save builds the copy's name, has the file copied, and turns the outcome into leave
 * to save or a refusal; the helpers word the log lines and the player's message.
 */
#include "app/damaged_settings_file.h"

#include <cerrno>
#include <cstdio>

#include "app/player_notices.h"
#include "runtime/kept_copy.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

void report_kept(const char *path, const char *copy) {
  krel_string_buffer text;
  text.append("Kept the damaged settings file '");
  text.append(path);
  text.append("' as '");
  text.append(copy);
  text.append("' before saving over it.");
  notify_hook(text.text(), krel_log_fwarn, krel_fac_client_configdir);
}

void report_not_kept(const char *path, const char *copy, int error) {
  char message[256];
  krel_string_buffer text;
  text.append("Error: unable to keep the damaged settings file '");
  text.append(path);
  text.append("' as '");
  text.append(copy);
  text.append("'. Reason: ");
  text.append(krel_save_failure_reason(copy, error, message, sizeof message));
  text.append(". It is not saved over.");
  notify_hook(text.text(), krel_log_ferr, krel_fac_client_configdir);
}

void tell_kept(const char *path, const char *copy) {
  char text[13000];
  snprintf(text, sizeof text,
           "Your settings file %s could not be read, so the client did not use it. It is kept as it was in %s, "
           "and your current settings are saved in its place.",
           path, copy);
  krel_notice_player(text);
}

}  // namespace

int krel_damaged_settings_file::keep_before_save(const char *path, krel_save_failure_notice *notice) {
  if (!damaged) return 1;
  krel_string_buffer copy;
  copy.append(path);
  copy.append(krel_damaged_settings_suffix);
  // Stands as the reason when the name is cut and no copy is tried; otherwise the copy call may
  // set its own.
  int error = ENAMETOOLONG;
  // A cut name would put the copy somewhere else than beside the file.
  krel_keep_result result = krel_keep_result::failed;
  if (copy.is_full()) {
    copy.set_quiet(1);
  } else {
    result = krel_keep_file_copy(path, copy.text(), &error);
  }
  switch (result) {
    case krel_keep_result::kept:
      report_kept(path, copy.text());
      tell_kept(path, copy.text());
      // Without this the next save would copy the newly written good file over the damaged one
      // kept here.
      damaged = false;
      return 1;
    case krel_keep_result::missing:
      // Gone since the load: the save replaces nothing.
      damaged = false;
      return 1;
    // The mark stays set, so the next save looks at the name again.
    case krel_keep_result::not_regular:
      // Never replaced by a save; should a file take its place, that one is kept.
      return 1;
    case krel_keep_result::failed:
      break;
  }
  // The mark stays set here too, so the following save tries the copy again. The notice may be
  // null; the log line is written either way.
  report_not_kept(path, copy.text(), error);
  if (notice) notice->failed_to_keep(path, copy.text(), error);
  return 0;
}
