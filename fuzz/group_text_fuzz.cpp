// The group display's text as the main frame hands it over: the payload of a "group"
// block, cut as the text-stream parser cuts it and ended by a NUL. The first byte picks
// the display's placement and settings, the second its width; the rest is the text.
// The list is compared with a plain model of the line format (words, clamped numbers,
// the seventh word's kind, the cut texts, the bound on rows), and then laid out and
// drawn on plain pixels, where every row's bars must stay inside the surface (the
// sanitizers watch that) whatever the numbers.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "client/telnet_protocol_parser.h"
#include "fuzz/block_glyphs.h"
#include "fuzz/fuzz_support.h"
#include "panels/group_drawing.h"
#include "panels/group_members.h"

namespace {

struct model_row {
  int32_t values[6];
  int32_t kind;
  std::string text;
};

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// An optional sign and at least one digit, clamped to the int32 range.
bool model_number(const std::string &t, size_t at, int32_t *out) {
  int64_t sign = 1;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    if (t[at] == '-') sign = -1;
    ++at;
  }
  if (at >= t.size() || t[at] < '0' || t[at] > '9') return false;
  int64_t v = 0;
  for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) v = std::min<int64_t>(v * 10 + (t[at] - '0'), 1LL << 40);
  v *= sign;
  *out = (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
  return true;
}

std::vector<model_row> model_list(const std::string &t) {
  std::vector<model_row> rows;
  size_t line = 0;
  while (line < t.size() && (int)rows.size() < krel_group_list::max_records) {
    model_row row{};
    size_t p = line;
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
      while (p < t.size() && separator(t[p])) ++p;
      ok = model_number(t, p, &row.values[i]);
      while (p < t.size() && !separator(t[p])) ++p;
    }
    if (!ok) break;
    while (p < t.size() && separator(t[p])) ++p;
    if (p < t.size() && (t[p] == '-' || t[p] == '.')) {
      row.kind = t[p] == '-' ? 2 : 1;
      size_t end = t.find_first_of("\n\r", p + 1);
      if (end == std::string::npos) end = t.size();
      row.text = t.substr(p + 1, end - p - 1);
      if (!row.text.empty() && (row.text.back() == '-' || row.text.back() == '.')) row.text.pop_back();
    } else {
      size_t end = t.find('\n', p);
      if (end == std::string::npos) end = t.size();
      row.text = t.substr(p, end - p);
    }
    if (row.text.size() > (size_t)krel_string_buffer::stack_capacity)
      row.text.resize(krel_string_buffer::stack_capacity);
    rows.push_back(row);
    size_t newline = t.find('\n', line);
    line = newline == std::string::npos ? t.size() : newline + 1;
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_reports();
  // Rejected lines are logged above debug level 1; printing each would slow the search.
  krel_debug_level = 1;
  static fuzz_block_glyphs font;
  fuzz_input in(data, size);
  const int choice = in.take_byte();
  const int width = in.take_byte() + 1;
  std::string text = in.take_rest();
  // The text-stream parser passes at most data_limit - 1 bytes, ended by a NUL; a NUL
  // inside ends the text there.
  if (text.size() > (size_t)telnet_protocol_parser::data_limit - 1) text.resize(telnet_protocol_parser::data_limit - 1);
  text = std::string(text.c_str());

  krel_group_list list;
  const int count = list.set_text(text.c_str());
  const std::vector<model_row> model = model_list(text);
  fuzz_check(count == (int)model.size());
  fuzz_check(count <= krel_group_list::max_records);
  const krel_group_member *m = list.first();
  for (const model_row &row : model) {
    fuzz_check(m != nullptr);
    for (int i = 0; i < 6; ++i) fuzz_check(m->values[i] == row.values[i]);
    fuzz_check(m->kind == row.kind);
    fuzz_check(m->text.text() == row.text);
    m = m->next;
  }
  fuzz_check(m == nullptr);

  krel_group_look look;
  look.placement = choice & 3;
  look.display_setting = (choice >> 2) % 3;
  look.inverted_bars = (choice >> 4) & 1;
  look.member_row_height = 24 + ((choice >> 5) & 3) * 7;
  look.text_row_height = 13;
  const int32_t height = list.needed_height(look.member_row_height, look.text_row_height);
  fuzz_check(height >= 1);
  fuzz_check(height <= 1 + 6 + krel_group_list::max_records * (look.member_row_height + 1));
  std::vector<uint8_t> pixels((size_t)width * height * 4);
  krel_pixel_surface surface = {pixels.data(), width, height, width * 4};
  krel_draw_group_display(surface, font.glyphs, list.first(), look);
  for (int32_t py = -1; py <= height + 1; py += 7) krel_group_member_at(list.first(), py, look);
  return 0;
}
