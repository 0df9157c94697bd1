/*
 * Translates between media type text and numeric content-type codes with one table that both
 * functions search from the top. Text with no row yields krel_http_content_unknown, and a code
 * with no row yields "binary/unknown".
 */
#include <cstring>

#include "net/http_data_processor.h"
#include "runtime/words.h"

namespace {

struct content_type_entry {
  int32_t code;
  const char *name;
};

const content_type_entry content_types[] = {
    {krel_http_content_text_plain, "text/plain"},
    {krel_http_content_text_html, "text/html"},
    {krel_http_content_form_urlencoded, "application/x-www-form-urlencoded"},
    {krel_http_content_xml, "application/xml"},
    {krel_http_content_rss_xml, "application/rss+xml"},
    {krel_http_content_json, "application/json"},
    {krel_http_content_octet_stream, "application/octet-stream"},
};

const char unknown_name[] = "binary/unknown";

}  // namespace

int krel_http_data_processor_oline::parse_content_type(const char *text) {
  if (!text) return krel_http_content_unknown;
  // The media type ends at a blank, a tab or the ";" of its parameters.
  char media_type[128];
  // For "text/html; charset=utf-8" n is 9, so the parameters play no part in the match.
  size_t n = strcspn(text, " \t;");
  // At most 127 characters fit beside the terminator; a longer type is unknown rather than cut.
  if (n >= sizeof media_type) return krel_http_content_unknown;
  memcpy(media_type, text, n);
  media_type[n] = 0;
  for (const content_type_entry &entry : content_types) {
    if (word_equal(media_type, entry.name)) return entry.code;
  }
  return krel_http_content_unknown;
}

const char *krel_http_data_processor_oline::content_type_name(int code) {
  for (const content_type_entry &entry : content_types) {
    if (entry.code == code) return entry.name;
  }
  return unknown_name;
}
