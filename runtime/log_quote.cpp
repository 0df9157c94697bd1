/*
 * Copies a bounded prefix of the text into the object itself, so the source may go away
 * afterwards.
 */
#include "runtime/log_quote.h"

#include <cstdio>
#include <cstring>

namespace {

char printable(unsigned char c) {
  return c < 0x20 || c == 0x7f ? '.' : (char)c;
}

}  // namespace

krel_log_quote::krel_log_quote(const char *text) : krel_log_quote(text, text ? strlen(text) : 0) {}

krel_log_quote::krel_log_quote(const char *bytes, size_t length) {
  if (bytes == nullptr) {
    bytes = "(null)";
    length = strlen(bytes);
  }
  size_t kept = length < log_quote_prefix ? length : log_quote_prefix;
  for (size_t i = 0; i < kept; ++i) text[i] = printable((unsigned char)bytes[i]);
  text[kept] = 0;
  // 250 bytes keep their first 200 and gain "... (250 bytes)"; exactly 200 gain nothing.
  if (kept < length) snprintf(text + kept, sizeof text - kept, "... (%zu bytes)", length);
}
