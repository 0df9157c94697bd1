// Breaking a server's F-key binding into the button's two lines, with glyph widths and
// a button width taken from the input. Whatever the text, line 1 is the start of the
// text, line 2 a later piece of it of at most 98 characters that starts with a
// character other than a blank, neither shows a tab or newline, and a text that fits
// whole stands alone on line 1.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "panels/fkey_label_lines.h"

namespace {

struct measure {
  int glyph_width[256];
  int width;
};

// As krel_font::chars_that_fit: the leading characters within width - 2, at least 1,
// at most 254.
int fit(void *context, const char *text) {
  const measure *m = static_cast<const measure *>(context);
  size_t length = strnlen(text, 254);
  long extent = 0;
  for (size_t k = 1; k <= 254; ++k) {
    if (k <= length) extent += m->glyph_width[(unsigned char)text[k - 1]];
    if (extent > m->width - 2) return k == 1 ? 1 : (int)k - 1;
    if (k >= length) return (int)k;
  }
  return 254;
}

std::string shown(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  fuzz_input input(data, size);
  measure m;
  const int narrow = input.take_int(0, 9);
  for (int code = 0; code < 256; ++code) m.glyph_width[code] = code % 7 == 0 ? 0 : (code % 5 + narrow) % 9;
  m.width = input.take_int(-4, 2000);
  const std::string label = input.take_text(399);

  krel_string_buffer line1;
  krel_string_buffer line2;
  krel_fkey_break_label(label.c_str(), fit, &m, &line1, &line2);
  const std::string one = line1.text();
  const std::string two = line2.text();
  const std::string text = shown(label);

  fuzz_check(one.size() <= 254 && text.compare(0, one.size(), one) == 0);
  fuzz_check(two.size() <= (size_t)krel_fkey_line2_most);
  fuzz_check(one.find_first_of("\t\n") == std::string::npos && two.find_first_of("\t\n") == std::string::npos);
  if (!two.empty()) {
    fuzz_check(two[0] != ' ');
    fuzz_check(text.find(two, one.size()) != std::string::npos);
  }
  if (label.size() <= 254 && !label.empty() && (size_t)fit(&m, label.c_str()) == label.size())
    fuzz_check(one == text && two.empty());
  return 0;
}
