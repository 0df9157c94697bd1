/*
 * Keeps control bytes and overlong texts out of message heads: a field takes a text whole or not
 * at all.
 */
#include "net/http_text.h"

#include <cstring>

#include "runtime/report.h"
#include "runtime/string_buffer.h"

int krel_http_text_is_clean(const char *text) {
  if (!text) return 1;
  // Read as unsigned, so bytes from 128 up, as in UTF-8, do not turn negative and fail the test
  // below 32.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    if (*p < 32 || *p == 127) return 0;
  }
  return 1;
}

int krel_http_store_field(char *field, int size, const char *text, const char *owner) {
  if (!text) {
    field[0] = 0;
    return 1;
  }
  // The terminator needs a byte too: with size 8, 7 characters fit and 8 do not.
  bool fits = strnlen(text, (size_t)size) < (size_t)size;
  bool clean = krel_http_text_is_clean(text);
  if (fits && clean) {
    memcpy(field, text, strlen(text) + 1);
    return 1;
  }
  krel_string_buffer message;
  message.append("Error in ");
  message.append(owner);
  message.append("() - incoming string '");
  message.append(text);
  message.append(fits ? "' has control characters." : "' too long.");
  notify_hook(message.text(), krel_log_softfail, krel_fac_http);
  return 0;
}
