/*
 * A bounded string copy and the replacement of an owned heap string. The copy runs byte by byte
 * and stops at the terminator; when the loop ends without one, the last byte is overwritten with a
 * terminator and the cut is reported.
 */
#include "runtime/safe_copy.h"

#include "runtime/log_quote.h"
#include "runtime/report.h"
#include "runtime/string_buffer.h"

namespace {

void report_overflow(const char *source, int size) {
  krel_string_buffer message;
  message.append("Error in safe_strcpy(), overflow of dest, size ");
  message.append_int(size);
  message.append(". String was: ->");
  message.append(krel_log_quote(source).text);
  message.append("<-");
  notify_hook(message.text(), krel_log_sanity, krel_fac_core);
}

}  // namespace

int safe_strcpy(char *destination, const char *source, int size) {
  if (!destination) {
    notify_hook("Error in safe_strcpy(), NULL dest.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  if (size < 1) {
    notify_hook("Error in safe_strcpy(), dest too short.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  // The empty text written here relies on the two checks above: destination exists and has at
  // least one byte.
  if (!source) {
    destination[0] = 0;
    notify_hook("Error in safe_strcpy(), NULL src.", krel_log_sanity, krel_fac_core);
    return 0;
  }
  for (int i = 0; i < size; i++) {
    destination[i] = source[i];
    if (!source[i]) return 1;
  }
  // With size 4, "abc" returns from the loop, while "abcd" fills all four bytes and becomes "abc"
  // here.
  destination[size - 1] = 0;
  report_overflow(source, size);
  return 0;
}

void krel_replace_string(char **location, const char *new_text) {
  if (!location) return;
  // Copy before releasing: new_text may be the very text being replaced.
  char *copy = krel_strdup(new_text);
  krel_free_and_clear(location);
  *location = copy;
}
