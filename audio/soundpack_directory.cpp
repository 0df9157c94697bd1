/*
 * Builds the path of the sound pack's directory; a null root gives "/soundpack/".
 */
#include "audio/soundpack_directory.h"

#include "runtime/string_buffer.h"

void krel_soundpack_directory(const char *root, krel_string_buffer *out) {
  out->clear();
  out->append(root ? root : "");
  out->append("/");
  out->append(krel_soundpack_directory_name);
  out->append("/");
}
