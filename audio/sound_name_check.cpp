/*
 * Checks a sound name byte by byte, testing each path component where it ends.
 */
#include "audio/sound_name_check.h"

#include <cstring>

int krel_sound_name_is_safe(const char *name) {
  if (!name || !name[0] || name[0] == '/') return 0;
  if (strlen(name) > (size_t)krel_sound_name_max_length) return 0;
  const char *component = name;
  for (const char *p = name;; p++) {
    unsigned char c = (unsigned char)*p;
    if (c == '/' || c == 0) {
      // The ending zero closes a component too, so "a/.." is refused while "a..b" passes.
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return 0;
      if (c == 0) return 1;
      component = p + 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\') return 0;
  }
}
