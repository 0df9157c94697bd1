#include "app/save_failure_notice.h"

#include <cstdio>
#include <cstring>

#include "app/player_notices.h"

namespace {

// The line for a failed save of path with errno error, into text (size bytes).
void failure_text(const char *path, int error, char *text, int size) {
  char message[256];
  const char *reason = error ? strerror_r(error, message, sizeof message) : "the file could not be written";
  snprintf(text, (size_t)size, "Could not save your settings to %s: %s. They will be saved again when possible.",
           path ? path : "", reason);
}

}  // namespace

void krel_save_failure_notice::failed(const char *path, int error) {
  if (told) return;
  told = true;
  char text[6400];
  failure_text(path, error, text, sizeof text);
  krel_notice_player(text);
}
