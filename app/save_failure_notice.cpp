#include "app/save_failure_notice.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/player_notices.h"

const char *krel_save_failure_reason(const char *path, int error, char *message, size_t size) {
  // A save never replaces a named pipe, a device or a socket (nor what a link leads to
  // of those), which no errno names well.
  struct stat target;
  if (path && stat(path, &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
    return "it is not a regular file";
  return error ? strerror_r(error, message, size) : "the file could not be written";
}

namespace {

// The line for a failed save of path with errno error, into text (size bytes).
void failure_text(const char *path, int error, char *text, int size) {
  char message[256];
  const char *reason = krel_save_failure_reason(path, error, message, sizeof message);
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

void krel_save_failure_notice::failed_to_keep(const char *path, const char *copy, int error) {
  if (told) return;
  told = true;
  char message[256];
  char text[13000];
  snprintf(text, sizeof text,
           "Could not save your settings to %s: the file there could not be read, and it could not be kept as %s "
           "first (%s), so it is left as it is. They will be saved again when possible.",
           path ? path : "", copy ? copy : "", krel_save_failure_reason(copy, error, message, sizeof message));
  krel_notice_player(text);
}
