// The link finder at positions of a line of game text: a link it finds covers the
// clicked position, is made of link characters, is copied exactly and is a web link
// by the shared rule.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/string_buffer.h"
#include "runtime/url_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input in(data, size);
  int capacity = in.take_int(0, 120);
  int stride = in.take_int(1, 16);
  std::string text = in.take_text(6000);
  int length = (int)text.size();
  krel_string_buffer buffer;
  buffer.set_quiet(1);
  buffer.init_heap(capacity);
  for (int position = -1; position <= length + 1; position += stride) {
    buffer.clear();
    int start = -7, end = -7;
    if (!find_url_at_position(&buffer, text.c_str(), position, &start, &end)) continue;
    fuzz_check(start >= 0 && start <= position && position <= end && end < length);
    std::string link = text.substr(start, end - start + 1);
    fuzz_check(link == buffer.text());
    for (char c : link) fuzz_check(is_url_char((unsigned char)c));
    fuzz_check(krel_web_link_prefix(link.c_str()) != nullptr);
  }
  buffer.destroy_heap();
  krel_web_link_prefix(text.c_str());
  has_url_scheme(text.c_str());
  return 0;
}
